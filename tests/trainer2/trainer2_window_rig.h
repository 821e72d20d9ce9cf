#pragma once

#include "record/training_record.h"
#include "tests/widgets/trainer_window_rig.h"
#include "trainer2/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <functional>
#include <vector>

namespace klangor::testing {

// The window system's clock runs this far ahead of the program's in these tests.
constexpr std::uint64_t k_stamp_offset = 500000;

// klangor2's window on the test services.
class Trainer2Window : public TrainerWindowRig<trainer2::MainWindow> {
public:
    explicit Trainer2Window(int screen_height = 600, const QString& record_path = {},
                            std::function<double()> output_latency_ms = {})
        : TrainerWindowRig({.screen_height = screen_height,
                            .record_path = record_path,
                            .output_latency_ms = std::move(output_latency_ms)}) {}

    // A key pressed at `pressed_at` on the program's clock, stamped by the window system, handled now.
    void press(Qt::Key key, std::uint32_t pressed_at, bool auto_repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString(), auto_repeat);
        event.setTimestamp(pressed_at + k_stamp_offset);
        QCoreApplication::sendEvent(&window, &event);
    }
    // A key pressed at `pressed_at` as the window system delivers it: to the control holding the focus.
    void press_focused(Qt::Key key, std::uint32_t pressed_at, bool auto_repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString(), auto_repeat);
        event.setTimestamp(pressed_at + k_stamp_offset);
        QWidget* focused = QApplication::focusWidget();
        QCoreApplication::sendEvent(focused != nullptr ? focused : &window, &event);
    }
    // The same, handled when the clock reaches `handled_at` (by the playback loop).
    void press_later(Qt::Key key, std::uint32_t pressed_at, std::uint32_t handled_at) {
        pump.input().post_input(handled_at, [this, key, pressed_at] { press(key, pressed_at); });
    }
    // The attempts of "Ohne Namen", once the writes queued by the last scoring have run.
    std::vector<AttemptRow> unnamed_attempts() {
        QCoreApplication::processEvents();
        TrainingRecord& record = window.recorder().record();
        return record.child_attempts(record.default_child().value());
    }
    QString status_line() const { return control<QLineEdit>("Edit3")->text(); }
    // Starts a run of `task` with the space bar, handled as it is pressed.
    void start(int task) {
        random.draws = {task};
        press(Qt::Key_Space, clock.time_ms());
    }
};

} // namespace klangor::testing
