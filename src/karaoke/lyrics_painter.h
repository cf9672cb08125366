#pragma once

// The words of a song as the karaoke screen shows them at a moment: the title at the top, the
// countdown under it, the line being sung with what has been sung in its own colour, and the
// next line below it. It paints into any QPainter for the rectangle it is given, so it needs no
// window: the screen is one user, a QImage another.
//
// Each line is drawn once into a pixmap per colour when it comes, so a frame only copies pixels,
// and a move to a new moment says which part of the rectangle it changed.

#include "karaoke/lyrics_cursor.h"

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>

class QPainter;

class LyricsPainter {
public:
    LyricsPainter() = default;

    // The song's words, at its start; the lines are laid out again for them.
    void setWords(const Lyrics::SongWords& words);
    const LyricsCursor& cursor() const { return cursor_; }
    // The words at the top: the song's title, or whatever names it.
    void setTitle(const QString& title) { title_ = title; }
    QString title() const { return title_; }

    // Where it paints, in the painter's logical coordinates, and the device pixels to one of
    // them; a new one lays the lines out again.
    void setArea(const QRect& area, qreal devicePixelRatio);
    QRect area() const { return area_; }
    qreal devicePixelRatio() const { return dpr_; }

    // What a move to another moment changed.
    struct Change {
        QRegion region;         // to be painted again, in the area's coordinates
        bool newLines = false;  // other lines are shown: the whole area is in `region`
    };
    // Any moment, in any order.
    Change setPosition(qint64 positionMs);

    // Covers `dirty` (within the area) with the background and what is shown there.
    void paint(QPainter& painter, const QRect& dirty) const;

    // Where the current line is drawn; empty without one.
    QRect currentLineRect() const { return current_.rect; }
    QRect nextLineRect() const { return next_.rect; }
    QRect countdownRect() const { return countdownRect_; }

private:
    // One laid-out line: drawn once into a pixmap per colour, so a frame only copies pixels.
    struct LineImage {
        int line = -1;
        QRect rect;          // in the area's coordinates, whole pixels
        QList<qreal> edges;  // x of each syllable's start inside rect, and the line's end
        QPixmap sung;
        QPixmap unsung;
    };

    void layOut();
    void layOutLine(LineImage& image, int line, const QFont& font, int top, bool current);
    int sungPixels() const;

    LyricsCursor cursor_;
    QString title_;
    QRect area_;
    qreal dpr_ = 1;

    QFont titleFont_;
    QRect titleRect_;
    QFont countdownFont_;
    QRect countdownRect_;
    LineImage current_;
    LineImage next_;
    int sungPx_ = 0;  // how far the sung colour reaches into current_, in device pixels
    int shownCountdown_ = 0;
};
