#include "widgets/latency_test_dialog.h"

#include "platform/clock.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace klangor {

LatencyTestDialog::LatencyTestDialog(const Clock& clock, EventPump& pump, ClickPlayer play_click,
                                     std::int32_t compensation_ms, QWidget* parent, KeyTime key_time)
    : QDialog(parent), clock_(clock), play_click_(std::move(play_click)), key_time_(std::move(key_time)),
      compensation_ms_(compensation_ms), finish_timer_(pump) {
    setWindowTitle(QStringLiteral("LATENZTEST"));
    // The dialog itself takes the space bar during a run, not whichever button had the focus.
    setFocusPolicy(Qt::StrongFocus);
    auto* text = new QLabel(QStringLiteral("Setzen Sie den Kopfhörer auf, den das Kind benutzt, und drücken "
                                           "Sie START.\nEs folgen 16 Klicks. Drücken Sie bei jedem Klick "
                                           "die Leertaste, so genau Sie können."),
                            this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("Status"));
    compensation_ = new QLabel(this);
    compensation_->setObjectName(QStringLiteral("Compensation"));
    start_button_ = new QPushButton(QStringLiteral("START"), this);
    start_button_->setObjectName(QStringLiteral("Start"));
    reset_button_ = new QPushButton(QStringLiteral("ZURÜCKSETZEN"), this);
    reset_button_->setObjectName(QStringLiteral("Reset"));
    close_button_ = new QPushButton(QStringLiteral("SCHLIESSEN"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_button_);
    buttons->addWidget(reset_button_);
    buttons->addStretch(1);
    buttons->addWidget(close_button_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(status_);
    layout->addWidget(compensation_);
    layout->addLayout(buttons);

    connect(start_button_, &QPushButton::clicked, this, &LatencyTestDialog::start_run);
    connect(reset_button_, &QPushButton::clicked, this, &LatencyTestDialog::reset_compensation);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);
    show_compensation();
}

void LatencyTestDialog::start_run() {
    if (running_) {
        return;
    }
    running_ = true;
    heard_onsets_.clear();
    taps_.clear();
    for (QPushButton* button : {start_button_, reset_button_, close_button_}) {
        button->setEnabled(false);
    }
    setFocus();
    status_->setText(QStringLiteral("Bitte bei jedem Klick die Leertaste drücken …"));
    const std::uint32_t first_due = clock_.time_ms() + k_lead_in_ms;
    for (int i = 0; i < k_latency_clicks; ++i) {
        heard_onsets_.push_back(
            play_click_(first_due + static_cast<std::uint32_t>(i) * k_latency_click_interval_ms));
    }
    // Taps on the last click may come up to half an interval late; wait a whole one to be safe.
    finish_timer_.call_at(heard_onsets_.back() + k_latency_click_interval_ms, [this] { finish_run(); });
}

void LatencyTestDialog::finish_run() {
    if (!running_) {
        return;
    }
    finish_timer_.stop();
    running_ = false;
    for (QPushButton* button : {start_button_, reset_button_, close_button_}) {
        button->setEnabled(true);
    }
    // Not START: a tap that comes after the last click must not begin the next run.
    setFocus();
    const LatencyEstimate estimate = estimate_latency(heard_onsets_, taps_);
    status_->setText(QString::fromStdString(latency_verdict_text(estimate)));
    if (estimate.verdict == LatencyVerdict::measured) {
        compensation_ms_ = estimate.offset_ms;
        show_compensation();
        emit compensation_changed(compensation_ms_);
    }
}

void LatencyTestDialog::reset_compensation() {
    if (running_) {
        return;
    }
    compensation_ms_ = 0;
    status_->clear();
    show_compensation();
    emit compensation_changed(0);
}

QString LatencyTestDialog::status_text() const {
    return status_->text();
}

void LatencyTestDialog::show_compensation() {
    compensation_->setText(QString::fromStdString(latency_compensation_text(compensation_ms_)));
}

void LatencyTestDialog::keyPressEvent(QKeyEvent* event) {
    if (!running_ || event->key() == Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // A held key repeats; only the press itself is a tap. Nothing but Escape acts during a run.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        taps_.push_back(key_time_ ? key_time_(*event) : clock_.time_ms());
    }
    event->accept();
}

void LatencyTestDialog::done(int result) {
    // Closing mid-run (window close button, Escape) abandons the run; the clicks still due play out.
    finish_timer_.stop();
    running_ = false;
    QDialog::done(result);
}

} // namespace klangor
