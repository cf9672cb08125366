#pragma once

// The sound module's side of the main window's player: the Player over an engine, behind the
// interface the program sees (sound_client/module_interface.h).

#include "sound_engine/player.h"
#include "sound_client/module_interface.h"

class AudioEngine;

class PlayerBackend : public SoundBackend {
public:
    explicit PlayerBackend(AudioEngine& engine);

    void setEvents(Events events) override;
    void play(const QString& path, const SongAdjust& adjust) override;
    void stop() override;
    void expectPress() override;
    void setFileName(const QString& fileName) override;
    void setEnabled(bool enabled) override;
    void setPaused(bool paused) override;
    bool isPaused() const override;
    void setAdjust(const SongAdjust& adjust) override;
    SongAdjust adjust() const override;
    void setMelodyChannel(int channel) override;
    void setVolume(int percent) override;
    int volume() const override;
    bool isPlaying() const override;
    SoundPosition position() const override;
    bool isMidiFile(const QString& path) const override;

private:
    AudioEngine& engine_;
    Player player_;
    Events events_;
};

// The sound over an engine that its owner renders or plays: what tests and benchmarks hand the
// program in place of the loaded module. The engine must outlive it.
class EngineModule : public SoundModule {
public:
    explicit EngineModule(AudioEngine& engine) : engine_(engine) {}
    void startInBackground() override {}
    std::unique_ptr<SoundBackend> createBackend() override;

private:
    AudioEngine& engine_;
};
