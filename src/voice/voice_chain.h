#pragma once

// What the singer's voice goes through on the realtime thread before it joins the song: the
// microphone's gain (gliding to each new value), the echo, and a peak limiter that keeps the
// voice at or below -1 dBFS however loud the microphone and the gain. A howl guard watches what
// the microphone hears: a loud steady tone held for more than a second is the speakers heard
// again (feedback), and the guard lowers the gain by 12 dB until the gain is set anew.
//
// Threads: prepare() on any thread but the realtime one, while process() is not running; the
// setters, reset() and takeHowlCut() on any thread, wait-free; process() on the realtime thread
// alone, which allocates, locks and waits on nothing.

#include "sound_client/microphone.h"
#include "voice/reverb.h"

#include <array>
#include <atomic>
#include <vector>

class VoiceChain {
public:
    // -1 dBFS: what the voice may reach at most.
    static constexpr float ceiling = 0.891251f;
    // The limiter's gain comes back up with this time constant after a peak.
    static constexpr double releaseMs = 80.0;
    // A new gain is reached along a straight line over this time.
    static constexpr double gainGlideMs = 20.0;
    // Moving from one echo to another, the voice's way into the old echo closes over this
    // time (its tail rings out) while the way into the new one opens.
    static constexpr double echoFadeMs = 10.0;
    // The howl guard. A howl is a steady tone that grows as loud as the loop through the
    // speakers lets it: to full scale, or to where the limiter holds it. When the input's RMS
    // over every window of howlWindowMs stays at howlRms or above (-7 dBFS: a sine peaking at
    // two thirds of full scale) for more than howlMs, the gain is cut by howlCut, and again
    // each time the howl holds on that long, down to minimumHowlFactor. A voice's peaks come and
    // go, its level over such windows is lower, and it breathes.
    static constexpr double howlWindowMs = 20.0;
    static constexpr double howlRms = 0.45;
    static constexpr double howlMs = 1000.0;
    static constexpr float howlCut = 0.25f;  // -12 dB
    static constexpr float minimumHowlFactor = 1.0f / 64;

    VoiceChain();
    VoiceChain(const VoiceChain&) = delete;
    VoiceChain& operator=(const VoiceChain&) = delete;

    // Allocates everything, for every echo, at the output's rate. Before it, process() adds
    // nothing.
    void prepare(int rate);
    int rate() const { return rate_; }

    // Taken up at the next process(). The factor is MicGain::factor(), 0..2 (brought within);
    // a gain other than the one set before also undoes the howl guard's cut.
    void setGain(double factor);
    // The old echo's tail rings out beneath the new one.
    void setEcho(Echo echo);
    // Adds the processed voice (mic: mono, frames samples) to out (stereo, interleaved: 2 *
    // frames samples).
    void process(const float* mic, float* out, int frames);
    // Forgets the echo's tail, the limiter's state and what the howl guard heard so far (the
    // microphone restarted), at the next process(); a cut stays.
    void reset();
    // True once after each time the howl guard cut the gain.
    bool takeHowlCut();

private:
    // An echo's reverberator, and how far the voice's way into it is open.
    struct EchoStage {
        Reverb reverb;
        float send = 0;        // 0..1
        int silentFrames = 0;  // since the send closed: at ringOutFrames the tail is over
        bool ringing = false;  // the reverberator holds sound (or may): it must run
    };

    static constexpr int chunkFrames = 256;

    void takeControls();
    void clearState();
    void processChunk(const float* mic, float* out, int frames);
    void retarget(float goal);
    void followGain();
    void hearHowl(float sample);
    void limit(float* out, int frames);

    int rate_ = 0;

    std::atomic<float> gainTarget_{1.0f};
    std::atomic<unsigned> gainChanges_{0};
    std::atomic<int> echoAsked_{int(Echo::Room)};
    std::atomic<bool> resetAsked_{false};
    std::atomic<bool> howlCutTold_{false};

    // The realtime side's own state.
    unsigned gainChangesSeen_ = 0;
    float howlFactor_ = 1.0f;
    float gain_ = 1.0f;  // applied now
    float gainGoal_ = 1.0f;
    float gainStep_ = 0;
    int gainStepsLeft_ = 0;
    int glideFrames_ = 1;
    bool fresh_ = true;  // nothing heard since prepare() or reset(): the gain may jump
    Echo echoNow_ = Echo::Room;

    std::array<EchoStage, echoCount> stages_;  // stages_[0], for Нет, stays unprepared
    float sendStep_ = 1.0f;

    double howlEnergy_ = 0;
    int howlWindowFrames_ = 1;
    int howlWindowFill_ = 0;
    int howlRunFrames_ = 0;
    int howlLimitFrames_ = 0;

    // The limiter: its gain falls at once to what a sample needs (the ceiling over its peak)
    // and comes back up with releaseMs. It looks no sample ahead, which would delay the voice:
    // a peak's first samples are bent instead, which a voice's transients hide.
    float limiterGain_ = 1.0f;
    float releaseCoefficient_ = 0;

    std::vector<float> dry_;
    std::vector<float> send_;
    std::vector<float> voice_;  // stereo
};
