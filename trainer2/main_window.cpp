#include "trainer2/main_window.h"

#include "core/task_kind.h"
#include "core/trainer2_catalogue.h"
#include "trainer2/operating_help.h"
#include "trainer2/window_layout.h"
#include "widgets/help_texts.h"
#include "widgets/note_area_widget.h"
#include "widgets/settings_panel.h"

#include <QKeyEvent>
#include <QPushButton>

#include <functional>

namespace klangor::trainer2 {
namespace {

constexpr int k_title_font_pixels = 24;

constexpr KeyBinding k_keys[] = {
    {Qt::Key_Return, keys::enter},
    {Qt::Key_Enter, keys::enter},
    {Qt::Key_Right, keys::right},
    {Qt::Key_Space, keys::space},
};

AboutPanelContent about_content() {
    return {
        .panel_name = "Panel6",
        .labels =
            {
                {"Label1", "KLANGOR 2", k_title_font_pixels, false},
                {"Label9", "Version 2.2", 0, false},
                {"Label2", "Februar 2004", 0, false},
                {"Label3", "Hörtraining", 0, false},
                {"Label4", "für Kinder mit Lese-", 0, false},
                {"Label5", "und Hörproblemen", 0, false},
                {"Label10", "Neufassung 2026", 0, true}, // our own line: widens around its middle
            },
        .ok_name = "Button7",
        .ok_takes_focus = false, // the space bar starts the first exercise while the panel shows
    };
}

HelpPanelContent help_content() {
    return {
        .panel_name = "Panel5",
        .memos =
            {
                {"Memo1", general_notes_lines()},
                {"Memo3", settings_help_lines(TrainerVariant::trainer2)},
                {"Memo4", operating_help_lines()},
            },
        .ok_name = "Button6",
        .ok_after_memo = 1,
        .bring_to_front_on_show = true,
    };
}

QPushButton* hidden_button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Button3: holds the keyboard focus while a melody plays, so the space bar answers even when a SOUND
// panel button or a help text held the focus before. It does nothing with a key itself: each goes to the
// window's own handling, which judges it by its stamp and ignores a held key's repeats.
class ResponseButton final : public QPushButton {
public:
    ResponseButton(std::function<void(QKeyEvent&)> window_key_handler, QWidget* parent)
        : QPushButton(QStringLiteral("Button3"), parent), window_key_handler_(std::move(window_key_handler)) {
        setObjectName(QStringLiteral("Button3"));
        setFocusPolicy(Qt::NoFocus); // only a run gives it the focus, never a click or Tab
        setEnabled(false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        window_key_handler_(*event);
        event->accept(); // not on to the group box around it, which would take the space bar
    }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }

private:
    std::function<void(QKeyEvent&)> window_key_handler_;
};

} // namespace

const TrainerDescription& trainer2_description() {
    static const TrainerDescription description{
        .program = Program::klangor2,
        .caption = "KLANGOR 2",
        .command = "klangor2",
        .other_command = "klangor1",
        .summary = "Hörtraining für Kinder: Leertaste drücken, wenn der letzte Ton beginnt",
        .application_name = "Klangor 2",
        .variant = TrainerVariant::trainer2,
        .defaults = trainer2_defaults,
        .screen = ExerciseScreen::trainer2,
        .grid = LayoutGrid::trainer2,
        .window_design = k_window_design,
        .font_pixels = k_window_font_pixels,
        .layout = k_window_layout,
        .settings_panel = &k_settings_panel_design,
        .menu_names = {"Tiedosto1", "Sulje1", "KLANGOR 1", "Sulje2", "NI1", "Ohje1"},
        .about = about_content,
        .help = help_content,
        .keys = k_keys,
        .task_kinds = [] { return catalogue_task_kinds(k_task_count, task_pattern); },
        .tasks_per_draw = 1,
    };
    return description;
}

MainWindow::MainWindow(int screen_height, WindowServices services, QWidget* parent)
    : TrainerWindow(trainer2_description(), screen_height, std::move(services), parent),
      flow_(flow_parts(), [this] { refresh(); }) {
    auto* reference = new QWidget(&client_area()); // the model holds its scaled size
    reference->setObjectName(QStringLiteral("pi1"));
    reference->hide();
    build_start_controls();
    note_area_ = new NoteAreaWidget(screen(), trainer2_slots::area, false, &client_area());
    note_area_->setObjectName(QStringLiteral("NoteArea"));
    note_area_->make_overlay();
    finish_startup();
}

MainWindow::~MainWindow() = default;

void MainWindow::build_start_controls() {
    QWidget* group = settings_panel().score_area();
    QPushButton* start = hidden_button("BitBtn1", {}, group);
    connect(start, &QPushButton::clicked, this, [this] { flow_.BitBtn1Click(); });
    response_button_ = new ResponseButton([this](QKeyEvent& event) { keyPressEvent(&event); }, group);
    status_panel_ = new QWidget(group);
    status_panel_->setObjectName(QStringLiteral("Panel8"));
    status_panel_->setAutoFillBackground(true);
}

void MainWindow::exercise_key_down(int key, const QKeyEvent& event) {
    flow_.key_down(key, key_time(event), event.isAutoRepeat());
}

void MainWindow::refresh_own_controls() {
    note_area_->update();
    const bool was_enabled = response_button_->isEnabled();
    response_button_->setEnabled(flow_.button3_enabled);
    if (flow_.button3_enabled && !was_enabled) {
        response_button_->setFocus(); // the start step: the space bar now answers
    } else if (!flow_.button3_enabled && was_enabled) {
        setFocus(); // the end step: keys start the next run again
    }
    QPalette status = status_panel_->palette();
    status.setColor(QPalette::Window,
                    flow_.panel8_ready ? to_qcolor(colours::lime) : palette().color(QPalette::Button));
    status_panel_->setPalette(status);
}

} // namespace klangor::trainer2
