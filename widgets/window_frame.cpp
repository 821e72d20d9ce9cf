#include "widgets/window_frame.h"

#include "core/window_scaling.h"
#include "sound/midi_output.h"
#include "widgets/help_panel.h"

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
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

void add_help_menu(QMenuBar& bar, const char* menu_name, HelpPanel& help) {
    QMenu* menu = bar.addMenu(QStringLiteral("NUTZUNGSHINWEISE"));
    menu->setObjectName(QString::fromLatin1(menu_name));
    const char* const items[][2] = {
        {"YLEISOHJE1", "ALLGEMEINE HINWEISE"}, {"SDT1", "EINSTELLUNGEN"}, {"PELAAMINEN1", "BEDIENUNG"}};
    for (std::size_t memo = 0; memo < std::size(items); ++memo) {
        QObject::connect(add_menu_item(*menu, items[memo][0], items[memo][1]), &QAction::triggered, &help,
                         [&help, memo] { help.show_memo(memo); });
    }
}

void centre_at_design_size(QWidget& window, const Rect& design, int screen_height) {
    const Rect scaled = scale_rect(design, screen_height);
    window.resize(scaled.width, scaled.height);
    if (const QScreen* shown_on = QGuiApplication::primaryScreen()) {
        window.move(shown_on->availableGeometry().center() - window.rect().center());
    }
}

void maximise_window(QWidget& window) {
    if (const QScreen* shown_on = QGuiApplication::primaryScreen()) {
        window.setGeometry(shown_on->availableGeometry());
    }
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

ProgramEnding::Steps window_ending_steps(QWidget& window, const WindowServices& services,
                                         MidiOutput& midi_output, std::function<void()> end_playback) {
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
