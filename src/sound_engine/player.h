#pragma once

// The invisible player of the main window. A press is one call: play() starts a file once
// from its beginning, replacing whatever played; stop() silences it. The player also keeps
// the pair of properties a media player control has, the file name and whether it is enabled:
// an enabled player with a file name plays that file, an empty name or disabling it stops.
//
// Opening a file never blocks the window: it happens on a worker thread, and only the newest
// request is played. A file that cannot be played is reported through error().

#include "sound_client/song_adjust.h"

#include <QObject>
#include <QString>

#include <memory>

class AudioEngine;
class AudioTrack;

class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
public:
    explicit Player(AudioEngine& engine, QObject* parent = nullptr);
    ~Player() override;

    // Plays path from its beginning, replacing whatever played: the file name set and the
    // player enabled, in one step. The song starts at adjust, which rides with the request: a
    // change made while the file opens is for the song before it. A press by the properties
    // plays at the original key and tempo.
    void play(const QString& path, const SongAdjust& adjust = {});
    // Stops the music: the file name emptied and the player disabled.
    void stop();
    // Opens the output device ahead of a likely press; see SoundPlayer::expectPress().
    void expectPress();

    // Holds the song where it stands, silent, or goes on from there. Pausing with nothing
    // playing does nothing; a press, stop() or a change of either property ends a pause.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    QString fileName() const { return fileName_; }
    void setFileName(const QString& fileName);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The key, tempo and melody switch of the song that plays, changed at once; adjust() is
    // what the song being opened will start at, while it opens.
    void setAdjust(const SongAdjust& adjust);
    SongAdjust adjust() const;
    // The melody's MIDI channel of the song that plays (-1: none known); see AudioEngine.
    void setMelodyChannel(int channel);
    // The level of every song, 0..100 per cent.
    void setVolume(int percent);
    int volume() const;

    // Whether the player takes path for a MIDI file, by its first bytes as the player decides;
    // false for what cannot be read.
    static bool isMidiFile(const QString& path);

signals:
    // The file reached the engine and plays from its beginning (or as soon as the engine is ready).
    void started(const QString& fileName);
    // The file cannot be played; reason is a Russian sentence for the user.
    void error(const QString& fileName, const QString& reason);
    // isPaused() changed, whatever changed it.
    void pausedChanged(bool paused);

private:
    struct Link;
    void update();
    void endPause();
    void trackOpened(quint64 generation, std::unique_ptr<AudioTrack> track, const QString& reason,
                     const SongAdjust& adjust);

    AudioEngine& engine_;
    QString fileName_;
    bool enabled_ = true;
    bool paused_ = false;
    quint64 generation_ = 0;    // counts requests; only the newest one plays
    bool opening_ = false;      // the newest request's file is being opened
    SongAdjust pressAdjust_;    // what a press by play() starts at, while it is made
    SongAdjust openingAdjust_;  // what the file being opened starts at
    std::shared_ptr<Link> link_;
};
