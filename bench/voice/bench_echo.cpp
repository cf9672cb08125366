// What the voice's chain costs the realtime thread: VoiceChain::process() at 48 kHz in blocks
// of 128 frames, as a share of one core (its thread's CPU time over the time the sound lasts),
// for each echo, and the time of a block's process() at the 99th percentile and at worst.
//
//   bench_echo [seconds]   (default 30: how long each measured stretch of sound lasts)
//
// Two inputs: a sung line at a normal level, and digital silence after a loud note. The
// silence is measured only after 90 s of it, when an echo's tail left to decay on its own would
// long have sunk into subnormal numbers, which cost many times more to compute than normal
// ones; the chain keeps its tails above them, so silence should cost what sound does.

#include "voice/voice_chain.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rate = 48000;
constexpr int block = 128;
constexpr double pi = 3.14159265358979323846;
constexpr double silenceBeforeSeconds = 90;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A sung line: a 180 Hz voice with vibrato and falling harmonics, in syllables, peaks near
// -6 dBFS, a little breath noise.
std::vector<float> sungLine(int frames) {
    std::vector<float> out(static_cast<size_t>(frames));
    double phase = 0;
    unsigned state = 1;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        phase += 2 * pi * 180 * (1 + 0.02 * std::sin(2 * pi * 5.5 * t)) / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase + h * h) / h;
        state = state * 1664525u + 1013904223u;
        v = 0.12 * v * std::fabs(std::sin(2 * pi * 2 * t)) +
            0.002 * ((state >> 8) / 16777216.0 - 0.5);
        out[size_t(i)] = float(v);
    }
    return out;
}

struct Figures {
    double percent = 0;
    double p99Microseconds = 0;  // of a block's process(), by the wall clock
    double worstMicroseconds = 0;
};

// Runs input through the chain block by block, looping over it for seconds; measured or not.
Figures feed(VoiceChain& chain, const std::vector<float>& input, double seconds, bool measure) {
    std::vector<float> out(size_t(block) * 2);
    const long long blocks = (long long)(seconds * rate / block);
    const size_t loop = input.size() / block * block;
    Figures figures;
    std::vector<double> times;
    times.reserve(size_t(measure ? blocks : 0));
    const double start = threadCpuSeconds();
    size_t at = 0;
    for (long long b = 0; b < blocks; ++b) {
        std::fill(out.begin(), out.end(), 0.0f);
        const Clock::time_point before = measure ? Clock::now() : Clock::time_point();
        chain.process(input.data() + at, out.data(), block);
        if (measure)
            times.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        at += block;
        if (at >= loop)
            at = 0;
    }
    figures.percent = (threadCpuSeconds() - start) / seconds * 100.0;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        figures.p99Microseconds = times[times.size() * 99 / 100];
        figures.worstMicroseconds = times.back();
    }
    return figures;
}

const char* nameOf(Echo echo) {
    switch (echo) {
        case Echo::None:
            return "Нет";
        case Echo::Room:
            return "Комната";
        case Echo::Hall:
            return "Зал";
        case Echo::Cathedral:
            return "Собор";
    }
    return "?";
}

// Letters, not bytes: the names are Cyrillic.
int lettersIn(const char* text) {
    int letters = 0;
    for (const char* c = text; *c; ++c) letters += (*c & 0xC0) != 0x80;
    return letters;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    const std::vector<float> line = sungLine(10 * rate);
    std::vector<float> note(static_cast<size_t>(rate));
    for (size_t i = 0; i < note.size(); ++i)
        note[i] = float(0.9 * std::sin(2 * pi * 440 * double(i) / rate));
    const std::vector<float> silence(size_t(rate), 0.0f);

    std::printf("VoiceChain::process, %d Hz, blocks of %d frames, %.0f s a figure\n", rate, block,
                seconds);
    std::printf("%-10s %-30s %s\n", "", "sung line", "silence after a loud note");
    std::printf("%-10s %9s %9s %9s   %9s %9s %9s\n", "echo", "% of core", "p99 us", "worst us",
                "% of core", "p99 us", "worst us");
    for (Echo echo : {Echo::None, Echo::Room, Echo::Hall, Echo::Cathedral}) {
        VoiceChain chain;
        chain.prepare(rate);
        chain.setEcho(echo);
        chain.setGain(1.0);
        feed(chain, line, 1, false);
        const Figures sung = feed(chain, line, seconds, true);

        feed(chain, note, 1, false);
        feed(chain, silence, silenceBeforeSeconds, false);
        const Figures quiet = feed(chain, silence, seconds, true);
        std::printf("%s%*s %9.3f %9.1f %9.1f   %9.3f %9.1f %9.1f\n", nameOf(echo),
                    10 - lettersIn(nameOf(echo)), "", sung.percent, sung.p99Microseconds,
                    sung.worstMicroseconds, quiet.percent, quiet.p99Microseconds,
                    quiet.worstMicroseconds);
    }
    return 0;
}
