#pragma once

// The program's sound: the engine, and the device it plays through, brought up on a thread of
// their own so that neither the sound server nor the soundfont delays the first window.

#include <QString>

#include <memory>
#include <thread>

class AudioEngine;
class AudioOutput;

class AudioSystem {
public:
    AudioSystem();
    ~AudioSystem();

    AudioEngine& engine() { return *engine_; }

    // Opens the output device and loads the soundfont, in the background.
    void startInBackground();

    // The soundfont for MIDI: $LIROVANE_SOUNDFONT if set, else the system's General MIDI one.
    static QString soundFontPath();

private:
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<AudioOutput> output_;
    std::thread starter_;
};
