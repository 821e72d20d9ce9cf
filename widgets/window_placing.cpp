#include "widgets/window_placing.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace klangor {
namespace {

// How long a window manager gets to place the stand-in window; without one it shows at once.
constexpr int k_placing_wait_ms = 1000;

// Lets the event loop run until `window` is on the screen, or `wait_ms` have passed.
void wait_until_exposed(QWidget& window, int wait_ms) {
    QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->isExposed()) {
        return;
    }
    QEventLoop loop;
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer look_again; // QWindow says nothing when it becomes exposed
    QObject::connect(&look_again, &QTimer::timeout, &loop, [&loop, handle] {
        if (handle->isExposed()) {
            loop.quit();
        }
    });
    give_up.start(wait_ms);
    look_again.start(5);
    loop.exec();
}

// The client area a maximised window with a menu bar in `font` is given: a stand-in window is shown
// maximised until the window manager has placed it, since its frame is unknown before.
Extent maximised_client_area(const QFont& font) {
    QMainWindow stand_in;
    stand_in.setWindowFlag(Qt::WindowStaysOnTopHint);
    stand_in.setFont(font);
    stand_in.menuBar()->setNativeMenuBar(false);
    stand_in.menuBar()->addMenu(QStringLiteral("DATEI"));
    auto* client = new QWidget(&stand_in);
    stand_in.setCentralWidget(client);
    maximise_window(stand_in);
    stand_in.show();
    wait_until_exposed(stand_in, k_placing_wait_ms);
    QCoreApplication::processEvents(); // the frame's geometry follows the exposure
    const Extent area{client->width(), client->height()};
    stand_in.hide();
    return area;
}

} // namespace

void centre_at_design_size(QWidget& window, const Rect& design, int screen_height) {
    const Rect scaled = scale_rect(design, screen_height);
    const QScreen* shown_on = QGuiApplication::primaryScreen();
    if (shown_on == nullptr) {
        window.resize(scaled.width, scaled.height);
        return;
    }
    const QRect area = shown_on->availableGeometry();
    // Known once the window manager has framed the window; none before it is shown.
    const QMargins margins =
        window.windowHandle() != nullptr ? window.windowHandle()->frameMargins() : QMargins();
    const Rect inside =
        restored_geometry({scaled.width, scaled.height}, {area.x(), area.y(), area.width(), area.height()},
                          {margins.left(), margins.top(), margins.right(), margins.bottom()});
    window.setGeometry(inside.left, inside.top, inside.width, inside.height);
}

void maximise_window(QWidget& window) {
    if (const QScreen* shown_on = QGuiApplication::primaryScreen()) {
        window.setGeometry(shown_on->availableGeometry());
    }
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

Extent layout_extent(std::span<const ControlPlace> layout) {
    Extent extent;
    for (const ControlPlace& row : layout) {
        if (row.parent.empty()) {
            extent.width = std::max(extent.width, row.bounds.left + row.bounds.width);
            extent.height = std::max(extent.height, row.bounds.top + row.bounds.height);
        }
    }
    return extent;
}

int window_scaling_height(Rect window_design, std::span<const ControlPlace> layout, int font_design_pixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return k_design_screen_height;
    }
    const int by_screen =
        fitting_screen_height(screen->geometry().width(), screen->geometry().height(), window_design.width);
    // The menu bar in the font of the screen's own height is the tallest it can be, so the area is safe.
    const Extent client = maximised_client_area(design_font(font_design_pixels, by_screen));
    return fitting_layout_height(by_screen, client, layout_extent(layout));
}

} // namespace klangor
