#pragma once

// The echo on the singer's voice: a reverberator of parallel comb filters, each with a low-pass
// in its feedback (the air and the walls swallow the highs first), summed and diffused by
// all-pass filters in series. Mono in, stereo out: the right channel's delays are a little
// longer than the left's, so the two tails are alike in sound but not in their samples.
//
// Realtime: process() and clear() allocate nothing; prepare() allocates everything.

#include "sound_client/microphone.h"

#include <array>
#include <vector>

class Reverb {
public:
    struct Design {
        double decaySeconds;  // T60 below the damping: where the voice's energy lies
        double size;          // the comb delays as a multiple of the hall's
        double dampingHz;     // the corner of the feedback low-pass
        double wet;           // the tail's energy against the dry voice's, undamped
    };
    // The designs of Комната, Зал and Собор; nothing for Нет.
    static Design design(Echo echo);

    static constexpr int combCount = 8;
    static constexpr int allPassCount = 4;

    // Delay lines for the design at rate; process() then takes up to maxFrames at a time.
    void prepare(int rate, const Design& design, int maxFrames);
    // Adds the tail that in (mono, frames <= maxFrames samples) leaves to stereo, interleaved.
    void process(const float* in, float* stereo, int frames);
    // Silence: every delay line emptied.
    void clear();

    // How long a tail takes to fall 120 dB (below any float's hearing) once the input stops.
    int ringOutFrames() const { return ringOutFrames_; }

private:
    struct Comb {
        std::vector<float> line;
        int at = 0;
        float feedback = 0;
        float low = 0;  // the low-pass's state
    };
    struct AllPass {
        std::vector<float> line;
        int at = 0;
    };
    struct Channel {
        std::array<Comb, combCount> combs;
        std::array<AllPass, allPassCount> allPasses;
    };

    std::array<Channel, 2> channels_;
    std::vector<float> input_;  // the block in, with the guard against subnormals
    std::vector<float> sum_;    // one channel's combs, summed over a block
    float damping_ = 0;         // the low-pass's pole
    float outputGain_ = 0;
    int ringOutFrames_ = 0;
};
