/*
 * Builds the menu bar both programs share and applies the instrument menu's choice. Items get a
 * German caption and a designer name as object name, and each is connected to a callback from
 * MenuActions or to a memo on the help panel. An instrument choice goes to the services' handler
 * when one is set; otherwise it is written into the exercise parameters and, in MIDI mode, sent to
 * the MIDI output.
 */
#include "widgets/window_menus.h"

#include "core/exercise_parameters.h"
#include "sound/instrument_files.h"
#include "sound/midi_output.h"
#include "widgets/help_panel.h"
#include "widgets/instrument_menu.h"

#include <QMenu>
#include <QMenuBar>

#include <iterator>

namespace klangor {

QAction* add_menu_item(QMenu& menu, const char* name, const char* caption) {
    QAction* item = menu.addAction(QString::fromUtf8(caption));
    // Lookups rely on the object name rather than the caption.
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

void add_help_menu(QMenuBar& bar, const char* menu_name, HelpPanel& help) {
    QMenu* menu = bar.addMenu(QStringLiteral("NUTZUNGSHINWEISE"));
    menu->setObjectName(QString::fromLatin1(menu_name));
    const char* const items[][2] = {
        {"YLEISOHJE1", "ALLGEMEINE HINWEISE"}, {"SDT1", "EINSTELLUNGEN"}, {"PELAAMINEN1", "BEDIENUNG"}};
    // Each item's position in the list is the memo number it asks the help panel to show.
    for (std::size_t memo = 0; memo < std::size(items); ++memo) {
        QObject::connect(add_menu_item(*menu, items[memo][0], items[memo][1]), &QAction::triggered, &help,
                         [&help, memo] { help.show_memo(memo); });
    }
}

void add_program_menus(QMenuBar& bar, const MenuNames& names, const MenuActions& actions, HelpPanel& help) {
    // Keeps the bar inside the window even on platforms with a global menu bar.
    bar.setNativeMenuBar(false);
    QMenu* file = bar.addMenu(QStringLiteral("DATEI"));
    file->setObjectName(QString::fromLatin1(names.file_menu));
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
    // An out-of-range index returns before anything changes.
    if (instrument_index < 0 || instrument_index >= static_cast<int>(k_instruments.size())) {
        return;
    }
    // When the services bring a handler, neither the parameters nor the MIDI output are touched.
    if (services.choose_instrument) {
        services.choose_instrument(instrument_index);
        return;
    }
    const Instrument& instrument = k_instruments.at(static_cast<std::size_t>(instrument_index));
    parameters.instrument_file = instrument.file;
    // Outside MIDI mode only the instrument file changes; no program change goes out.
    if (parameters.midi_mode) {
        midi_output.valitse_soitin(instrument.program);
    }
}

} // namespace klangor
