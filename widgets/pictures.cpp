/*
 * Draws the small fixed-size pictures of the windows into new pixmaps with QPainter: snail, hare,
 * blue bars, smiley and green arrow. Each function builds its pixmap anew on every call, in
 * unscaled pixel coordinates. The first four start on a silver canvas. The arrow starts
 * transparent, so only its own shape covers what lies below.
 */
#include "widgets/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace klangor::pictures {
namespace {

const QColor k_silver(0xC0, 0xC0, 0xC0);
const QColor k_lime(0x00, 0xFF, 0x00);
const QColor k_blue(0x00, 0x00, 0xFF);

// A new QPixmap's contents are undefined, so the whole canvas is filled before anything is drawn.
QPixmap canvas(int width, int height, const QColor& background) {
    QPixmap pixmap(width, height);
    pixmap.fill(background);
    return pixmap;
}

} // namespace

QPixmap snail() {
    QPixmap pixmap = canvas(62, 39, k_silver);
    QPainter p(&pixmap);
    // Antialiasing smooths the ellipses and the curved body outline.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0x8B, 0x5A, 0x2B)); // shell
    p.drawEllipse(QRectF(14, 4, 28, 26));
    p.setBrush(Qt::NoBrush);
    // The inner ring has no brush, so it draws only the shell's spiral line over the brown fill.
    p.drawEllipse(QRectF(21, 11, 14, 12));
    p.setBrush(QColor(0xE0, 0xC0, 0x80)); // body
    QPainterPath body;
    // The foot runs along y 34, curves up to the head at about x 52, and closes back under the
    // shell.
    body.moveTo(4, 34);
    body.lineTo(56, 34);
    body.quadTo(60, 26, 52, 24);
    body.lineTo(44, 28);
    body.lineTo(10, 30);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(54, 25), QPointF(57, 14)); // feelers
    p.drawLine(QPointF(52, 25), QPointF(50, 15));
    return pixmap;
}

QPixmap hare() {
    QPixmap pixmap = canvas(74, 45, k_silver);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0xA0, 0x80, 0x60));
    p.drawEllipse(QRectF(12, 18, 38, 16)); // body stretched in the run
    p.drawEllipse(QRectF(46, 12, 16, 12)); // head
    p.drawEllipse(QRectF(50, 1, 6, 14));   // ears
    p.drawEllipse(QRectF(56, 2, 6, 13));
    p.drawLine(QPointF(16, 30), QPointF(2, 40));  // hind legs reaching back
    p.drawLine(QPointF(44, 30), QPointF(66, 40)); // fore legs reaching forward
    p.drawEllipse(QRectF(8, 20, 7, 7));           // tail
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(2, 10), QPointF(12, 10)); // speed lines
    p.drawLine(QPointF(0, 16), QPointF(9, 16));
    return pixmap;
}

QPixmap blue_bars() {
    QPixmap pixmap = canvas(135, 27, k_silver);
    QPainter p(&pixmap);
    int left = 2;
    // Bar n is 2 + 3n wide, with 5-pixel gaps. The widths 5, 8, 11, 14, 17 and 20 start at x 2,
    // 12, 25, 41, 60 and 82, so the last bar ends at 102, inside the 135-pixel canvas.
    for (int bar = 1; bar <= 6; ++bar) {
        const int width = 2 + 3 * bar;
        p.fillRect(left, 6, width, 15, k_blue);
        left += width + 5;
    }
    return pixmap;
}

QPixmap smiley() {
    QPixmap pixmap = canvas(18, 20, k_silver);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(k_lime);
    p.drawEllipse(QRect(0, 1, 17, 17));
    // The two eyes are 2 by 3 pixel black blocks, 6 pixels apart.
    p.fillRect(5, 6, 2, 3, Qt::black);
    p.fillRect(11, 6, 2, 3, Qt::black);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock. The arc
    // runs from 200° through 270° at the bottom to 340°, which gives a smile.
    p.drawArc(QRect(4, 6, 10, 8), 200 * 16, 140 * 16);
    return pixmap;
}

QPixmap green_arrow() {
    QPixmap pixmap(54, 41);
    // A transparent fill gives the pixmap an alpha channel, so everything outside the polygon
    // stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(k_lime);
    // The shaft runs from x 2 to x 30 between y 12 and y 28. The head spans y 2 to y 38, with its
    // tip at (52, 20).
    const QPolygon arrow({QPoint(2, 12), QPoint(30, 12), QPoint(30, 2), QPoint(52, 20), QPoint(30, 38),
                          QPoint(30, 28), QPoint(2, 28)});
    p.drawPolygon(arrow);
    return pixmap;
}

} // namespace klangor::pictures
