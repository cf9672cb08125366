/*
 * Renders an engine into interleaved stereo, measures the result, and writes small MIDI and WAV
 * files to play. Left and right samples alternate, so a frame's index is half that of its samples.
 * toneLevel() and pitch() mix the sides to mono under a window and then measure one frequency at a
 * time, without a full transform. The MIDI helpers nest: events go into midiTrack(), and
 * midiHeader() goes before the tracks.
 */
#include "support/sound_fixtures.h"

#include "sound_engine/audio_engine.h"
#include "sound_client/sound_player.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace TestAudio {

QString soundFont() {
    return QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
}

std::vector<float> render(AudioEngine& engine, int frames) {
    std::vector<float> samples(size_t(frames) * 2);
    // The engine is asked for at most 256 frames at a time: 600 frames come as 256, 256 and 88.
    for (int done = 0; done < frames;) {
        const int block = std::min(256, frames - done);
        engine.render(samples.data() + size_t(done) * 2, block);
        done += block;
    }
    return samples;
}

int firstSound(const std::vector<float>& samples, float threshold) {
    // Either side may cross the threshold: sample 7 is the right side of frame 3.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return int(i / 2);
    return -1;
}

float peak(const std::vector<float>& samples) {
    float p = 0;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
}

namespace {

// The magnitude of one frequency in mono samples (Goertzel's recurrence).
double magnitudeAt(const std::vector<double>& mono, double frequency) {
    const double c = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    for (const double sample : mono) {
        const double s0 = sample + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can bring the sum slightly below zero, where sqrt would give NaN.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// Both sides mixed, under a Hann window, so that a loud tone does not leak far.
std::vector<double> windowedMono(const std::vector<float>& samples) {
    const size_t n = samples.size() / 2;
    std::vector<double> mono(n);
    for (size_t i = 0; i < n; ++i) {
        // A single frame makes this 0 / 0, but both callers return 0 for so short an input before
        // using the result.
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        mono[i] = window * 0.5 * (double(samples[2 * i]) + double(samples[2 * i + 1]));
    }
    return mono;
}

}  // namespace

// With n samples the window's sum is n / 2, so the magnitude is a * n / 4, and 4 / n brings back
// a. The sides are averaged, so a tone on one side only reads as half its amplitude.
double toneLevel(const std::vector<float>& samples, double frequency) {
    const std::vector<double> mixed = windowedMono(samples);
    // A Hann window's sum is half the samples; a sine of amplitude a gives a * sum / 2.
    return mixed.size() < 2 ? 0 : 4 * magnitudeAt(mixed, frequency) / double(mixed.size());
}

double pitch(const std::vector<float>& samples, double low, double high) {
    const std::vector<double> mixed = windowedMono(samples);
    if (mixed.size() < 64 || peak(samples) < 1e-4f)
        return 0;
    // A bin apart: the window's peak is four bins wide, so none falls between two looks.
    const double step = double(rate) / double(mixed.size());
    // The step is 1 Hz for 44100 frames and 10 Hz for 4410. high must not be below low, or the
    // spectrum stays empty and there is no strongest value to read.
    std::vector<double> spectrum;
    for (double f = low; f <= high; f += step) spectrum.push_back(magnitudeAt(mixed, f));
    const double strongest = *std::max_element(spectrum.begin(), spectrum.end());
    size_t at = 0;
    // The first peak of at least 0.3 of the strongest wins: with 0.4 at 220 Hz and 1.0 at 440 Hz
    // the answer is near 220. The two ends of the range lack a neighbour and are not tried; if no
    // peak is found, at stays 0 and the fine search goes around low.
    for (size_t i = 1; i + 1 < spectrum.size(); ++i) {
        if (spectrum[i] >= 0.3 * strongest && spectrum[i] >= spectrum[i - 1] &&
            spectrum[i] >= spectrum[i + 1]) {
            at = i;
            break;
        }
    }
    // Then finely around that peak.
    const double coarse = low + double(at) * step;
    double best = coarse, bestMagnitude = 0;
    // One coarse step to each side is searched, since the true top may lie between two coarse
    // looks.
    for (double f = coarse - step; f <= coarse + step; f += 0.1) {
        const double magnitude = magnitudeAt(mixed, f);
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = f;
        }
    }
    return best;
}

std::vector<float> frames(const std::vector<float>& samples, int first, int count) {
    // Both ends are held within the samples, so a range that runs past them comes back shorter or
    // empty. Any negative count means to the end.
    const size_t begin = std::min(samples.size(), size_t(first) * 2);
    const size_t end =
        count < 0 ? samples.size() : std::min(samples.size(), begin + size_t(count) * 2);
    return std::vector<float>(samples.begin() + qsizetype(begin), samples.begin() + qsizetype(end));
}

QByteArray midiEvent(int delta, std::initializer_list<int> bytes) {
    // The delta as a variable-length number, seven bits a byte, the high bit on all but the last.
    QByteArray event(1, char(delta & 0x7F));
    // For 768 the low seven bits are 0 and the rest is 6, which gives 0x86 0x00, the same bytes
    // that noteEvents() spells out.
    for (delta >>= 7; delta > 0; delta >>= 7) event.prepend(char(0x80 | (delta & 0x7F)));
    for (int byte : bytes) event += char(byte);
    return event;
}

QByteArray midiHeader(int format, int tracks, int division) {
    // The length is passed because the literal holds zero bytes. The chunk's own size is 6: three
    // 16-bit numbers, high byte first, so a division of 96 becomes 0x00 0x60.
    QByteArray header("MThd\0\0\0\x06", 8);
    for (int value : {format, tracks, division}) {
        header += char(value >> 8);
        header += char(value);
    }
    return header;
}

QByteArray midiTrack(const QByteArray& events) {
    QByteArray track("MTrk");
    const quint32 length = quint32(events.size());
    // The length goes high byte first and counts the events alone: the 16 bytes of noteEvents()
    // give 00 00 00 10.
    for (int shift : {24, 16, 8, 0}) track += char(length >> shift);
    return track + events;
}

QByteArray noteEvents(int note) {
    const char events[] = {
        0x00,       char(0xC0), 0x00,                          // program change: piano
        0x00,       char(0x90), char(note), 0x64,              // note on at once
        char(0x86), 0x00,       char(0x80), char(note), 0x40,  // note off after 768 ticks
        0x00,       char(0xFF), 0x2F,       0x00,              // end of track
    };
    return QByteArray(events, sizeof(events));
}

QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString writeMidi(const QString& dir, const QString& name, int note) {
    return writeFile(dir, name, midiHeader(0, 1) + midiTrack(noteEvents(note)));
}

QString writeRamp(const QString& dir, int sampleRate, double seconds) {
    const QString path = dir + QStringLiteral("/ramp.wav");
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    const int frames = int(sampleRate * seconds);
    std::vector<float> samples(static_cast<size_t>(frames));
    // The last sample stays just under 0.9. Of 100 frames, frame 50 holds 0.45, so a level divided
    // by 0.9 tells the part played.
    for (int i = 0; i < frames; ++i) samples[size_t(i)] = 0.9f * float(i) / float(frames);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

QString writeWav(const QString& dir, const QString& name, int sampleRate, double seconds,
                 int channels, double frequency) {
    const QString path = dir + u'/' + name;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    const int frames = int(sampleRate * seconds);
    std::vector<float> samples(size_t(frames) * size_t(channels));
    // Each channel gets the same sine of amplitude 0.5, so mixing the sides leaves its level
    // unchanged.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] =
                float(0.5 * std::sin(2 * M_PI * frequency * i / sampleRate));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

namespace {

// The spies hear only what is emitted after this call begins, so a start or an error that came
// earlier is not counted. An error ends the wait early and gives false, as a timeout does.
template <typename P>
bool waitStartedOf(P& player, int timeoutMs) {
    QSignalSpy started(&player, &P::started);
    QSignalSpy failed(&player, &P::error);
    return QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, timeoutMs) &&
           !started.isEmpty();
}

}  // namespace

bool waitStarted(SoundPlayer& player, int timeoutMs) {
    return waitStartedOf(player, timeoutMs);
}

}  // namespace TestAudio
