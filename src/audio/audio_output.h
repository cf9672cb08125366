#pragma once

// The sound card, through SDL: one stereo float stream opened once for the whole run, whose
// callback asks the engine for samples.

#include <QString>

class AudioEngine;

class AudioOutput {
public:
    explicit AudioOutput(AudioEngine& engine);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device; false (with *error) when there is none.
    bool open(QString* error, int bufferFrames = 256);
    int sampleRate() const { return sampleRate_; }
    int bufferFrames() const { return bufferFrames_; }

private:
    static void callback(void* self, unsigned char* stream, int bytes);

    AudioEngine& engine_;
    unsigned device_ = 0;
    int sampleRate_ = 0;
    int bufferFrames_ = 0;
    bool sdlStarted_ = false;
};
