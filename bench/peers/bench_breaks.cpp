// Breaks in a steady tone as a listener hears them: the program's sound path and peer players
// play the same 440 Hz file into a null sink, and the sink's monitor is searched for every
// sample that does not follow from the two before it (a gap, a jump, a repeat).
//
//   bench_breaks tone FILE SECONDS     writes the tone: 48 kHz float stereo, nothing to resample
//   bench_breaks play FILE SECONDS     plays FILE through the program's engine and output
//   bench_breaks count SECONDS         reads the monitor (float32 stereo, 48 kHz) on stdin and,
//                                      once the tone is there, counts breaks for SECONDS
//
// run.sh puts them together with a private PipeWire and a bounded load.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/audio_track.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 48000;

int writeTone(const QString& path, int seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return 1;
    std::vector<float> frames(size_t(rate) * 2);
    for (int s = 0; s < seconds; ++s) {
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] =
                float(0.5 * std::sin(2 * M_PI * 440.0 * double(size_t(s) * rate + i / 2) / rate));
        sf_writef_float(file, frames.data(), rate);
    }
    sf_close(file);
    return 0;
}

int play(const QString& path, int seconds) {
    AudioSystem audio;
    audio.startInBackground();
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    audio.engine().play(std::move(track));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    audio.engine().stop();
    return 0;
}

// Breaks within 20 ms of each other are one; a silent stretch inside the tone is measured too.
int count(int seconds) {
    const double c = 2 * std::cos(2 * M_PI * 440.0 / rate);
    float before1 = 0, before2 = 0;
    long frame = 0, lastBreak = -100000, breaks = 0, silentRun = 0, worstSilence = 0;
    long start = -1;
    float chunk[2 * 256];
    for (;;) {
        const size_t got = std::fread(chunk, sizeof(float) * 2, 256, stdin);
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i, ++frame) {
            const float x = chunk[2 * i];
            if (start < 0) {
                // A second after the tone first sounds, once the player has settled.
                if (std::fabs(x) > 0.1f)
                    start = frame + rate;
            } else if (frame >= start) {
                if (frame - start >= long(seconds) * rate)
                    goto done;
                if (std::fabs(x - float(c * before1 - before2)) > 0.02f) {
                    if (frame - lastBreak > rate / 50)
                        ++breaks;
                    lastBreak = frame;
                }
                silentRun = std::fabs(x) < 1e-4f ? silentRun + 1 : 0;
                worstSilence = std::max(worstSilence, silentRun);
            }
            before2 = before1;
            before1 = x;
        }
    }
done:
    const double minutes = start < 0 ? 0 : double(std::max(0L, frame - start)) / rate / 60;
    if (minutes <= 0) {
        std::printf("no tone heard\n");
        return 1;
    }
    std::printf("%.1f breaks/min over %.1f s, longest silence %.1f ms\n", breaks / minutes,
                minutes * 60, worstSilence * 1000.0 / rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == u"tone" && args.size() == 4)
        return writeTone(args[2], args[3].toInt());
    if (mode == u"play" && args.size() == 4)
        return play(args[2], args[3].toInt());
    if (mode == u"count" && args.size() == 3)
        return count(args[2].toInt());
    std::fprintf(stderr,
                 "usage: bench_breaks tone FILE SECONDS | play FILE SECONDS | count SECONDS\n");
    return 2;
}
