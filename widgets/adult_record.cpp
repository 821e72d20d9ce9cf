#include "widgets/adult_record.h"

#include "widgets/adult_menu.h"
#include "widgets/session_end_screen.h"
#include "widgets/shared_record_menu.h"
#include "widgets/sound_panel_widget.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWidget>

#include <utility>

namespace klangor {
namespace {

constexpr int k_notice_margin = 8; // between the notice and the window's lower edge, pixels

} // namespace

AdultRecord::AdultRecord(Parts parts) : parts_(std::move(parts)) {
    parts_.controller.set_views({
        .caption = [this](const QString& caption) { parts_.window.setWindowTitle(caption); },
        .session_end = [this](int exercises, int correct) { show_end_screen(exercises, correct); },
        .record_notice = [this](const QString& text) { show_record_notice(text); },
        .attempts_written =
            [this] {
                if (shared_menu_) {
                    shared_menu_->nudge();
                }
            },
    });
}

AdultRecord::~AdultRecord() {
    // The attempts the controller still writes at its end go to the shared record too; nothing else is
    // shown on a window that is going.
    parts_.controller.set_views({.attempts_written = [shared_menu = shared_menu_] {
        if (shared_menu) {
            shared_menu->nudge();
        }
    }});
}

// Last in the bar: the menus the adult already knows keep their places.
void AdultRecord::add_menu(QMenuBar& bar, SoundPanelWidget& sound_panel) {
    sound_panel_ = &sound_panel;
    RecordController& controller = parts_.controller;
    AdultMenuServices adult;
    adult.recorder = &controller.recorder();
    adult.clock = &parts_.services.clock;
    adult.pump = &parts_.services.pump;
    adult.pattern_playing = parts_.pattern_playing;
    adult.child_changed = [&controller](const QString& child_name) { controller.child_changed(child_name); };
    adult.plan_changed = [&controller] { controller.apply_plan(); };
    adult.play_click = [&controller](std::uint32_t due_ms) { return controller.play_click(due_ms); };
    adult.key_time = parts_.services.key_time;
    adult.output_device = [&controller] { return controller.output_device(); };
    adult.compensation_changed = [this](std::int32_t ms) {
        parts_.controller.compensation_changed(ms);
        if (sound_panel_ != nullptr) {
            sound_panel_->show_model();
        }
    };
    menu_ = AdultMenu::add_to(bar, parts_.window, std::move(adult));
    if (controller.record().available()) {
        shared_menu_ = new SharedRecordMenu(*menu_->menu(), parts_.window, controller.record().path(),
                                            parts_.pattern_playing);
    }
}

void AdultRecord::refresh() {
    if (menu_ != nullptr) {
        menu_->menu()->menuAction()->setEnabled(!parts_.pattern_playing());
    }
}

void AdultRecord::show_end_screen(int exercises, int correct) {
    auto* screen = new SessionEndScreen(exercises, correct, parts_.window);
    screen->add_note(parts_.controller.session_end_note());
    screen->show();
}

void AdultRecord::show_record_notice(const QString& text) {
    // Not modal and not activated: the exercise goes on, and the child's keys still reach it.
    auto* box = new QMessageBox(QMessageBox::Warning, parts_.controller.caption(), text, QMessageBox::Ok,
                                &parts_.window);
    box->setObjectName(QStringLiteral("RecordNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus); // its OK button is for the mouse
    box->setWindowModality(Qt::NonModal);
    box->show();
    // At the foot of the window, over the sliders: the exercise areas, the score and the arrow stay in view.
    const QRect window = parts_.window.geometry();
    box->move(window.center().x() - box->frameGeometry().width() / 2,
              window.bottom() - box->frameGeometry().height() - k_notice_margin);
}

} // namespace klangor
