#pragma once

// The screen's timers that run now: a screen with nothing to move must run none.

#include <QList>
#include <QObject>
#include <QTimer>

inline QList<QTimer*> runningTimers(const QObject& owner) {
    QList<QTimer*> running;
    for (QTimer* timer : owner.findChildren<QTimer*>())
        if (timer->isActive())
            running.append(timer);
    return running;
}
