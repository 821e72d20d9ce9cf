/*
 * Shared window chores for both programs: building the menu bar from a program's designer names
 * and actions, applying an instrument choice, sizing and centring a window on the primary screen,
 * maximising it, and assembling the program's ending steps. Menu items are created by
 * add_menu_item and wired with QObject::connect to the callbacks in MenuActions or to the help
 * panel. The instrument choice defers wholly to a services handler when one is set, and otherwise
 * writes the instrument file into the parameters. Everything runs on the GUI thread.
 */
#include "widgets/window_frame.h"

#include "core/exercise_parameters.h"
#include "core/window_scaling.h"
#include "sound/instrument_files.h"
#include "sound/midi_output.h"
#include "widgets/help_panel.h"
#include "widgets/instrument_menu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <iterator>

namespace klangor {

QAction* add_menu_item(QMenu& menu, const char* name, const char* caption) {
    QAction* item = menu.addAction(QString::fromUtf8(caption));
    // The object name, not the caption, identifies the item, so tests and lookups find it by its
    // designer name.
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

void add_help_menu(QMenuBar& bar, const char* menu_name, HelpPanel& help) {
    QMenu* menu = bar.addMenu(QStringLiteral("NUTZUNGSHINWEISE"));
    menu->setObjectName(QString::fromLatin1(menu_name));
    const char* const items[][2] = {
        {"YLEISOHJE1", "ALLGEMEINE HINWEISE"}, {"SDT1", "EINSTELLUNGEN"}, {"PELAAMINEN1", "BEDIENUNG"}};
    // The loop index doubles as the memo number, so the three items show memos 0, 1 and 2 in their
    // listed order.
    for (std::size_t memo = 0; memo < std::size(items); ++memo) {
        QObject::connect(add_menu_item(*menu, items[memo][0], items[memo][1]), &QAction::triggered, &help,
                         [&help, memo] { help.show_memo(memo); });
    }
}

void add_program_menus(QMenuBar& bar, const MenuNames& names, const MenuActions& actions, HelpPanel& help) {
    // Without this a platform with a global menu bar would move the menus out of the window.
    bar.setNativeMenuBar(false);
    QMenu* file = bar.addMenu(QStringLiteral("DATEI"));
    file->setObjectName(QString::fromLatin1(names.file_menu));
    // The file menu is the context object, so the connections are dropped when the menu is
    // destroyed.
    QObject::connect(add_menu_item(*file, names.switch_item, names.switch_caption), &QAction::triggered, file,
                     actions.switch_program);
    QObject::connect(add_menu_item(*file, "ALOITAALUSTA1", "RESET"), &QAction::triggered, file,
                     actions.reset);
    QObject::connect(add_menu_item(*file, names.exit_item, "EXIT"), &QAction::triggered, file,
                     actions.exit_program);
    add_instrument_menu(bar, actions.choose_instrument);
    QAction* sound = bar.addAction(QStringLiteral("SOUND"));
    sound->setObjectName(QString::fromLatin1(names.sound_item));
    QObject::connect(sound, &QAction::triggered, &bar, actions.open_sound_panel);
    add_help_menu(bar, names.help_menu, help);
}

void choose_instrument(int instrument_index, const WindowServices& services, ExerciseParameters& parameters,
                       MidiOutput& midi_output) {
    // Indexes outside the table are ignored, so a menu with more entries than k_instruments cannot
    // reach past its end.
    if (instrument_index < 0 || instrument_index >= static_cast<int>(k_instruments.size())) {
        return;
    }
    // A handler in the services takes over completely: the parameters and the MIDI output are left
    // untouched.
    if (services.choose_instrument) {
        services.choose_instrument(instrument_index);
        return;
    }
    const Instrument& instrument = k_instruments.at(static_cast<std::size_t>(instrument_index));
    parameters.instrument_file = instrument.file;
    // The instrument file is stored in both modes; the program change is sent only while MIDI mode
    // is on.
    if (parameters.midi_mode) {
        midi_output.valitse_soitin(instrument.program);
    }
}

void centre_at_design_size(QWidget& window, const Rect& design, int screen_height) {
    const Rect scaled = scale_rect(design, screen_height);
    window.resize(scaled.width, scaled.height);
    // With no primary screen the window keeps its scaled size but is not moved.
    if (const QScreen* shown_on = QGuiApplication::primaryScreen()) {
        // For a work area of 1920 by 1040 at the origin, whose centre is (959, 519), and an 800 by
        // 600 window, whose centre is (399, 299), the window moves to (560, 220).
        window.move(shown_on->availableGeometry().center() - window.rect().center());
    }
}

void maximise_window(QWidget& window) {
    if (const QScreen* shown_on = QGuiApplication::primaryScreen()) {
        // The geometry is set before the state, so the window covers the work area even where no
        // window manager acts on the maximised flag.
        window.setGeometry(shown_on->availableGeometry());
    }
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

ProgramEnding::Steps window_ending_steps(QWidget& window, const WindowServices& services,
                                         MidiOutput& midi_output, std::function<void()> end_playback) {
    // The steps capture the window, the services and the MIDI output by reference, so all three
    // must live as long as the steps.
    return {
        .end_playback = std::move(end_playback),
        .close_midi = [&midi_output] { midi_output.close_device(); },
        .close_window = [&window] { window.close(); },
        .release_wav_voice =
            [&services] {
                if (services.release_wav_voice) {
                    services.release_wav_voice();
                }
            },
        .quit =
            [&services] {
                if (services.quit) {
                    services.quit();
                } else {
                    // Queued: the outer event loop ends once the handler that asked has returned.
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                }
            },
    };
}

} // namespace klangor
