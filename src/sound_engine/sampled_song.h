#pragma once

// A sound file decoded ahead of the output. A worker reads the file, resamples it to the
// output rate, shifts its key and tempo where they are not the original (time_stretch.h), and
// keeps a ring filled; the realtime thread only copies out of the ring, so it never reads a
// file, waits or allocates for a sound file.
//
// Made, started, changed and destroyed off the realtime thread; read() and the position are
// the realtime side. With Threading::Inline there is no worker: read() decodes on the calling
// thread, so that what comes out never depends on timing (rendering with no device: tests,
// benchmarks).

#include "sound_client/song_adjust.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class AudioTrack;

class SampledSong {
public:
    enum class Threading { Worker, Inline };

    // What the ring holds at most, which is also how long a change of key or tempo waits
    // before it is heard. Measured with 128-frame reads at 48 kHz from an MP3 beside 15 and 30
    // spinning processes on 15 cores (bench_stretch load, three minutes each way at the
    // original key and at +2 and 90 %): 50 ms ran dry 12 times (breaks up to 8 ms), 100 ms
    // never. The worker costs 0.8 % of a core at the original key, 2.6 % shifted.
    static constexpr int ringMs = 100;

    // track: a Sampled track, opened (null plays as an empty song). Decodes nothing yet.
    SampledSong(std::unique_ptr<AudioTrack> track, int outputRate, const SongAdjust& adjust,
                Threading threading = Threading::Worker, int ringMs = SampledSong::ringMs);
    // A song already at the output rate: up to frames stereo frames a call, 0 at its end,
    // called on the worker (for tests and benchmarks: a source that is slow or stalls).
    using Source = std::function<int(float* out, int frames)>;
    SampledSong(Source source, int outputRate, const SongAdjust& adjust,
                Threading threading = Threading::Worker, int ringMs = SampledSong::ringMs);
    ~SampledSong();  // stops and joins the worker
    SampledSong(const SampledSong&) = delete;
    SampledSong& operator=(const SampledSong&) = delete;

    // Decodes the first blocks on the calling thread, so that the first read() has sound,
    // then starts the worker.
    void start();

    // Any thread but the realtime one; heard after what the ring holds, without a break.
    void setAdjust(const SongAdjust& adjust);

    // The realtime side: up to frames stereo frames (interleaved), never waiting. Fewer than
    // asked: the worker fell behind, or the song ended; the caller pads with silence, and the
    // song's time holds meanwhile.
    int read(float* out, int frames);
    // The frames of the song (at the output rate, before any change of tempo) that what was
    // read so far carries: the song's time for the karaoke clock.
    qint64 songFramesHeard() const;
    // Every frame of the song has been read.
    bool finished() const;

    // Times the realtime side found the ring short before the song's end (an underrun).
    quint64 shortReads() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
