#pragma once

// The karaoke screen: a window of its own that shows the words of the song that plays, large
// enough to read across a room. It is an ordinary top-level window (taskbar button, minimise
// and maximise, resizable, never modal) and goes full screen on F11 or a double click.
//
// The CD+G graphics of a song that has them take the place of the words: the disc's picture,
// scaled to the window with its shape kept, in the disc's border colour around it.
//
// It draws only while a song with words or a picture plays, at most once per refresh of its
// screen, and only where the picture changed; with nothing playing, hidden or minimised it runs
// no timer.

#include "karaoke/lyrics_cursor.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QTimer;
class SongClock;

namespace Cdg {
class CdgDecoder;
}

class KaraokeScreen : public QWidget {
    Q_OBJECT
public:
    enum class Showing { Nothing, SongWithoutWords, SongWithWords, SongWithPicture };

    // No parent: a window with a parent is its transient and loses its taskbar button. Its
    // owner deletes it.
    KaraokeScreen();
    ~KaraokeScreen() override;

    // The calm screen: the program's name, no timer.
    void showNothing();
    // A song has started. Without lines the screen shows the entry's name and "Без текста";
    // with them it follows clock, which must stay alive until songEnded(), clear(),
    // showNothing() or the next showSong().
    void showSong(const QString& entryName, const Lyrics::SongWords& words, SongClock* clock);
    // A song with CD+G graphics: the picture the stream `cdg` has drawn by the clock's time,
    // each frame. The clock must stay alive as for showSong().
    void showPicture(const QString& entryName, const QByteArray& cdg, SongClock* clock);
    // A song whose words or graphics cannot be shown: its name and `text`, which says why, in
    // place of "Без текста".
    void showProblem(const QString& entryName, const QString& text);
    // The song has stopped: the clock is not read again, the last picture stays for
    // endHoldMs(), then the calm screen.
    void songEnded();
    // The calm screen at once, whatever was showing (a reset).
    void clear();

    // A short line drawn small in the bottom right corner, whatever else is shown (the key
    // and tempo of a song that is not at the original); empty draws nothing. Only the corner
    // is drawn again, and only when the text changes.
    void setAdjustText(const QString& text);
    QString adjustText() const { return adjustText_; }
    // Where it is drawn, in the window's coordinates; empty without one.
    QRect adjustTextRect() const { return adjustText_.isEmpty() ? QRect() : adjustRect_; }

    // Pictures scaled smoothly, or (by default) as sharp blocks of the disc's pixels. The
    // screen's context menu toggles it.
    void setSmoothPicture(bool smooth);
    bool smoothPicture() const { return smoothPicture_; }

    int endHoldMs() const { return endHoldMs_; }
    void setEndHoldMs(int ms) { endHoldMs_ = ms; }

    // What the screen shows now.
    Showing showing() const { return showing_; }
    QString titleText() const;  // the song's title, the entry's name, or the program's name
    // "Без текста" for a song without words, or what showProblem() said.
    QString noticeText() const;
    QString currentLineText() const;
    QString nextLineText() const;
    int countdown() const;
    // Where the current line is drawn, in the window's coordinates; empty without one.
    QRect currentLineRect() const;
    const LyricsCursor& cursor() const { return cursor_; }
    // Where the 288 × 192 picture is drawn, in the window's coordinates; empty without one.
    QRect pictureRect() const;

    static QColor backgroundColor();
    static QColor sungColor();    // what has been sung of the current line
    static QColor unsungColor();  // the rest of it

public slots:
    // Reads the clock and updates the picture; the frame timer calls it.
    void refresh();
    void toggleFullScreen();

signals:
    // The window was closed: by the user, or by close().
    void closed();
    void smoothPictureChanged(bool smooth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One laid-out line: drawn once into a pixmap per colour, so a frame only copies pixels.
    struct LineImage {
        int line = -1;
        QRect rect;          // in the window, whole pixels
        QList<qreal> edges;  // x of each syllable's start inside rect, and the line's end
        QPixmap sung;
        QPixmap unsung;
    };

    void setShowing(Showing showing);
    void layOut();
    void placeAdjustText();
    void layOutLine(LineImage& image, int line, const QFont& font, int top, bool current);
    int sungPixels() const;
    // The line for screen readers, and the window's name with the song.
    void updateAccessibleLine();
    void syncFrameTimer(bool visible);
    int frameIntervalMs() const;
    void paintCentred(QPainter& painter, const QString& text, const QFont& font,
                      const QColor& color, qreal centreY);
    void paintPicture(QPainter& painter);
    void dropPicture();
    QRect placedPicture() const;
    // Takes what the decoder has drawn since the last frame into picture_ and asks for the
    // parts of the window that show it to be painted again.
    void takePicture();
    QRect windowRectOf(const QRect& memory) const;

    Showing showing_ = Showing::Nothing;
    QString entryName_;
    QString notice_;
    LyricsCursor cursor_;
    SongClock* clock_ = nullptr;
    QTimer* frameTimer_ = nullptr;
    QTimer* endTimer_ = nullptr;
    int endHoldMs_ = 2000;
    QLabel* lineLabel_ = nullptr;  // carries the current line to screen readers
    bool watchingScreen_ = false;

    bool laidOut_ = false;
    QFont titleFont_;
    QRect titleRect_;
    QFont countdownFont_;
    QRect countdownRect_;
    LineImage current_;
    LineImage next_;
    int sungPx_ = 0;  // how far the sung colour reaches into current_, in device pixels
    int shownCountdown_ = 0;

    QString adjustText_;
    QFont adjustFont_;
    QRect adjustRect_;

    QByteArray cdg_;
    std::unique_ptr<Cdg::CdgDecoder> decoder_;
    // The decoder's memory as last drawn: its colour indexes, and their colours. The painter
    // scales 32-bit pixels several times faster than 8-bit ones of a colour table (2 ms of CPU
    // against 10 for a full-HD window), so each frame turns what changed into colours itself.
    QByteArray pixels_;
    QImage picture_;
    std::array<quint32, 16> palette_{};  // as the decoder gave it, to see it change
    std::array<QRgb, 16> colours_{};     // as drawn
    int pictureBorder_ = 0;
    int hOffset_ = 0;
    int vOffset_ = 0;
    quint64 pictureChanges_ = 0;  // the decoder's changes() that picture_ shows
    bool smoothPicture_ = false;
    QAction* smoothAction_ = nullptr;
};
