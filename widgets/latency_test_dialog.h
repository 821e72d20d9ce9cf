#pragma once

#include "core/latency_estimate.h"
#include "platform/timer.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace klangor {

class Clock;

// "LATENZTEST …": plays 16 clicks 600 ms apart, takes the adult's space-bar taps by their own time stamps,
// and turns them into the output's extra delay; ZURÜCKSETZEN sets it to 0. It only measures: storing the
// value and applying it is the caller's, through compensation_changed. GUI thread only.
class LatencyTestDialog : public QDialog {
    Q_OBJECT
public:
    // Sounds one click due at clock time `due_ms` (a short tone of the current instrument) and returns the
    // clock time at which it is heard, i.e. with the output's known latency added.
    using ClickPlayer = std::function<std::uint32_t(std::uint32_t due_ms)>;
    // The clock time of a key event: its own time stamp mapped onto the program's clock.
    using KeyTime = std::function<std::uint32_t(const QKeyEvent& event)>;

    // The first click is due this long after START, so the adult is ready for it.
    static constexpr std::uint32_t k_lead_in_ms = 1000;

    // The run ends on a timer of `pump` on `clock`. `key_time` defaults to the clock's time when the event
    // is handled.
    LatencyTestDialog(const Clock& clock, EventPump& pump, ClickPlayer play_click,
                      std::int32_t compensation_ms, QWidget* parent = nullptr, KeyTime key_time = {});

    // START: schedules all 16 clicks at once, each stamped with its due time.
    void start_run();
    // Ends the run and judges the taps; the dialog's timer calls it 600 ms after the last heard click.
    void finish_run();
    // ZURÜCKSETZEN.
    void reset_compensation();

    bool running() const { return running_; }
    std::int32_t compensation_ms() const { return compensation_ms_; }
    const std::vector<std::uint32_t>& heard_onsets() const { return heard_onsets_; }
    QString status_text() const;

signals:
    // A new compensation in ms, after a good measurement or ZURÜCKSETZEN.
    void compensation_changed(std::int32_t compensation_ms);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void show_compensation();

    const Clock& clock_;
    ClickPlayer play_click_;
    KeyTime key_time_;
    std::int32_t compensation_ms_;
    bool running_ = false;
    std::vector<std::uint32_t> heard_onsets_;
    std::vector<std::uint32_t> taps_;
    Timer finish_timer_;
    QLabel* status_ = nullptr;
    QLabel* compensation_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

} // namespace klangor
