#pragma once

// The program's sound: the engine, and the device it plays through. The soundfont is loaded on a
// thread of its own so that it does not delay the first window; the device opens when a song
// starts (see AudioOutput).

#include <QStringList>

#include <memory>
#include <thread>

class AudioEngine;
class AudioOutput;

class AudioSystem {
public:
    AudioSystem();
    ~AudioSystem();

    AudioEngine& engine() { return *engine_; }
    const AudioOutput& output() const { return *output_; }

    // Loads the soundfont at the output's rate, in the background.
    void startInBackground();

    // The soundfonts for MIDI in the order they are tried: $LIROVANE_SOUNDFONT if set, then
    // the system's General MIDI ones that are there, so that a wrong choice still plays.
    static QStringList soundFontPaths();

private:
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<AudioOutput> output_;
    std::thread starter_;
};
