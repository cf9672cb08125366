#pragma once

// The karaoke screen in the running program: it opens on "Текст песни", follows every song
// the player starts, reads the song's words off the window thread once the sound has started,
// and keeps in the settings file's own section "karaoke" whether the screen was open, where it
// stood, and the encoding chosen for each entry's words. The 21 designed values are never
// touched by it. It finds the song's melody channel as it reads the words, and shows in the
// screen's corner a key or tempo the song plays at that is not the original.

#include "archive/song_files.h"
#include "karaoke/karaoke_screen.h"
#include "lyrics/song_loader.h"
#include "settings/settings_store.h"
#include "sound_client/song_adjust.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <memory>

class QAction;
class EntryTable;
class PlaybackClock;
class SoundPlayer;

class KaraokeSession : public QObject {
    Q_OBJECT
public:
    static constexpr char section[] = "karaoke";

    KaraokeSession(const SoundPlayer& sound, const EntryTable& entries, QObject* parent = nullptr);
    ~KaraokeSession() override;

    // What the section holds; a file without it, or with values that mean nothing, reads as a
    // closed screen at its default place with every encoding on Auto.
    void read(const SettingsStore& store);
    QList<SettingsStore::Value> values() const;
    // The screen was open at the last close: it opens again with the main window.
    bool openAtStart() const { return openAtStart_; }

    // Opens the screen, or brings it to the front.
    void open();
    KaraokeScreen* screen() const { return screen_; }
    // Items of the main window that the screen answers the keys of too, so that the singer
    // need not leave it to change the song.
    void setScreenActions(const QList<QAction*>& actions);

    // The player started entry's file: the words are read in the background, then shown.
    void songStarted(int entry, const QString& path);
    // Nothing plays any more (stopped, or reset): the calm screen at once.
    void songStopped();

    // The encoding chosen for the words of the song that plays; remembered for its entry.
    void chooseEncoding(Lyrics::Encoding encoding);
    // The encoding of entry n's words, 1 to 10.
    Lyrics::Encoding encoding(int n) const { return encodings_.at(n - 1); }

    // The key and tempo the song that plays is at, for the screen's corner.
    void showAdjust(const SongAdjust& adjust);

signals:
    // The encoding in force for the song that plays, to check it in the menu.
    void encodingShown(Lyrics::Encoding encoding);
    // The words of a song that started are on the screen (or known to be none).
    void wordsShown();
    // The words of the song that plays are read, and with them its melody's channel (0..15),
    // or -1 when none is known.
    void melodyChannelFound(int channel);
    // The song that played came to its end by itself.
    void songEnded();

private:
    void loadWords();
    void wordsLoaded(quint64 generation, const Lyrics::LoadedSong& song,
                     const SongFiles::Graphics& graphics);
    void checkEnded();
    void screenClosed();
    void showAdjustText();

    const SoundPlayer& sound_;
    const EntryTable& entries_;
    QPointer<KaraokeScreen> screen_;
    std::unique_ptr<PlaybackClock> clock_;
    QTimer endCheck_;  // runs only while a song is on the screen
    std::array<Lyrics::Encoding, 10> encodings_{};
    QByteArray geometry_;
    bool smoothPicture_ = false;
    bool openAtStart_ = false;
    int entry_ = 0;  // the entry whose song plays, or 0
    QString path_;
    SongAdjust adjust_;
    QList<QPointer<QAction>> screenActions_;
    quint64 generation_ = 0;  // counts songs; only the newest one's words are shown
    // Last, so that it is gone, and its reading finished, before anything else of the session.
    QThreadPool wordsReader_;
};
