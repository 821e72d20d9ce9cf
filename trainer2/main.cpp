#include "platform/command_line.h"
#include "trainer2/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char* argv[]) {
    if (const auto exit_code = klangor::handle_command_line(
            argc, argv,
            {"klangor2", "KLANGOR 2",
             "Hörtraining für Kinder: Leertaste drücken, wenn der letzte Ton beginnt"})) {
        return *exit_code;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klangor2"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/klangor2.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("klangor2"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_height = screen != nullptr ? screen->geometry().height() : 600;
    klangor::trainer2::MainWindow window(screen_height);
    window.show_task(27);
    window.show();
    return QApplication::exec();
}
