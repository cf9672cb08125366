#pragma once

// The key and tempo of a sound file, changed while it plays: SoundTouch over stereo float
// frames at the output rate.
//
// TimeStretch is the bare processor, for one thread. StretchedSource runs it on a worker thread
// of its own, because the device callback must never wait for SoundTouch: the worker pulls the
// song's frames, stretches them (or, at the original key and tempo, passes them as they are)
// and keeps a lock-free ring filled a little ahead of the callback, which only copies from it.

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

class TimeStretch {
public:
    // Settings chosen for songs, measured at 44.1 kHz on three chords shifted by -12..+12
    // semitones and stretched to 50..150 %: 50 ms sequences, a 30 ms seek window and a 20 ms
    // overlap keep what sounds off the chord's notes 36 dB down on average (22 dB at worst),
    // against 23 dB (14 dB) with SoundTouch's automatic settings and 19 dB with 40/15/8 ms,
    // and the first frames come out after 81 ms of input instead of 97 ms; 60 ms sequences gain
    // nothing and repeat a beat farther apart at slow tempi. The 64-tap anti-alias filter keeps
    // what a raised key folds back under 18 kHz 59 dB down at +12 and passes 10 kHz whole; with
    // 32 taps that is -37 dB and 10 kHz loses 1.4 dB. Both cost the same time.
    static constexpr int sequenceMs = 50;
    static constexpr int seekWindowMs = 30;
    static constexpr int overlapMs = 20;
    static constexpr int antiAliasTaps = 64;

    explicit TimeStretch(int sampleRate);
    ~TimeStretch();
    TimeStretch(const TimeStretch&) = delete;
    TimeStretch& operator=(const TimeStretch&) = delete;

    int sampleRate() const { return sampleRate_; }
    // Brought within SongAdjust's bounds; they apply to what comes out next, without a break.
    void setPitchSemitones(int semitones);
    void setTempoPercent(int percent);
    int pitchSemitones() const { return semitones_; }
    int tempoPercent() const { return tempoPercent_; }
    bool isOriginal() const { return semitones_ == 0 && tempoPercent_ == 100; }

    void put(const float* in, int frames);
    // Up to frames stretched frames. With sourceEnds, each frame's place in the input: how many
    // input frames lie behind it once it is heard (rising; the last one after flush() is every
    // frame put).
    int receive(float* out, int frames, double* sourceEnds = nullptr);
    // Frames ready for receive().
    int available() const;
    // The end of the input: lets the frames still held inside out, so that what comes out is
    // exactly as long as the tempo makes what went in.
    void flush();
    // Input frames put whose sound has not come out yet.
    int latencyFrames() const;
    // The place in the input of the last frame received (its sourceEnds).
    double position() const { return position_; }
    // Drops everything held, for a new stream; the settings stay.
    void clear();

private:
    void updateLead();

    std::unique_ptr<soundtouch::SoundTouch> touch_;
    int sampleRate_;
    int semitones_ = 0;
    int tempoPercent_ = 100;
    // The content of the output runs ahead of (or behind) input frame tempo × output frame by
    // an amount that depends on the effective tempo inside SoundTouch; it is eased in, so the
    // place given to each frame never jumps.
    double leadTarget_ = 0;
    double leadApplied_ = 0;
    double framesIn_ = 0;
    double position_ = 0;  // the place of the last frame received
    int tailFrames_ = 0;   // after flush(): frames still to come, and their share of the input
    double tailStep_ = 0;
};

class StretchedSource {
public:
    // Gives up to frames stereo frames of the song at the output rate; 0 at its end.
    using Source = std::function<int(float* out, int frames)>;
    // Worker: SoundTouch runs on a thread of its own (for the device). Inline: on the thread
    // that reads, so that what comes out never depends on timing (rendering with no device).
    enum class Threading { Worker, Inline };

    // The ring never holds more than ringMs of output and is filled again once it holds less
    // than nine tenths of that: a change is heard after what the ring holds, within
    // ringMs + fadeMs / 2 plus the device's buffer.
    static constexpr int ringMs = 100;
    // The worker looks at the ring at least this often.
    static constexpr int wakeMs = 10;
    // Fades, so nothing clicks: the first frames fade from the song as it is into the
    // stretched one (the engine played it directly until then), handBack() fades back the same
    // way, and a change of key or tempo fades from the old settings into a fresh SoundTouch at
    // the new ones, or into the song as it is when they are the original again. (SoundTouch
    // changed on the fly jumps by up to the whole wave, measured, and keeps up to 60 ms of the
    // old key.)
    static constexpr int fadeMs = 10;
    // What start() fills before the worker takes over: several of the device's cycles.
    static constexpr int primeMs = 20;

