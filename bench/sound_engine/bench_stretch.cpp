// What the key and tempo stretch costs: CPU as a share of one core for a 44.1 kHz stereo song.
//
//   bench_stretch [seconds]
//
// First SoundTouch alone, as fast as it goes, at a few settings; then the whole path as the
// device drives it: a reader taking 512 frames every 11.6 ms from a StretchedSource at +2
// semitones, the process's CPU time over the wall time, and how often the ring ran dry.

#include "sound_engine/time_stretch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int block = 512;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Something like a song: a chord, a sung line with vibrato and its harmonics, a little noise.
std::vector<float> song(int frames) {
    std::vector<float> out(size_t(frames) * 2);
    quint32 state = 1;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        phase += 2 * M_PI * 220 * (1 + 0.02 * std::sin(2 * M_PI * 5 * t)) / rate;
        double v = 0.08 * (std::sin(2 * M_PI * 130.81 * t) + std::sin(2 * M_PI * 196.0 * t) +
                           std::sin(2 * M_PI * 261.63 * t));
        for (int h = 1; h <= 8; ++h) v += 0.15 / h * std::sin(h * phase);
        state = state * 1664525u + 1013904223u;
        v += 0.02 * ((state >> 8) / 16777216.0 - 0.5);
        out[2 * size_t(i)] = float(v);
        out[2 * size_t(i) + 1] = float(0.9 * v);
    }
    return out;
}

void alone(const std::vector<float>& samples, int semitones, int tempo) {
    TimeStretch stretch(rate);
    stretch.setPitchSemitones(semitones);
    stretch.setTempoPercent(tempo);
    std::vector<float> out(size_t(block) * 4);
    const int frames = int(samples.size() / 2);
    const double start = cpuSeconds();
    for (int at = 0; at < frames; at += block) {
        stretch.put(samples.data() + 2 * size_t(at), std::min(block, frames - at));
        while (stretch.receive(out.data(), block * 2) > 0) {
        }
    }
    const double used = cpuSeconds() - start;
    std::printf("SoundTouch alone, %+3d semitones, %3d %%: %5.2f %% of a core\n", semitones, tempo,
                100 * used / (double(frames) / rate));
}

void asTheDeviceDrives(const std::vector<float>& samples, double seconds) {
    qint64 at = 0;
    const qint64 frames = qint64(samples.size() / 2);
    StretchedSource stretched(
        rate,
        [&](float* out, int count) {
            for (int i = 0; i < count; ++i, ++at) {
                out[2 * i] = samples[2 * size_t(at % frames)];
                out[2 * i + 1] = samples[2 * size_t(at % frames) + 1];
            }
            return count;
        },
        2, 100);
    std::vector<float> out(size_t(block) * 2);
    const auto period = std::chrono::microseconds(1000000LL * block / rate);
    const int callbacks = int(seconds * rate / block);
    int short_ = 0;
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    stretched.start();
    auto next = wallStart;
    for (int i = 0; i < callbacks; ++i) {
        next += period;
        std::this_thread::sleep_until(next);
        if (stretched.read(out.data(), block) < block)
            ++short_;
    }
    stretched.stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf(
        "StretchedSource at +2 semitones, driven like a device for %.1f s: %5.2f %% of a "
        "core (worker and reader), %d of %d reads short\n",
        wall, 100 * (cpuSeconds() - cpuStart) / wall, short_, callbacks);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const std::vector<float> samples = song(int(seconds * rate));
    alone(samples, 2, 100);
    alone(samples, -12, 100);
    alone(samples, 12, 150);
    alone(samples, -5, 50);
    asTheDeviceDrives(samples, seconds);
    return 0;
}
