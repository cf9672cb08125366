#pragma once

// The sound module's player of the main window, over the engine: what the program's
// SoundPlayer calls through the module's interface (sound_client/module_interface.h).
//
// Opening a file never blocks the window: it happens on a worker thread, and only the newest
// request is played; a stop or a later press makes what an earlier one opened go unheard.

#include "sound_client/module_interface.h"

#include <QObject>

#include <memory>

class AudioEngine;
class AudioTrack;
class VoiceStage;

class EnginePlayer : public ModulePlayer {
public:
    // The engine (and the voice, where there is one: no microphone without a device) must
    // outlive the player; the player is the one user of their handlers while it exists.
    explicit EnginePlayer(AudioEngine& engine, VoiceStage* voice = nullptr);
    ~EnginePlayer() override;
    EnginePlayer(const EnginePlayer&) = delete;
    EnginePlayer& operator=(const EnginePlayer&) = delete;

    void setEvents(Events events) override;
    void play(const QString& path, const SongAdjust& adjust) override;
    void stop() override;
    void expectPress() override;
    void setPaused(bool paused) override;
    void setAdjust(const SongAdjust& adjust) override;
    void setMelodyChannel(int channel) override;
    void setVolume(Volume volume) override;
    SoundPosition position() const override;
    bool isPlaying() const override;
    bool isMidiFile(const QString& path) const override;
    void setMicrophone(const MicrophoneSettings& settings) override;
    void listCaptureDevices() override;
    void startRecording(const QString& path) override;
    void stopRecording() override;
    bool isRecording() const override;

private:
    struct Link;
    // A new request: whatever was asked before is forgotten, and its pause with it.
    void forget();
    void endPause();
    void trackOpened(quint64 generation, std::unique_ptr<AudioTrack> track, const QString& reason,
                     const SongAdjust& adjust);
    void songEnded(quint64 generation);
    void fail(const QString& reason);

    AudioEngine& engine_;
    VoiceStage* voice_;
    Events events_;
    QString fileName_;  // of the newest request; empty after a stop
    bool paused_ = false;
    quint64 generation_ = 0;  // counts requests; only the newest one plays
    bool opening_ = false;    // the newest request's file is being opened
    // What other threads post to, so that their calls run on the window thread; those still
    // waiting are dropped with it.
    QObject receiver_;
    std::shared_ptr<Link> link_;
};