    // At the original key and tempo the song's frames pass through untouched, SoundTouch
    // left out, until a change.
    StretchedSource(int sampleRate, Source source, int semitones, int tempoPercent,
                    Threading threading = Threading::Worker, int ringMs = StretchedSource::ringMs);
    ~StretchedSource();  // stops
    StretchedSource(const StretchedSource&) = delete;
    StretchedSource& operator=(const StretchedSource&) = delete;

    // Fills the first primeMs of the ring on the calling thread (calling the source there), so
    // the first read() has sound, then starts the worker, which fills the rest: a press waits
    // for the beginning of the song, not for the whole ring (with no worker, all of it). The source is only ever called from one thread at a time:
    // here, then on the worker until stop() returns.
    void start();
    // Ends and joins the worker; the frames in the ring can still be read. Never call it while
    // holding a lock that the source takes.
    void stop();

    // From any thread, the device callback too (they never wait). A change after the source
    // has ended is not applied: the song has less than a fraction of a second left.
    void setPitchSemitones(int semitones);
    void setTempoPercent(int percent);
    // Both at once: one change, one fade.
    void setSettings(int semitones, int tempoPercent);
    int pitchSemitones() const { return unpackSemitones(settings_.load()); }
    int tempoPercent() const { return unpackTempo(settings_.load()); }

    // For the device callback: up to frames frames; never waits. Fewer than asked means the
    // worker fell behind (or the song ended): the caller pads the rest with silence, and the
    // song's clock, which follows sourceFramesHeard(), holds still meanwhile.
    int read(float* out, int frames);
    // How many frames of the source the output read so far carries: the song's time for the
    // clock. Frames still inside SoundTouch or in the ring are not counted.
    qint64 sourceFramesHeard() const;
    // The source has ended and every frame of it has been read.
    bool finished() const;

    // For leaving the stretch (the key and tempo are original again): stops, and returns the
    // source frames pulled but not yet heard, the first of them source frame
    // sourceFramesHeard() (which stays), their first fadeMs faded in from the stretched frames
    // that would have come next. Played before the source goes on, they make the switch
    // without a skip, a repeat or a click. What was left in the ring is dropped.
    std::vector<float> handBack();

private:
    // What makes the output at one setting: a SoundTouch and the source frame its input began
    // at, or (no SoundTouch, the original settings) the source frames from the history, base
    // being the next of them.
    struct Stage {
        std::unique_ptr<TimeStretch> stretch;
        qint64 base = 0;
        bool settling = false;  // its output is dropped up to where the sound stands
        bool active = false;
    };

    // Key and tempo in one word, so that the worker never takes one without the other.
    static int pack(int semitones, int tempoPercent) {
        return (semitones + 128) << 16 | (tempoPercent & 0xFFFF);
    }
    static int unpackSemitones(int packed) { return (packed >> 16) - 128; }
    static int unpackTempo(int packed) { return packed & 0xFFFF; }

    void run();
    void fill(int upTo = -1);  // upTo: the frames to hold at most, -1: the ring's share
    bool pull();
    Stage makeStage(int semitones, int tempoPercent) const;
    void beginChange();
    int available(const Stage& stage) const;
    // Up to frames frames of the stage, and each one's place in the source.
    int receive(Stage& stage, float* out, int frames, double* ends);
    double position(const Stage& stage) const;
    int readSome(float* out, int frames);
    void writeRing(const float* frames, const double* ends, int count);
    const float* historyFrame(qint64 frame) const;

    const int sampleRate_;
    Source source_;
    const Threading threading_;
    std::atomic<int> settings_;
    std::atomic<bool> settingsChanged_{false};

    // The ring: written by the producer (start(), then the worker), read by the consumer.
    const int capacity_;
    const int aheadFrames_;
    std::vector<float> ring_;
    std::vector<double> ringEnds_;  // each frame's place in the source (TimeStretch::receive)
    std::atomic<quint64> written_{0};
    std::atomic<quint64> read_{0};
    std::atomic<double> heard_{0};
    std::atomic<bool> producerDone_{false};

    // The producer's own state.
    Stage current_;
    Stage next_;  // active during a change: the new settings, faded in over fadeFrames_
    int fadedIn_ = 0;
    std::vector<float> history_;  // the last second of source frames
    qint64 pulled_ = 0;
    qint64 outputFrames_ = 0;
    double lastEnd_ = 0;  // the place of the last frame written
    bool sourceEnded_ = false;
    bool flushed_ = false;
    const int fadeFrames_;
    std::vector<float> scratch_;
    std::vector<float> scratchNext_;
    std::vector<double> ends_;
    std::vector<double> endsNext_;

    std::thread worker_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
};
