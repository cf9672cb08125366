#pragma once

// The karaoke screen's look, shared by the window and the painter of the words: its colours, its
// one typeface and how much of the width text may take.

#include "ui/design_units.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <algorithm>

namespace ScreenStyle {

// Text never takes more of the width than this.
inline constexpr qreal fillWidth = 0.9;

inline QColor background() {
    return QColor(0x12, 0x12, 0x1A);
}
inline QColor sung() {
    return QColor(0xFF, 0xC2, 0x1A);
}
inline QColor unsung() {
    return QColor(0xF4, 0xF4, 0xF4);
}
inline QColor nextLine() {
    return QColor(0xB4, 0xB4, 0xBE);
}
// The title, the corner's text and what went wrong.
inline QColor quiet() {
    return QColor(0x9A, 0x9A, 0xA8);
}
// The program's name on the calm screen.
inline QColor calm() {
    return QColor(0x5A, 0x5A, 0x6A);
}

// The mark of a recording: the red of a recorder's lamp.
inline QColor recording() {
    return QColor(0xE8, 0x1E, 0x1E);
}

inline QFont font(int pixels, bool bold) {
    QFont font = Design::font(QStringLiteral("Arial"), 12);
    font.setPixelSize(std::max(1, pixels));
    font.setBold(bold);
    return font;
}

}  // namespace ScreenStyle
