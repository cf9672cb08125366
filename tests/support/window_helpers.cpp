/*
 * Stands in for a user at the keyboard and window manager, so tests can type, switch windows and
 * check placement.
 */
#include "support/window_helpers.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTest>

namespace WindowHelpers {

void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

bool centred(const QWidget* window) {
    // What the frame adds to the client area: with 2 by 30 pixels, the centres may differ by 3
    // across and 31 down.
    const QSize decoration = window->frameGeometry().size() - window->size();
    const QPoint off =
        window->frameGeometry().center() - window->screen()->availableGeometry().center();
    return qAbs(off.x()) <= decoration.width() + 1 && qAbs(off.y()) <= decoration.height() + 1;
}

bool activate(QWidget* window, int timeoutMs) {
    return QTest::qWaitFor(
        [window] {
            if (QApplication::activeWindow() != window)
                window->activateWindow();
            return QApplication::activeWindow() == window;
        },
        timeoutMs);
}

void flushDeletes() {
    // The null receiver means deferred deletes of all objects are carried out, not one window's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace WindowHelpers
