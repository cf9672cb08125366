#pragma once

// The engine's former sound-file path (SDL's resampler, the time stretch, the replay of what
// the stretch handed back) behind SampledSong's interface, until SampledSong itself is there.
// It still reads the file on the thread that reads it; its lock is only ever tried there.

#include "sound_client/song_adjust.h"

#include <QtGlobal>

#include <memory>

class AudioTrack;

class LegacySampledSong {
public:
    enum class Threading { Worker, Inline };

    LegacySampledSong(std::unique_ptr<AudioTrack> track, int outputRate, const SongAdjust& adjust,
                      Threading threading = Threading::Worker);
    ~LegacySampledSong();
    LegacySampledSong(const LegacySampledSong&) = delete;
    LegacySampledSong& operator=(const LegacySampledSong&) = delete;

    void start();
    void setAdjust(const SongAdjust& adjust);
    int read(float* out, int frames);
    qint64 songFramesHeard() const;
    bool finished() const;
    quint64 shortReads() const { return 0; }

private:
    struct State;
    std::unique_ptr<State> state_;
};
