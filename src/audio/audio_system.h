#pragma once

// The program's sound: the engine, and the device it plays through, brought up on a thread of
// their own so that neither the sound server nor the soundfont delays the first window.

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

    // Opens the output device and loads the soundfont, in the background.
    void startInBackground();

    // The soundfonts for MIDI in the order they are tried: $LIROVANE_SOUNDFONT if set, then
    // the system's General MIDI ones that are there, so that a wrong choice still plays.
    static QStringList soundFontPaths();

private:
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<AudioOutput> output_;
    std::thread starter_;
};
