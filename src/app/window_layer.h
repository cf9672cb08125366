#pragma once

// The thin layer every window stands on: the designed units (twips, colour values), the
// program's message boxes, and ending the process. Windows use these helpers instead of
// converting values themselves, so the design's numbers appear unchanged in the code.

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QRect>
#include <QString>

#include <functional>

class QApplication;
class QWidget;

namespace WindowLayer {

// Title of every message box that brings none of its own.
inline constexpr char applicationTitle[] = "Pelmodor";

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
QFont designFont(const QString& family, qreal points, bool underline = false);

// Application-wide set-up: the font substitutions and the window default font, and Qt's
// own texts in Russian. Call once, after the QApplication exists.
void installFonts();
void installTranslations(QApplication& app);

// Places a top-level window in the centre of its screen, frame included. The window manager's
// frame is known only once the window is on the screen, so shown windows are placed again
// when it is.
void centreOnScreen(QWidget* window);

// Message boxes: modal, an icon, the given buttons; the title is the application title
// unless one is given. Tests replace the way a box is answered with setMessageBoxHandler.
struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};
using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
void setMessageBoxHandler(MessageBoxHandler handler);  // empty: the real box

void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                 const QString& title = {});
QMessageBox::StandardButton ask(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons, const QString& title = {});

// Ends the process at once: no close handler runs, every window and the music go with it.
// Tests replace it with setEndProcessHandler to observe the request instead.
using EndProcessHandler = std::function<void(int exitCode)>;
void setEndProcessHandler(EndProcessHandler handler);  // empty: the real end
void endProcess(int exitCode = 0);

}  // namespace WindowLayer
