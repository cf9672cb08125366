// The singer's voice through the program, for bench/microphone/run.sh:
//   bench_microphone clicks FILE SECONDS          a mono WAV of short clicks, four a second
//   bench_microphone tone FILE SECONDS            a mono WAV of a steady 440 Hz tone, as
//                                                 bench_breaks counts breaks in
//   bench_microphone hear SECONDS [ECHO]          the program's sound hearing the microphone
//                                                 (echo 0..3, none by default) for SECONDS,
//                                                 then what the voice stage dropped and
//                                                 the buffers it found short of voice
//   bench_microphone delays FILE                  a two-channel recording (left: the microphone,
//                                                 right: the speakers) -> each click's delay,
//                                                 median, 99th percentile and worst, in ms

#include "sound_client/microphone.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/device_keeper.h"
#include "sound_engine/voice_stage.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int rate = 48000;

int writeMono(const char* path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return 0;
}

int clicks(const char* path, double seconds) {
    std::vector<float> samples(std::size_t(seconds * rate), 0.0f);
    // A click every 250 ms: 1 ms of a loud 3 kHz burst, sharp enough to time to a sample.
    for (std::size_t at = rate / 4; at + rate / 1000 < samples.size(); at += rate / 4)
        for (int i = 0; i < rate / 1000; ++i)
            samples[at + std::size_t(i)] = 0.8f * float(std::sin(2 * M_PI * 3000.0 * i / rate));
    return writeMono(path, samples);
}

int tone(const char* path, double seconds) {
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / rate));
    return writeMono(path, samples);
}

int hear(double seconds, int echo) {
    AudioSystem system;
    VoiceStage& voice = system.voice();
    std::fprintf(stderr, "hearing the microphone for %.0f s\n", seconds);
    MicrophoneSettings settings;
    settings.hearSelf = true;
    settings.echo = Echo(std::clamp(echo, 0, echoCount - 1));
    voice.setMicrophone(settings);
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    std::printf(
        "output %s at %d frames; voice samples dropped: %llu, buffers short of voice: "
        "%llu\n",
        qPrintable(system.output().driver()), system.output().bufferFrames(),
        static_cast<unsigned long long>(voice.droppedVoice()),
        static_cast<unsigned long long>(voice.shortVoice()));
    return 0;
}

// The starts of the clicks in one channel: where the level first passes a tenth of full scale
// after 100 ms of quiet.
std::vector<double> onsets(const std::vector<float>& frames, int channel, int channels) {
    std::vector<double> found;
    std::size_t quietSince = 0;
    const std::size_t count = frames.size() / std::size_t(channels);
    for (std::size_t i = 0; i < count; ++i) {
        const float value = std::fabs(frames[i * std::size_t(channels) + std::size_t(channel)]);
        if (value > 0.1f) {
            if (i - quietSince > std::size_t(rate / 10))
                found.push_back(double(i) * 1000.0 / rate);
            quietSince = i;
        }
    }
    return found;
}

int delays(const char* path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file || info.channels < 2) {
        std::fprintf(stderr, "cannot read two channels from %s\n", path);
        return 1;
    }
    std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    const std::vector<double> in = onsets(frames, 0, info.channels);
    const std::vector<double> out = onsets(frames, 1, info.channels);
    std::vector<double> found;
    std::size_t j = 0;
    for (double at : in) {
        while (j < out.size() && out[j] < at - 0.5) ++j;
        if (j < out.size() && out[j] - at < 100.0)
            found.push_back(out[j] - at);
    }
    if (found.empty()) {
        std::printf("clicks in %zu, out %zu: none heard\n", in.size(), out.size());
        return 1;
    }
    std::sort(found.begin(), found.end());
    const auto at = [&](double share) {
        return found[std::min(found.size() - 1, std::size_t(share * double(found.size())))];
    };
    std::printf("clicks %zu of %zu heard: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                found.size(), in.size(), at(0.5), at(0.99), found.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"clicks" && argc == 4)
        return clicks(argv[2], std::atof(argv[3]));
    if (mode == u"tone" && argc == 4)
        return tone(argv[2], std::atof(argv[3]));
    if (mode == u"hear" && argc >= 3)
        return hear(std::atof(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);
    if (mode == u"delays" && argc == 3)
        return delays(argv[2]);
    std::fprintf(stderr,
                 "usage: bench_microphone clicks FILE SECONDS | tone FILE SECONDS | hear SECONDS "
                 "[ECHO] | delays FILE\n");
    return 2;
}
