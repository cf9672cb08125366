#pragma once

// What the window tests share: typing as a keyboard does, finding the open windows, and
// whether a window is centred.

#include <QApplication>
#include <QList>
#include <QString>
#include <QWidget>

class QWidget;

namespace WindowHelpers {

// Types text key by key, as a keyboard would, Cyrillic included (QTest::keyClicks knows only
// Latin-1).
void typeText(QWidget* widget, const QString& text);

// Every visible top-level window of class W, as pointers to Base.
template <class Base, class W = Base>
QList<Base*> openWindows() {
    QList<Base*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<W*>(widget); window && window->isVisible())
            found.append(window);
    return found;
}

// Centred on its screen, give or take the window frame, which is placed where the client area
// would be centred.
bool centred(const QWidget* window);

// Makes window the active one and waits until it is, asking again while another window (one
// that is closing, say) still has the keyboard: the offscreen platform, unlike a desktop, does
// not hand the keyboard back when a window closes.
bool activate(QWidget* window, int timeoutMs = 5000);

// Deletes the windows that closed and asked to be deleted.
void flushDeletes();

}  // namespace WindowHelpers
