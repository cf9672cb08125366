/*
 * Turns two end points in twips into a thin child widget filled with one colour.
 */
#include "ui/design_line.h"

#include "ui/design_units.h"

#include <QPainter>

using Design::twips;

DesignLine::DesignLine(QWidget* parent, int x1, int y1, int x2, int y2, int widthPixels,
                       quint32 color)
    : QWidget(parent), color_(color), width_(widthPixels) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int left = twips(std::min(x1, x2));
    const int top = twips(std::min(y1, y2));
    // The + 1 includes the end pixel: x from 0 to 150 twips gives 11 pixels.
    if (y1 == y2)
        setGeometry(left, top, twips(std::abs(x2 - x1)) + 1, widthPixels);
    else
        setGeometry(left, top, widthPixels, twips(std::abs(y2 - y1)) + 1);
}

void DesignLine::paintEvent(QPaintEvent*) {
    // Resolved at each paint, so system colours follow the current palette.
    QPainter(this).fillRect(rect(), Design::color(color_));
}
