#include "trainer2/main_window.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klangor2"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_height = screen != nullptr ? screen->geometry().height() : 600;
    klangor::trainer2::MainWindow window(screen_height);
    window.show_task(27);
    window.show();
    return QApplication::exec();
}
