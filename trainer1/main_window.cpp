/*
 * Holds trainer 1's description, the table the shared trainer window reads for settings, layout,
 * menus, panel texts and keys. Also defines the window, which adds two note areas to the shared
 * window and routes clicks and keys to its ExerciseFlow. The flow is built with the window's parts
 * and calls refresh whenever its view changes. refresh_own_controls then repaints both areas.
 */
#include "trainer1/main_window.h"

#include "core/task_kind.h"
#include "core/trainer1_catalogue.h"
#include "trainer1/operating_help.h"
#include "trainer1/window_layout.h"
#include "widgets/help_texts.h"
#include "widgets/note_area_widget.h"

namespace klangor::trainer1 {
namespace {

constexpr int k_title_font_pixels = 24;

// Maps Qt keys to the exercise's own key codes. Return and the keypad Enter both become enter.
constexpr KeyBinding k_keys[] = {
    {Qt::Key_Return, keys::enter}, {Qt::Key_Enter, keys::enter}, {Qt::Key_Right, keys::right},
    {Qt::Key_Up, keys::up},        {Qt::Key_Down, keys::down},
};

AboutPanelContent about_content() {
    return {
        .panel_name = "Panel8",
        .labels =
            {
                {"label1", "KLANGOR 1", k_title_font_pixels, true},
                {"Label10", "Version 2.2", 0, false},
                {"Label2", "Februar 2004", 0, true},
                {"Label3", "Training des Hörens", 0, true},
                {"Label4", "für Kinder mit Lese-", 0, true},
                {"Label5", "und Hörproblemen", 0, true},
                {"Label6", "Neufassung 2026", 0, true},
            },
        .ok_name = "Button6",
        .ok_takes_focus = true,
    };
}

HelpPanelContent help_content() {
    return {
        .panel_name = "Panel6",
        .memos =
            {
                {"Memo1", general_notes_lines()},
                {"Memo3", settings_help_lines(TrainerVariant::trainer1)},
                {"Memo4", operating_help_lines()},
            },
        .ok_name = "Button3",
        .ok_after_memo = 1,
        .bring_to_front_on_show = false,
    };
}

} // namespace

const TrainerDescription& trainer1_description() {
    // A function-local static: it is built on the first call, and every later call, including the
    // window constructor's, gets the same object.
    static const TrainerDescription description{
        .program = Program::klangor1,
        .caption = "KLANGOR 1",
        .command = "klangor1",
        .other_command = "klangor2",
        .summary = "Hörtraining für Kinder: Welches von zwei Mustern hat geklungen?",
        .application_name = "Klangor1",
        .variant = TrainerVariant::trainer1,
        .defaults = trainer1_defaults,
        .screen = ExerciseScreen::trainer1,
        .grid = LayoutGrid::trainer1,
        .window_design = k_window_design,
        .font_pixels = k_window_font_pixels,
        .layout = k_window_layout,
        .settings_panel = &k_settings_panel_design,
        .menu_names = {"TIEDOSTO1", "SIIRRYPELIIN21", "KLANGOR 2", "LOPETA1", "MIDINI1", "OHJE1"},
        .about = about_content,
        .help = help_content,
        .keys = k_keys,
        .task_kinds = [] { return catalogue_task_kinds(k_task_count, task_pattern); },
        .tasks_per_draw = 2,
    };
    return description;
}

MainWindow::MainWindow(int screen_height, WindowServices services, QWidget* parent)
    : TrainerWindow(trainer1_description(), screen_height, std::move(services), parent),
      flow_(flow_parts(), [this] { refresh(); }) {
    // Both areas are children of the client area, so Qt's parent ownership deletes them with it.
    upper_area_ = new NoteAreaWidget(screen(), trainer1_slots::upper, true, &client_area());
    upper_area_->setObjectName(QStringLiteral("GroupBox4"));
    lower_area_ = new NoteAreaWidget(screen(), trainer1_slots::lower, true, &client_area());
    lower_area_->setObjectName(QStringLiteral("GroupBox5"));
    // A click on an area is passed straight to the flow as an answer for that area.
    upper_area_->set_on_click([this] { flow_.GroupBox4Click(); });
    lower_area_->set_on_click([this] { flow_.GroupBox5Click(); });
    auto* reference = new QWidget(upper_area_); // the model holds its scaled size
    reference->setObjectName(QStringLiteral("ypi1"));
    reference->hide();
    // Called last, once both areas and the hidden reference widget exist.
    finish_startup();
}

MainWindow::~MainWindow() = default;

void MainWindow::exercise_key_down(int key, const QKeyEvent& /*event*/) {
    flow_.FormKeyDown(key);
}

void MainWindow::refresh_own_controls() {
    upper_area_->update();
    lower_area_->update();
}

} // namespace klangor::trainer1
