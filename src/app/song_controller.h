#pragma once

// The song that plays: a press starts the song of its entry at that entry's own settings; what
// the singer changes of it (key, tempo, the original, melody, the words' encoding) its entry
// keeps; the volume, pause and stop; the end of the song, and the message of a song that will
// not play; the recording of the performance, from the song's start to its end. The karaoke
// session follows the song through it.

#include "app/karaoke_settings.h"
#include "lyrics/text_encoding.h"
#include "sound_client/song_adjust.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class EntryTable;
class KaraokeSession;
class QWidget;
class SoundPlayer;

class SongController : public QObject {
    Q_OBJECT
public:
    // settings: where each entry's song settings and the volume live; they must outlive it, as
    // must the others.
    SongController(SoundPlayer& player, const EntryTable& entries, KaraokeSettings& settings,
                   KaraokeSession& karaoke, QObject* parent = nullptr);

    // The window that what goes wrong with a press is told over.
    void setWindow(QWidget* window);
    // The volume of the settings, given to the player (once they are read).
    void applyVolume();

    // The entry pressed last, 1 to EntryTable::count; 0 before any press and once its song
    // stopped or ended.
    int playingEntry() const { return playingEntry_; }

    // The press of entry's ">>": its song from the beginning, replacing whatever played.
    void play(int entry);
    // paused: what the user asked for; with nothing playing nothing changes.
    void setPaused(bool paused);
    void stop();
    // "Сбить все настройки", with the entries emptied by the caller: the song stops and every
    // entry's settings go back to their defaults.
    void resetSongs();

    // Changes of the song that plays, kept by its entry; with none playing they do nothing.
    // steps: +1 or -1.
    void changeKey(int steps);
    void changeTempo(int steps);
    // The song's own key and tempo; the melody switch stays.
    void restoreOriginal();
    void setMelody(bool on);
    void chooseEncoding(Lyrics::Encoding encoding);
    // The program's, for every song. steps: +1 or -1.
    void changeVolume(int steps);

    // "Записывать исполнение": each song that plays while it is on is recorded, from its start
    // (or from now, for the song that plays) until it ends, stops or another is pressed.
    void setRecording(bool on);
    // A recording runs now.
    bool isRecording() const { return recording_; }

signals:
    // Whether the song is held, whatever held it or let it go.
    void pausedShown(bool paused);
    // The melody switch of the song that plays, and whether it has a melody line to silence.
    void melodyShown(bool on, bool available);
    // The encoding of the words of the song that plays.
    void encodingShown(Lyrics::Encoding encoding);

private:
    void songStarted(const QString& fileName);
    void songEnded();
    void songStopped();
    void songFailed(const QString& fileName, const QString& reason);
    // What is wrong with a path that failed although it looks right, a line for each.
    static QStringList pathHints(const QString& path);
    // The song of the entry pressed last takes adjust, and its entry keeps it.
    void adjustSong(const SongAdjust& adjust);
    SongAdjust playingAdjust() const;
    void melodyChannelFound(int channel);
    // "Мелодия" and the karaoke screen's corner, for the song that plays.
    void showAdjust();
    void startRecording();
    void stopRecording();
    void recordingFailed(const QString& path, const QString& reason);

    SoundPlayer& player_;
    const EntryTable& entries_;
    KaraokeSettings& settings_;
    KaraokeSession& karaoke_;
    QPointer<QWidget> window_;
    int playingEntry_ = 0;
    SongAdjust pressedAdjust_;  // what its song was asked to start with
    bool started_ = false;      // its song has started
    bool midi_ = false;         // and is a MIDI song
    int melodyChannel_ = -1;    // its melody's channel, once its words are read
    bool recording_ = false;    // its song is being recorded
    QString recordingPath_;     // to this file
};
