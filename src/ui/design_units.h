#pragma once

// The units the windows are designed in: lengths in twips, colours as colour values, and the
// designed fonts. Windows use these instead of converting values themselves, so the design's
// numbers appear unchanged in the code.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

namespace Design {

// 15 twips to a pixel at 96 dpi; Qt's own device-pixel scaling takes care of HiDPI.
constexpr int twips(int value) {
    return (value + (value >= 0 ? 7 : -7)) / 15;
}
QRect twipsRect(int left, int top, int width, int height);

// A colour value 0x00BBGGRR, or 0x800000nn for system colour nn of the current palette.
QColor color(quint32 value);

// Text and background colours of a control, kept as the colour value itself so that a
// read gives back exactly what was set.
void setTextColor(QWidget* widget, quint32 value);
quint32 textColor(const QWidget* widget);
void setBackgroundColor(QWidget* widget, quint32 value);

// A designed font: "MS Sans Serif" or "Arial", regular weight, size in points.
QFont font(const QString& family, qreal points, bool underline = false);

// The designed fonts on this system, and the window default font. Call once, after the
// QApplication exists.
void installFonts();

}  // namespace Design
