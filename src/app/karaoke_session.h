#pragma once

// The karaoke screen in the running program: it opens on "Текст песни", follows the song that
// the song's controller says has started, ended or stopped, and reads the song's words off the
// window thread once the sound has started. It finds the song's melody channel as it reads
// the words, and shows in the screen's corner a key or tempo the song plays at that is not the
// original, the mark of a recording and the microphone's messages. What it keeps between runs
// (whether the screen was open, where it stood, smooth pictures) it is given at the start and asked
// for at a store.

#include "app/karaoke_settings.h"
#include "archive/song_files.h"
#include "karaoke/karaoke_screen.h"
#include "lyrics/song_loader.h"
#include "sound_client/song_adjust.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <memory>

class QAction;
class EntryTable;
class PlaybackClock;
class SoundPlayer;

class KaraokeSession : public QObject {
    Q_OBJECT
public:
    KaraokeSession(const SoundPlayer& sound, const EntryTable& entries, QObject* parent = nullptr);
    ~KaraokeSession() override;

    // The screen as it was left at the last close, before it is first opened.
    void restoreScreen(const KaraokeSettings::Screen& screen);
    // The screen as it is now, to store.
    KaraokeSettings::Screen screenState() const;
    // The screen was open at the last close: it opens again with the main window.
    bool openAtStart() const { return openAtStart_; }

    // Opens the screen, or brings it to the front.
    void open();
    KaraokeScreen* screen() const { return screen_; }
    // Items of the main window that the screen answers the keys of too, so that the singer
    // need not leave it to change the song.
    void setScreenActions(const QList<QAction*>& actions);

    // The player started entry's file: its words, in encoding, are read in the background, then
    // shown.
    void songStarted(int entry, const QString& path,
                     Lyrics::Encoding encoding = Lyrics::Encoding::Auto);
    // The words of the song that plays, read again in another encoding.
    void setEncoding(Lyrics::Encoding encoding);
    // The song came to its end by itself: its last picture stays a moment, then the calm
    // screen.
    void songEnded();
    // Nothing plays any more (stopped, or reset): the calm screen at once.
    void songStopped();

    // The key and tempo the song that plays is at, for the screen's corner.
    void showAdjust(const SongAdjust& adjust);
    // Whether the performance is being recorded, for the screen's mark.
    void showRecording(bool on);
    // A word about the microphone for the singer, on the screen for a few seconds; with the
    // screen closed nobody reads it.
    void showNotice(const QString& text);
    // Why the recording stopped; with the screen closed it waits until the screen opens, for
    // the singer to learn that the rest of the song was not recorded.
    void showRecordingFailure(const QString& text);

signals:
    // The words of a song that started are on the screen (or known to be none).
    void wordsShown();
    // The words of the song that plays are read, and with them its melody's channel (0..15),
    // or -1 when none is known.
    void melodyChannelFound(int channel);

private:
    void loadWords();
    void wordsLoaded(quint64 generation, const Lyrics::LoadedSong& song,
                     const SongFiles::Graphics& graphics);
    void screenClosed();
    void showAdjustText();

    const SoundPlayer& sound_;
    const EntryTable& entries_;
    QPointer<KaraokeScreen> screen_;
    std::unique_ptr<PlaybackClock> clock_;
    QByteArray geometry_;
    bool smoothPicture_ = false;
    bool openAtStart_ = false;
    int entry_ = 0;  // the entry whose song plays, or 0
    QString path_;
    Lyrics::Encoding encoding_ = Lyrics::Encoding::Auto;  // of its words
    SongAdjust adjust_;
    bool recording_ = false;
    QString unseenFailure_;  // told while the screen was closed
    QList<QPointer<QAction>> screenActions_;
    quint64 generation_ = 0;  // counts songs; only the newest one's words are shown
    // Last, so that it is gone, and its reading finished, before anything else of the session.
    QThreadPool wordsReader_;
};
