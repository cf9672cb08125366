#include "ui/design_units.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace Design {

namespace {

constexpr char textColorProperty[] = "lirovaneTextColor";

// The classic system colour indexes, each answered by the palette role that plays its part.
QPalette::ColorRole systemColorRole(quint32 index) {
    switch (index) {
        case 0x02:
            return QPalette::Highlight;  // active title bar
        case 0x04:
            return QPalette::Window;  // menu
        case 0x05:
            return QPalette::Base;  // window background
        case 0x07:
            return QPalette::WindowText;  // menu text
        case 0x08:
            return QPalette::Text;  // window text
        case 0x09:
            return QPalette::HighlightedText;  // title bar text
        case 0x0C:
            return QPalette::Mid;  // application workspace
        case 0x0D:
            return QPalette::Highlight;  // selection
        case 0x0E:
            return QPalette::HighlightedText;  // selected text
        case 0x0F:
            return QPalette::Button;  // button face
        case 0x10:
            return QPalette::Dark;  // button shadow
        case 0x11:
            return QPalette::PlaceholderText;  // grey text
        case 0x12:
            return QPalette::ButtonText;
        case 0x14:
            return QPalette::Light;  // button highlight
        case 0x15:
            return QPalette::Shadow;
        case 0x16:
            return QPalette::Midlight;
        case 0x17:
            return QPalette::ToolTipText;
        case 0x18:
            return QPalette::ToolTipBase;
        default:
            return QPalette::WindowText;
    }
}

}  // namespace

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

QColor color(quint32 value) {
    if (value & 0x80000000u)
        return QApplication::palette().color(systemColorRole(value & 0xFFu));
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void setTextColor(QWidget* widget, quint32 value) {
    widget->setProperty(textColorProperty, value);
    QPalette palette = widget->palette();
    const QColor c = color(value);
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    palette.setColor(QPalette::ButtonText, c);
    widget->setPalette(palette);
}

quint32 textColor(const QWidget* widget) {
    const QVariant value = widget->property(textColorProperty);
    // A control whose colour was never set shows the default text colour, system colour 0x12.
    return value.isValid() ? value.value<quint32>() : 0x80000012u;
}

void setBackgroundColor(QWidget* widget, quint32 value) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color(value));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QFont font(const QString& family, qreal points, bool underline) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setUnderline(underline);
    return font;
}

void installFonts() {
    // "MS Sans Serif" is not on a Linux desktop; Liberation Sans has the same metrics as Arial,
    // the nearest match, where fontconfig would fall back to the much wider DejaVu Sans.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QApplication::setFont(font(QStringLiteral("MS Sans Serif"), 8.25));
}

}  // namespace Design
