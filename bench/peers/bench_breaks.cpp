// Breaks in a steady tone as a listener hears them: the program's sound path and peer players
// play the same 440 Hz file into a null sink, and the sink's monitor is searched for every
// sample that does not follow from the two before it (a gap, a jump, a repeat).
//
//   bench_breaks tone FILE SECONDS     writes the tone: 48 kHz float stereo, nothing to resample
//   bench_breaks mp3 FILE SECONDS      the same tone as an MP3 at 44.1 kHz (resampled on play)
//   bench_breaks drone FILE SECONDS [events]
//                                      a MIDI organ chord held for SECONDS, with `events`
//                                      controller events (modulation and pitch bend) of
//                                      another channel over it: a file of a million events
//   bench_breaks play FILE SECONDS [frames] [semitones] [tempo %]
//                                      plays FILE through the program's engine and output, the
//                                      output's buffer `frames` (0: the driver table's)
//   bench_breaks count SECONDS         reads the monitor (float32 stereo, 48 kHz) on stdin and,
//                                      once the tone is there, counts breaks for SECONDS
//   bench_breaks gaps SECONDS          the same for any held sound: every silent stretch of
//                                      1 ms or more inside it counts (a cycle the stream missed
//                                      is silence at the sink)
//
// run.sh (peers) and kinds.sh (each kind of song) put them together with a private PipeWire
// and a bounded load.

#include "sound_bench.h"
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

void appendNumber(QByteArray& bytes, quint32 value) {
    char groups[5];
    int n = 0;
    do {
        groups[n++] = char(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n-- > 0) bytes.append(char(groups[n] | (n ? 0x80 : 0)));
}

// Format 0 at 480 ticks a quarter and the default 120 beats a minute: 960 ticks a second.
int writeDrone(const QString& path, int seconds, int events) {
    QByteArray track;
    const auto event = [&track](quint32 delta, std::initializer_list<int> bytes) {
        appendNumber(track, delta);
        for (int b : bytes) track.append(char(b));
    };
    event(0, {0xC0, 19});  // church organ: it holds as long as the key
    event(0, {0xC1, 0});
    for (int key : {57, 64, 69}) event(0, {0x90, key, 90});
    const quint32 totalTicks = quint32(seconds) * 960;
    const int pairs = events / 2;
    quint32 at = 0;
    for (int i = 0; i < pairs; ++i) {
        const quint32 when = quint32(qint64(totalTicks) * i / std::max(pairs, 1));
        // Controller data, as in the large files of real songs: modulation and pitch bend of a
        // channel that plays nothing, so that what is measured is the sequencer, not voices.
        event(when - at, {0xB1, 1, i % 128});
        event(0, {0xE1, 0, 64 + i % 8});
        at = when;
    }
    event(totalTicks - at, {0x80, 57, 0});
    event(0, {0x80, 64, 0});
    event(0, {0x80, 69, 0});
    event(0, {0xFF, 0x2F, 0x00});
    QByteArray bytes("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
    bytes.append("MTrk");
    for (int shift : {24, 16, 8, 0}) bytes.append(char((quint32(track.size()) >> shift) & 0xFF));
    bytes.append(track);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
}

int play(const QString& path, int seconds, int frames, const SongAdjust& adjust) {
    AudioSystem audio(frames);
    audio.startInBackground();
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The soundfont first, so that a MIDI song plays from the press.
    while (audio.engine().sampleRate() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    audio.engine().play(std::move(track), adjust);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    audio.engine().stop();
    return 0;
}

// Silent stretches of 1 ms or more inside a held sound, and the longest of them.
int gaps(int seconds) {
    long frame = 0, start = -1, silentRun = 0, gapCount = 0, worst = 0;
    float chunk[2 * 256];
    for (;;) {
        const size_t got = std::fread(chunk, sizeof(float) * 2, 256, stdin);
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i, ++frame) {
            const float x = std::max(std::fabs(chunk[2 * i]), std::fabs(chunk[2 * i + 1]));
            if (start < 0) {
                if (x > 0.01f)
                    start = frame + rate;
                continue;
            }
            if (frame < start)
                continue;
            if (frame - start >= long(seconds) * rate)
                goto done;
            if (x < 1e-5f) {
                if (++silentRun == rate / 1000)
                    ++gapCount;
                worst = std::max(worst, silentRun);
            } else {
                silentRun = 0;
            }
        }
    }
done:
    const double minutes = start < 0 ? 0 : double(std::max(0L, frame - start)) / rate / 60;
    if (minutes <= 0) {
        std::printf("no sound heard\n");
        return 1;
    }
    std::printf("%.1f gaps/min over %.1f s, longest %.1f ms\n", gapCount / minutes, minutes * 60,
                worst * 1000.0 / rate);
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
        return SoundBench::writeTone(args[2], args[3].toInt()) ? 0 : 1;
    if (mode == u"mp3" && args.size() == 4)
        return SoundBench::writeTone(args[2], args[3].toInt(), 44100,
                                     SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)
                   ? 0
                   : 1;
    if (mode == u"drone" && args.size() >= 4)
        return writeDrone(args[2], args[3].toInt(), args.value(4).toInt());
    if (mode == u"play" && args.size() >= 4)
        return play(
            args[2], args[3].toInt(), args.value(4).toInt(),
            SongAdjust(args.value(5).toInt(), args.value(6, QStringLiteral("100")).toInt()));
    if (mode == u"count" && args.size() == 3)
        return count(args[2].toInt());
    if (mode == u"gaps" && args.size() == 3)
        return gaps(args[2].toInt());
    std::fprintf(stderr, "usage: see the head of bench_breaks.cpp\n");
    return 2;
}
