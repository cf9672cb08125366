#pragma once

// The karaoke screen: a window of its own that shows the words of the song that plays, large
// enough to read across a room. It is an ordinary top-level window (taskbar button, minimise
// and maximise, resizable, never modal) and goes full screen on F11 or a double click.
//
// The CD+G graphics of a song that has them take the place of the words: the disc's picture,
// scaled to the window with its shape kept, in the disc's border colour around it.
//
// The words and the picture are each drawn by a painter of their own (LyricsPainter,
// PicturePainter); the window keeps what is shown, its timers, keys and menu, the calm screen,
// what went wrong and the bottom's small texts: the mark of a recording on the left, the key
// and tempo on the right, and above them a message that stays a few seconds.
//
// It draws only while a song with words or a picture plays, at most once per refresh of its
// screen, and only where the picture changed; with nothing playing, hidden or minimised it runs
// no timer.

#include "karaoke/lyrics_cursor.h"
#include "karaoke/lyrics_painter.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QTimer;
class PicturePainter;
class SongClock;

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

    // The red mark "Запись" in the bottom left corner, while the performance is recorded.
    void setRecording(bool on);
    bool isRecording() const { return recording_; }
    // Where the mark is drawn, in the window's coordinates; empty without it.
    QRect recordingMarkRect() const { return recording_ ? recordingRect_ : QRect(); }

    // A line for the singer above the corners, whatever else is shown, for messageHoldMs();
    // a new one takes its place.
    void showMessage(const QString& text);
    QString messageText() const { return message_; }
    QRect messageRect() const { return message_.isEmpty() ? QRect() : messageRect_; }
    int messageHoldMs() const { return messageHoldMs_; }
    void setMessageHoldMs(int ms) { messageHoldMs_ = ms; }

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
    QRect currentLineRect() const { return lyrics_.currentLineRect(); }
    QRect nextLineRect() const { return lyrics_.nextLineRect(); }
    const LyricsCursor& cursor() const { return lyrics_.cursor(); }
    // Where the 288 × 192 picture is drawn, in the window's coordinates; empty without one.
    QRect pictureRect() const;

    static QColor backgroundColor();
    static QColor sungColor();    // what has been sung of the current line
    static QColor unsungColor();  // the rest of it
    static QColor recordingColor();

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
    void setShowing(Showing showing);
    // The painters follow the window's size and pixel ratio, read when they are used: a hidden
    // window is resized without a resize event.
    void syncLyricsArea();
    void syncPictureArea();
    // The bottom's small texts follow the window's height.
    void placeCorners();
    void placeAdjustText();
    void placeRecordingMark();
    void placeMessage();
    void clearMessage();
    // Draws what of the bottom's texts lies in dirty; over a picture each stands on a patch of
    // the screen's background.
    void paintCorners(QPainter& painter, const QRect& dirty);
    // The line for screen readers, and the window's name with the song.
    void updateAccessibleLine();
    void syncFrameTimer(bool visible);
    int frameIntervalMs() const;
    void paintCentred(QPainter& painter, const QString& text, const QFont& font,
                      const QColor& color, qreal centreY);

    Showing showing_ = Showing::Nothing;
    QString entryName_;
    QString notice_;
    SongClock* clock_ = nullptr;
    QTimer* frameTimer_ = nullptr;
    QTimer* endTimer_ = nullptr;
    int endHoldMs_ = 2000;
    QLabel* lineLabel_ = nullptr;  // carries the current line to screen readers
    bool watchingScreen_ = false;

    LyricsPainter lyrics_;
    std::unique_ptr<PicturePainter> picture_;  // while a song with a picture is shown
    bool smoothPicture_ = false;
    QAction* smoothAction_ = nullptr;

    QFont cornerFont_;  // the bottom's small texts
    QString adjustText_;
    QRect adjustRect_;
    bool recording_ = false;
    QRect recordingRect_;
    QString message_;
    QRect messageRect_;
    QTimer* messageTimer_ = nullptr;
    int messageHoldMs_ = 5000;
};
