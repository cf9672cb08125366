#pragma once

// The program's sound: the engine, the device it plays through (DeviceKeeper over the driver
// table's drivers) and the singer's voice added on the way (VoiceStage), wired to each other
// here. The soundfont is loaded on a thread of its
// own so that it does not delay the first window; the device opens when a song starts.

#include <QStringList>

#include <memory>
#include <thread>

class AudioEngine;
class DeviceKeeper;
class VoiceStage;

class AudioSystem {
public:
    // bufferFrames 0: what the driver table asks of each driver (benches ask others).
    explicit AudioSystem(int bufferFrames = 0);
    ~AudioSystem();

    AudioEngine& engine() { return *engine_; }
    const DeviceKeeper& output() const { return *output_; }
    VoiceStage& voice() { return *voice_; }

    // Loads the soundfont at the output's rate, in the background.
    void startInBackground();

    // The soundfonts for MIDI in the order they are tried: $LIROVANE_SOUNDFONT if set, then
    // the system's General MIDI ones that are there, so that a wrong choice still plays.
    static QStringList soundFontPaths();

private:
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<VoiceStage> voice_;
    std::unique_ptr<DeviceKeeper> output_;
    std::thread starter_;
};
