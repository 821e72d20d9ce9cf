/*
 * Lays out a window's controls from a table of design rectangles. Each row's control is looked up
 * by object name under the named parent. Its bounds are scaled from a 600-pixel design screen to
 * the real screen height and applied. The control is then raised, so table order decides the
 * stacking. Rows whose control cannot be found are collected by name and returned, and placing
 * goes on. design_font reuses the same scaling for text, and design_bounds returns a row's
 * unscaled rectangle.
 */
#include "widgets/design_layout.h"

#include <QWidget>

#include <algorithm>

namespace klangor {
namespace {

// A font that the setup script installs, so the text looks the same on every machine.
constexpr const char* k_font_family = "DejaVu Sans";

// findChildren searches the whole subtree, so one name can match several widgets. The first one
// wins whose direct parent is the client itself (for an empty parent) or carries the parent's
// object name. If none matches, the result is null.
QWidget* find_control(QWidget& client, const ControlPlace& row) {
    const QString name = QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));
    for (QWidget* candidate : client.findChildren<QWidget*>(name)) {
        QWidget* parent = candidate->parentWidget();
        const bool parent_matches =
            row.parent.empty() ? parent == &client
                               : parent != nullptr && parent->objectName().toStdString() == row.parent;
        if (parent_matches) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

std::vector<std::string> place_controls(QWidget& client, std::span<const ControlPlace> table,
                                        int screen_height) {
    std::vector<std::string> missing;
    for (const ControlPlace& row : table) {
        QWidget* control = find_control(client, row);
        if (control == nullptr) {
            missing.emplace_back(row.name);
            continue;
        }
        const Rect scaled = scale_rect(row.bounds, screen_height);
        control->setGeometry(scaled.left, scaled.top, scaled.width, scaled.height);
        control->raise(); // later rows lie on top of earlier ones
    }
    return missing;
}

QFont design_font(int design_pixels, int screen_height) {
    QFont font(QString::fromLatin1(k_font_family));
    font.setBold(true);
    // scale_edge can round a small design size down to 0 on a low screen, and setPixelSize needs a
    // positive value, so the size is held at 1 or more.
    font.setPixelSize(std::max(1, scale_edge(design_pixels, screen_height)));
    return font;
}

Rect design_bounds(std::span<const ControlPlace> table, std::string_view name) {
    const auto row =
        std::find_if(table.begin(), table.end(), [name](const ControlPlace& r) { return r.name == name; });
    // Only the first row with the name counts, and an unknown name gives a default Rect.
    return row != table.end() ? row->bounds : Rect{};
}

} // namespace klangor
