#pragma once

// The sound over an engine that its owner renders or plays: what tests and benchmarks hand the
// program in place of the loaded module. The engine must outlive it.

#include "sound_client/module_interface.h"

class AudioEngine;

class EngineModule : public SoundModule {
public:
    explicit EngineModule(AudioEngine& engine) : engine_(engine) {}
    void startInBackground() override {}
    std::unique_ptr<ModulePlayer> createPlayer() override;

private:
    AudioEngine& engine_;
};
