#include "trainer1/main_window.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klangor1"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_height = screen != nullptr ? screen->geometry().height() : 600;
    klangor::trainer1::MainWindow window(screen_height);
    window.show_pair(7);
    window.show();
    return QApplication::exec();
}
