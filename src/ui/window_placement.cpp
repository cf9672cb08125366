/*
 * Moves a window so that its frame's centre meets the centre of the screen's available area. A
 * visible window is moved again from the event loop, unless it is destroyed first.
 */
#include "ui/window_placement.h"

#include <QScreen>
#include <QTimer>
#include <QWidget>

void centreOnScreen(QWidget* window) {
    const auto place = [window] {
        const QScreen* screen = window->screen();
        if (!screen)
            return;
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    };
    place();
    if (window->isVisible())
        QTimer::singleShot(0, window, place);
}
