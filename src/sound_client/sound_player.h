#pragma once

// The invisible player of the main window, as the windows see it. A press is one call: play()
// starts a file once from its beginning, replacing whatever played; stop() silences it. The
// player also keeps the pair of properties a media player control has, the file name and
// whether it is enabled: an enabled player with a file name plays that file, an empty name or
// disabling it stops.
//
// The sound itself comes from the sound module, which arrives after the first window is shown
// (attach()). What is asked before then is kept: a press made meanwhile plays once the module
// is there, paused if it was paused. If the module cannot be loaded (unavailable()), every
// press reports why through error(). The module sees no properties: a change of either is a
// play or a stop to it (module_interface.h).
//
// The microphone is kept the same way: its settings asked before the sound is there reach it
// once it arrives, and so does a question for the capture devices.

#include "sound_client/microphone.h"
#include "sound_client/song_adjust.h"
#include "sound_client/sound_position.h"
#include "sound_client/volume.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ModulePlayer;
class SoundModule;

class SoundPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // The sound arrives: what was asked meanwhile is handed on. Once only.
    void attach(std::unique_ptr<SoundModule> module);
    // The sound will not come; reason is a Russian sentence for the user.
    void unavailable(const QString& reason);
    bool isAttached() const { return modulePlayer_ != nullptr; }

    // Plays path from its beginning, replacing whatever played: the file name set and the
    // player enabled, in one step. The song starts at adjust, which rides with the request: a
    // change made while the file opens is for the song before it. A press by the properties
    // plays at the original key and tempo.
    void play(const QString& path, const SongAdjust& adjust = {});
    // Stops the music: the file name emptied and the player disabled.
    void stop();
    // A press is likely soon (the pointer or the focus came to a play button): the output
    // device, closed while nothing plays, is opened now, so that the press finds it open. It
    // closes again if no song comes. Nothing before the sound is there.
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
    // The melody's MIDI channel of the song that plays (-1: none known); each press forgets it.
    void setMelodyChannel(int channel);
    // The level of every song, 0..100 per cent.
    void setVolume(Volume volume);
    int volume() const;

    // True while a song plays or waits to play, paused or not, once the sound is there.
    bool isPlaying() const;
    // Where the song stands in what has been rendered; Nothing before the sound is there.
    SoundPosition position() const;
    // Whether the sound takes path for a MIDI file, by its first bytes; false before the sound
    // is there and for what cannot be read.
    bool isMidiFile(const QString& path) const;

    // The microphone from now on, between songs as well.
    void setMicrophone(const MicrophoneSettings& settings);
    MicrophoneSettings microphone() const { return microphone_; }
    // Asks for the capture devices; the answer is captureDevicesChanged(). Asked before the
    // sound is there, the question waits for it; if the sound will not come the answer is
    // that there is none.
    void listCaptureDevices();
    // What the speakers get, from now on, to path (a FLAC file), ending a recording that runs;
    // until stopRecording() or recordingFailed(). Nothing before the sound is there: nothing
    // plays that could be recorded.
    void startRecording(const QString& path);
    void stopRecording();
    bool isRecording() const;

signals:
    // The file reached the engine and plays from its beginning (or as soon as the engine is ready).
    void started(const QString& fileName);
    // The file cannot be played; reason is a Russian sentence for the user.
    void error(const QString& fileName, const QString& reason);
    // isPaused() changed, whatever changed it.
    void pausedChanged(bool paused);
    // The song that played came to its end by itself: not stopped, not replaced by a press.
    void ended();
    // The capture devices the system offers, its default first; empty when there is none.
    void captureDevicesChanged(const QList<CaptureDevice>& devices);
    // A word for the singer about the microphone, in Russian.
    void microphoneNotice(const QString& message);
    // The recording to path stopped by itself; reason is a Russian sentence. The song goes on.
    void recordingFailed(const QString& path, const QString& reason);

private:
    // The file name and enabled state as they now stand, handed on as a play or a stop.
    void request(const SongAdjust& adjust);
    // A request made before the sound is there replaces the one before it, and ends a pause.
    void requestWhileWaiting();
    bool pressed() const { return enabled_ && !fileName_.isEmpty(); }
    void setPausedState(bool paused);

    QString fileName_;
    bool enabled_ = true;
    bool paused_ = false;
    Volume volume_;
    MicrophoneSettings microphone_;
    bool devicesAsked_ = false;  // a question for the devices waits for the sound
    // What the song that plays is at or, while opening_, what the newest press starts at.
    SongAdjust adjust_;
    bool opening_ = false;  // the newest press has not started nor failed yet
    QString unavailable_;   // why the sound will not come
    // The player is declared after the module, so that it goes first.
    std::unique_ptr<SoundModule> module_;
    std::unique_ptr<ModulePlayer> modulePlayer_;
};
