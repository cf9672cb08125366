#include "voice/reverb.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

// The hall's comb delays, in milliseconds: spread over a ratio of about 1.6, so that their
// echoes seldom meet, and each made a prime number of samples, so that they never share a
// period. The right channel's are 2.3 % longer.
constexpr std::array<double, Reverb::combCount> combMs{28.1, 30.7, 33.1, 35.9,
                                                       38.3, 40.3, 42.9, 45.1};
// The diffusers keep their length whatever the size: they smear each echo into a cloud without
// being heard as echoes themselves.
constexpr std::array<double, Reverb::allPassCount> allPassMs{7.3, 5.1, 2.3, 0.9};
constexpr double allPassGain = 0.6;
constexpr double rightSpread = 1.023;

// Added to what enters the combs: it keeps every state above the subnormal numbers once the
// voice is silent, some 300 dB below full scale. Without it a tail decays into them within a
// minute, and silence cost twice what a voice does (bench/voice), more on some processors.
constexpr float antiDenormal = 1e-18f;

bool isPrime(int n) {
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// The first prime from length on that is longer than after.
int primeLength(double length, int after) {
    int n = std::max(int(std::lround(length)), after + 1);
    while (!isPrime(n)) ++n;
    return n;
}

}  // namespace

// The damping shortens the decay of the whole band and takes some of the tail's energy: as
// measured from the impulse response (T60 fitted from -5 to -35 dB), these give 0.50, 1.5 and
// 3.5 s, and a tail 15, 12 and 9 dB under the dry voice.
Reverb::Design Reverb::design(Echo echo) {
    switch (echo) {
        case Echo::Room:
            return {0.58, 0.55, 7000, 0.054};
        case Echo::Hall:
            return {1.75, 1.0, 5500, 0.15};
        case Echo::Cathedral:
            return {4.1, 1.45, 4500, 0.43};
        case Echo::None:
            break;
    }
    return {0, 0, 0, 0};
}

void Reverb::prepare(int rate, const Design& design, int maxFrames) {
    double energy = 0;  // of the combs' summed response to an impulse, undamped
    int longest = 0;
    for (int c = 0; c < 2; ++c) {
        Channel& channel = channels_[size_t(c)];
        const double spread = c == 0 ? 1.0 : rightSpread;
        int previous = 0;
        for (size_t i = 0; i < channel.combs.size(); ++i) {
            Comb& comb = channel.combs[i];
            // Each line longer than the one before, and the right's than the left's.
            const int after =
                c == 0 ? previous : std::max(previous, int(channels_[0].combs[i].line.size()));
            const int length = primeLength(combMs[i] * design.size * spread * rate / 1000.0, after);
            previous = length;
            longest = std::max(longest, length);
            comb.line.assign(size_t(length), 0.0f);
            comb.at = 0;
            comb.low = 0;
            // The loop loses 60 dB in decaySeconds: length / rate seconds a turn.
            const double feedback = std::pow(10.0, -3.0 * length / (rate * design.decaySeconds));
            comb.feedback = float(feedback);
            if (c == 0)
                energy += 1.0 / (1.0 - feedback * feedback);
        }
        for (size_t i = 0; i < channel.allPasses.size(); ++i) {
            AllPass& allPass = channel.allPasses[i];
            const int after = c == 0 ? 0 : int(channels_[0].allPasses[i].line.size());
            allPass.line.assign(size_t(primeLength(allPassMs[i] * spread * rate / 1000.0, after)),
                                0.0f);
            allPass.at = 0;
        }
    }
    sum_.assign(size_t(maxFrames), 0.0f);
    input_.assign(size_t(maxFrames), 0.0f);
    damping_ = float(std::exp(-2.0 * pi * design.dampingHz / rate));
    // The all-passes keep the energy: the tail carries the combs' sum, scaled to the design.
    outputGain_ = float(std::sqrt(design.wet / energy));
    ringOutFrames_ = int(std::ceil(2.0 * design.decaySeconds * rate)) + longest;
}

void Reverb::process(const float* in, float* stereo, int frames) {
    for (int i = 0; i < frames; ++i) input_[size_t(i)] = in[i] + antiDenormal;
    const float* x = input_.data();
    float* sum = sum_.data();
    const float pole = damping_;
    const float allPassG = float(allPassGain);
    for (int c = 0; c < 2; ++c) {
        Channel& channel = channels_[size_t(c)];
        std::fill(sum, sum + frames, 0.0f);
        for (Comb& comb : channel.combs) {
            float* line = comb.line.data();
            const int length = int(comb.line.size());
            const float feedback = comb.feedback;
            float low = comb.low;
            int at = comb.at;
            for (int i = 0; i < frames; ++i) {
                const float y = line[at];
                low = y + pole * (low - y);
                line[at] = x[i] + feedback * low;
                sum[i] += y;
                if (++at == length)
                    at = 0;
            }
            comb.low = low;
            comb.at = at;
        }
        for (AllPass& allPass : channel.allPasses) {
            float* line = allPass.line.data();
            const int length = int(allPass.line.size());
            int at = allPass.at;
            for (int i = 0; i < frames; ++i) {
                const float delayed = line[at];
                const float w = sum[i] + allPassG * delayed;
                sum[i] = delayed - allPassG * w;
                line[at] = w;
                if (++at == length)
                    at = 0;
            }
            allPass.at = at;
        }
        for (int i = 0; i < frames; ++i) stereo[2 * i + c] += outputGain_ * sum[i];
    }
}

void Reverb::clear() {
    for (Channel& channel : channels_) {
        for (Comb& comb : channel.combs) {
            std::fill(comb.line.begin(), comb.line.end(), 0.0f);
            comb.low = 0;
        }
        for (AllPass& allPass : channel.allPasses)
            std::fill(allPass.line.begin(), allPass.line.end(), 0.0f);
    }
}
