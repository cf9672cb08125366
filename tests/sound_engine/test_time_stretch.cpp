// The key and tempo stretch, judged by what comes out: the pitch of a sine, the length of a
// song, how soon a change is heard, where the clock stands against marks in the song, the
// switches in and out without a click, and the song passed through whole at the original
// settings.

#include "sound_engine/time_stretch.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;
using Threading = StretchedSource::Threading;

int ms(double milliseconds) {
    return int(std::lround(milliseconds * rate / 1000.0));
}

std::vector<float> sine(double frequency, int frames, double amplitude = 0.5, double phase = 0) {
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] =
            float(amplitude * std::sin(2 * pi * frequency * i / rate + phase));
    return out;
}

// A chord with marks: short 2 kHz bursts every quarter second of the song, from 0.5 s on.
std::vector<float> markedChord(int frames, std::vector<int>* markCentres) {
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = 0.1 * (std::sin(2 * pi * 220 * t) + std::sin(2 * pi * 277.18 * t) +
                                std::sin(2 * pi * 329.63 * t));
        out[2 * i] = out[2 * i + 1] = float(v);
    }
    const int length = ms(20);
    for (int at = rate / 2; at + length < frames - rate / 2; at += rate / 4) {
        markCentres->push_back(at + length / 2);
        for (int j = 0; j < length; ++j) {
            const float v = float(0.3 * std::sin(2 * pi * 2000.0 * j / rate) *
                                  (0.5 - 0.5 * std::cos(2 * pi * j / length)));
            out[2 * (at + j)] += v;
            out[2 * (at + j) + 1] += v;
        }
    }
    return out;
}

std::vector<float> noise(int frames) {
    std::vector<float> out(size_t(frames) * 2);
    quint32 state = 12345;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        v = float((state >> 8) / 16777216.0 - 0.5);
    }
    return out;
}

// A song held in memory, handed out piece by piece as the engine's source does, on whatever
// thread asks.
struct Song {
    std::vector<float> frames;
    std::atomic<qint64> at{0};
    std::atomic<int> calls{0};
    bool endless = false;

    explicit Song(std::vector<float> samples, bool endless = false)
        : frames(std::move(samples)), endless(endless) {}
    qint64 size() const { return qint64(frames.size() / 2); }
    StretchedSource::Source source() {
        return [this](float* out, int count) {
            ++calls;
            const qint64 from = at.load();
            int n = int(std::min<qint64>(count, size() - from));
            if (endless)
                n = count;
            for (int i = 0; i < n; ++i) {
                const size_t f = size_t((from + i) % size()) * 2;
                out[2 * i] = frames[f];
                out[2 * i + 1] = frames[f + 1];
            }
            at.store(from + n);
            return n;
        };
    }
};

// Reads until the song has ended (or maxFrames have come), in blocks as a device would,
// waiting for the worker whenever the ring is dry. heardAfter gets the clock after each block.
std::vector<float> readOut(StretchedSource& stretched, qint64 maxFrames = -1, int block = 512,
                           std::vector<std::pair<qint64, qint64>>* heardAfter = nullptr) {
    std::vector<float> out;
    std::vector<float> buffer(size_t(block) * 2);
    QElapsedTimer timer;
    timer.start();
    // The deadline only keeps a hang from blocking the suite; it fails on the counts.
    while (!stretched.finished() && timer.elapsed() < 60000) {
        const qint64 done = qint64(out.size() / 2);
        if (maxFrames >= 0 && done >= maxFrames)
            break;
        const int want = int(maxFrames < 0 ? block : std::min<qint64>(block, maxFrames - done));
        const int got = stretched.read(buffer.data(), want);
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * got);
        if (heardAfter)
            heardAfter->push_back({qint64(out.size() / 2), stretched.sourceFramesHeard()});
    }
    return out;
}

// The strongest frequency of the left channel in [from, from + frames) between lo and hi Hz:
// a Hann-windowed Goertzel scan, 1 Hz steps and then 0.02 Hz.
double peakFrequency(const std::vector<float>& samples, int from, int frames, double lo,
                     double hi) {
    std::vector<double> windowed(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        windowed[size_t(i)] =
            samples[2 * size_t(from + i)] * (0.5 - 0.5 * std::cos(2 * pi * i / (frames - 1)));
    const auto power = [&](double f) {
        const double c = 2 * std::cos(2 * pi * f / rate);
        double s1 = 0, s2 = 0;
        for (double x : windowed) {
            const double s0 = x + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    const auto best = [&](double a, double b, double step) {
        double top = a, topPower = -1;
        for (double f = a; f <= b; f += step) {
            const double p = power(f);
            if (p > topPower) {
                topPower = p;
                top = f;
            }
        }
        return top;
    };
    const double coarse = best(lo, hi, 1.0);
    return best(coarse - 1, coarse + 1, 0.02);
}

// The frequency of the left channel in [from, from + frames), from its rising zero crossings.
double crossingFrequency(const std::vector<float>& samples, int from, int frames) {
    double first = -1, last = -1;
    int count = 0;
    for (int i = from + 1; i < from + frames; ++i) {
        const float a = samples[2 * size_t(i - 1)], b = samples[2 * size_t(i)];
        if (a < 0 && b >= 0) {
            const double t = (i - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0 : (count - 1) * rate / (last - first);
}

// The largest step between neighbouring samples of the left channel in [from, to).
double largestStep(const std::vector<float>& samples, int from, int to) {
    double step = 0;
    for (int i = std::max(from, 1); i < to; ++i)
        step =
            std::max(step, double(std::fabs(samples[2 * size_t(i)] - samples[2 * size_t(i - 1)])));
    return step;
}

// The largest step a sine of this frequency and amplitude takes from one sample to the next.
double sineStep(double frequency, double amplitude = 0.5) {
    return 2 * amplitude * std::sin(pi * frequency / rate);
}

double shifted(double frequency, int semitones) {
    return frequency * std::pow(2.0, semitones / 12.0);
}

}  // namespace

class TestTimeStretch : public QObject {
    Q_OBJECT

private slots:
    void pitch_data();
    void pitch();
    void length_data();
    void length();
    void keyChangeIsHeardSoon_data();
    void keyChangeIsHeardSoon();
    void tempoChangeIsHeardSoon_data();
    void tempoChangeIsHeardSoon();
    void clockFollowsTheSong_data();
    void clockFollowsTheSong();
    void switchesWithoutAClick_data();
    void switchesWithoutAClick();
    void originalSettingsPassEveryFrame_data();
    void originalSettingsPassEveryFrame();
    void emptySongFinishesAtOnce();
    void stopEndsTheWorker();
    void latencyIsWhatIsHeldInside();
};

void TestTimeStretch::pitch_data() {
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<double>("expected");
    QTest::newRow("+12") << 12 << 100 << 880.0;
    QTest::newRow("-12") << -12 << 100 << 220.0;
    QTest::newRow("+2") << 2 << 100 << 493.88;
    QTest::newRow("+2 at 80 %") << 2 << 80 << 493.88;
    QTest::newRow("-5 at 150 %") << -5 << 150 << 329.63;
    QTest::newRow("+20 is +12") << 20 << 100 << 880.0;
}

void TestTimeStretch::pitch() {
    QFETCH(int, semitones);
    QFETCH(int, tempo);
    QFETCH(double, expected);
    Song song(sine(440, 2 * rate));
    StretchedSource stretched(rate, song.source(), semitones, tempo);
    stretched.start();
    const std::vector<float> out = readOut(stretched);
    QVERIFY(out.size() / 2 > size_t(ms(1200)));
    const double heard = peakFrequency(out, ms(300), ms(800), 100, 1500);
    qInfo("%.2f Hz", heard);
    QVERIFY2(std::fabs(heard - expected) <= 0.01 * expected,
             qPrintable(QStringLiteral("%1 Hz").arg(heard)));
}

void TestTimeStretch::length_data() {
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<double>("ratio");
    QTest::newRow("50 %") << 50 << 0 << 2.0;
    QTest::newRow("150 %") << 150 << 0 << 2.0 / 3;
    QTest::newRow("75 %") << 75 << 0 << 4.0 / 3;
    QTest::newRow("50 % at +12") << 50 << 12 << 2.0;
    QTest::newRow("150 % at -12") << 150 << -12 << 2.0 / 3;
    QTest::newRow("10 % is 50 %") << 10 << 0 << 2.0;
}

void TestTimeStretch::length() {
    QFETCH(int, tempo);
    QFETCH(int, semitones);
    QFETCH(double, ratio);
    std::vector<int> marks;
    Song song(markedChord(rate * 3 / 2 + 77, &marks));
    StretchedSource stretched(rate, song.source(), semitones, tempo);
    stretched.start();
    const std::vector<float> out = readOut(stretched);
    QVERIFY(stretched.finished());
    const double expected = song.size() * ratio;
    QVERIFY2(std::fabs(double(out.size() / 2) - expected) <= 0.01 * expected,
             qPrintable(QStringLiteral("%1 frames for %2").arg(out.size() / 2).arg(expected)));
    // The whole song was pulled, and the clock ends at its end.
    QCOMPARE(song.at.load(), song.size());
    QCOMPARE(stretched.sourceFramesHeard(), song.size());
    float rest[64];
    QCOMPARE(stretched.read(rest, 32), 0);
}

void TestTimeStretch::keyChangeIsHeardSoon_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("tempo");
    QTest::newRow("0 to +12") << 0 << 12 << 100;
    QTest::newRow("0 to -12") << 0 << -12 << 100;
    QTest::newRow("0 to -12 at 50 %") << 0 << -12 << 50;
    QTest::newRow("+2 to -5") << 2 << -5 << 100;
    QTest::newRow("-1 to +1 at 150 %") << -1 << 1 << 150;
}

void TestTimeStretch::keyChangeIsHeardSoon() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, tempo);
    Song song(sine(440, rate), true);
    // Read inline, the ring is as full as it gets when the change comes: the longest wait.
    StretchedSource stretched(rate, song.source(), from, tempo, Threading::Inline);
    stretched.start();
    std::vector<float> out = readOut(stretched, rate);
    const int change = int(out.size() / 2);
    stretched.setPitchSemitones(to);
    const std::vector<float> after = readOut(stretched, ms(600));
    out.insert(out.end(), after.begin(), after.end());
    QCOMPARE(int(out.size() / 2), change + ms(600));

    // The new key is heard from the first 10 ms window that, with the 100 ms after it, is
    // nearer the new frequency than the old.
    const double oldF = shifted(440, from), newF = shifted(440, to);
    const double middle = std::sqrt(oldF * newF);
    const auto isNew = [&](int at) {
        const double f = crossingFrequency(out, at, ms(10));
        return newF > oldF ? f > middle : f < middle;
    };
    int heardAt = -1;
    for (int at = change; at + ms(120) < int(out.size() / 2) && heardAt < 0; at += ms(1)) {
        bool steady = true;
        for (int w = 0; w <= 10 && steady; ++w) steady = isNew(at + w * ms(10));
        if (steady)
            heardAt = at + ms(5);
    }
    QVERIFY(heardAt >= 0);
    const double delayMs = (heardAt - change) * 1000.0 / rate;
    QVERIFY2(delayMs <= 150, qPrintable(QStringLiteral("%1 ms").arg(delayMs)));
    // No click on the way: no step larger than the sines' own.
    const double allowed = 1.5 * sineStep(std::max(oldF, newF));
    const double step = largestStep(out, change - ms(50), change + ms(400));
    qInfo("heard after %.1f ms; largest step %.3f (allowed %.3f)", delayMs, step, allowed);
    QVERIFY2(step <= allowed,
             qPrintable(QStringLiteral("step %1, allowed %2").arg(step).arg(allowed)));
}

void TestTimeStretch::tempoChangeIsHeardSoon_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("semitones");
    QTest::newRow("100 % to 50 %") << 100 << 50 << 0;
    QTest::newRow("100 % to 150 %") << 100 << 150 << 0;
    QTest::newRow("60 % to 140 % at +3") << 60 << 140 << 3;
}

void TestTimeStretch::tempoChangeIsHeardSoon() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, semitones);
    // A rising tone: its frequency says where in the song the sound is, whatever the tempo.
    const double base = 300, rise = 100;  // Hz, Hz per second of the song
    const int frames = 6 * rate;
    std::vector<float> chirp(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        chirp[2 * i] = chirp[2 * i + 1] =
            float(0.5 * std::sin(2 * pi * (base * t + rise / 2 * t * t)));
    }
    Song song(chirp);
    StretchedSource stretched(rate, song.source(), semitones, from, Threading::Inline);
    stretched.start();
    std::vector<float> out = readOut(stretched, rate);
    const int change = int(out.size() / 2);
    stretched.setTempoPercent(to);
    const std::vector<float> after = readOut(stretched, ms(900));
    out.insert(out.end(), after.begin(), after.end());
    QCOMPARE(int(out.size() / 2), change + ms(900));

    // Where in the song each 20 ms window of the output is, in seconds of the song, against its
    // place in the output, in seconds from the change.
    std::vector<std::pair<double, double>> places;
    const double pitch = std::pow(2.0, semitones / 12.0);
    for (int at = change - ms(300); at + ms(20) <= int(out.size() / 2); at += ms(10)) {
        const double f = crossingFrequency(out, at, ms(20)) / pitch;
        places.push_back({(at + ms(10) - change) / double(rate), (f - base) / rise});
    }
    double before = 0;
    int count = 0;
    for (const auto& [u, s] : places) {
        if (u < -0.02) {
            before += s - u * from / 100.0;
            ++count;
        }
    }
    before /= count;
    // The old tempo goes on for a delay, the new one follows: the delay that fits best.
    double bestDelay = 0, bestError = 1e300;
    for (double delay = 0; delay <= 0.4; delay += 0.001) {
        double error = 0;
        for (const auto& [u, s] : places) {
            if (u < 0)
                continue;
            const double model =
                before + std::min(u, delay) * from / 100.0 + std::max(u - delay, 0.0) * to / 100.0;
            error += (s - model) * (s - model);
        }
        if (error < bestError) {
            bestError = error;
            bestDelay = delay;
        }
    }
    qInfo("heard after %.0f ms", bestDelay * 1000);
    QVERIFY2(bestDelay <= 0.150, qPrintable(QStringLiteral("%1 ms").arg(bestDelay * 1000)));
}

void TestTimeStretch::clockFollowsTheSong_data() {
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("laterTempo");  // from 1.5 s of output on
    QTest::addColumn<int>("laterSemitones");
    QTest::newRow("50 %") << 50 << 0 << 50 << 0;
    QTest::newRow("150 %") << 150 << 0 << 150 << 0;
    QTest::newRow("+12") << 100 << 12 << 100 << 12;
    QTest::newRow("50 % at +12") << 50 << 12 << 50 << 12;
    QTest::newRow("75 % at -5") << 75 << -5 << 75 << -5;
    QTest::newRow("125 % at +3") << 125 << 3 << 125 << 3;
    QTest::newRow("50 % at +12, then 150 % at -5") << 50 << 12 << 150 << -5;
    QTest::newRow("150 %, then 50 % at +2") << 150 << 0 << 50 << 2;
}

void TestTimeStretch::clockFollowsTheSong() {
    QFETCH(int, tempo);
    QFETCH(int, semitones);
    QFETCH(int, laterTempo);
    QFETCH(int, laterSemitones);
    std::vector<int> marks;
    Song song(markedChord(5 * rate, &marks));
    StretchedSource stretched(rate, song.source(), semitones, tempo, Threading::Inline);
    stretched.start();
    std::vector<std::pair<qint64, qint64>> heardAfter;
    std::vector<float> out = readOut(stretched, ms(1500), 32, &heardAfter);
    stretched.setTempoPercent(laterTempo);
    stretched.setPitchSemitones(laterSemitones);
    std::vector<std::pair<qint64, qint64>> laterHeard;
    const std::vector<float> later = readOut(stretched, -1, 32, &laterHeard);
    for (const auto& [frames, heard] : laterHeard)
        heardAfter.push_back({frames + qint64(out.size() / 2), heard});
    out.insert(out.end(), later.begin(), later.end());
    QVERIFY(stretched.finished());
    // The clock never goes back, nor leaps.
    for (size_t i = 1; i < heardAfter.size(); ++i) {
        const qint64 step = heardAfter[i].second - heardAfter[i - 1].second;
        const qint64 frames = heardAfter[i].first - heardAfter[i - 1].first;
        QVERIFY2(step >= 0 && step <= 3 * frames,
                 qPrintable(QStringLiteral("%1 frames on after %2").arg(step).arg(frames)));
    }
    const qint64 outFrames = qint64(out.size() / 2);
    // The clock after each output frame.    const qint64 outFrames = qint64(out.size() / 2);
    // The clock after each output frame.
    std::vector<double> clock(size_t(outFrames), 0);
    qint64 lastFrames = 0, lastHeard = 0;
    for (const auto& [frames, heard] : heardAfter) {
        for (qint64 k = lastFrames; k < frames; ++k)
            clock[size_t(k)] = lastHeard + double(heard - lastHeard) * (k + 1 - lastFrames) /
                                               double(frames - lastFrames);
        lastFrames = frames;
        lastHeard = heard;
    }
    // The marks in the output: the energy around 2 kHz (moved with the key), 5 ms at a time.
    const int width = ms(5);
    const auto energyAt = [&](double f) {
        std::vector<double> energy(static_cast<size_t>(outFrames), 0);
        std::complex<double> sum = 0;
        std::vector<std::complex<double>> mixed(static_cast<size_t>(outFrames));
        for (qint64 k = 0; k < outFrames; ++k) {
            mixed[size_t(k)] = double(out[2 * size_t(k)]) * std::polar(1.0, -2 * pi * f * k / rate);
            sum += mixed[size_t(k)];
            if (k >= width)
                sum -= mixed[size_t(k - width)];
            energy[size_t(k)] = std::norm(sum);
        }
        return energy;
    };
    const std::vector<double> before = energyAt(shifted(2000, semitones));
    const std::vector<double> after = energyAt(shifted(2000, laterSemitones));
    double meanError = 0, worstError = 0;
    int found = 0;
    for (int mark : marks) {
        // Search where the clock says the mark is, half the spacing of the marks either way.
        const auto near = std::lower_bound(clock.begin(), clock.end(), double(mark));
        if (near == clock.end())
            continue;
        const qint64 guess = qint64(near - clock.begin());
        // Marks within 0.2 s of the change are left out: the two keys overlap there.
        if (std::abs(guess - ms(1500)) < ms(200))
            continue;
        const std::vector<double>& energy = guess < ms(1500) ? before : after;
        const qint64 reach = qint64(rate / 8 * 100 / (guess < ms(1500) ? tempo : laterTempo));
        const qint64 lo = std::max<qint64>(width, guess - reach);
        const qint64 hi = std::min(outFrames, guess + reach);
        double top = 0;
        for (qint64 k = lo; k < hi; ++k) top = std::max(top, energy[size_t(k)]);
        double weight = 0, moment = 0;
        for (qint64 k = lo; k < hi; ++k) {
            if (energy[size_t(k)] > 0.2 * top) {
                weight += energy[size_t(k)];
                moment += energy[size_t(k)] * (k - width / 2.0);
            }
        }
        const double at = moment / weight;
        const double errorMs = (clock[size_t(std::lround(at))] - mark) * 1000.0 / rate;
        meanError += errorMs;
        worstError = std::max(worstError, std::fabs(errorMs));
        ++found;
    }
    QVERIFY(found >= int(marks.size()) - 3);
    meanError /= found;
    qInfo("%d marks: the clock is %.1f ms off on average, %.1f ms at worst", found, meanError,
          worstError);
    // SoundTouch's own lead would put it off by up to 32 ms; what is left is its jitter.
    QVERIFY2(std::fabs(meanError) <= 6 && worstError <= 30,
             qPrintable(QStringLiteral("mean %1 ms, worst %2 ms").arg(meanError).arg(worstError)));
}

void TestTimeStretch::switchesWithoutAClick_data() {
    QTest::addColumn<int>("semitones");
    QTest::addColumn<int>("tempo");
    QTest::newRow("-12") << -12 << 100;
    QTest::newRow("-2") << -2 << 100;
    QTest::newRow("+2") << 2 << 100;
    QTest::newRow("+12") << 12 << 100;
    QTest::newRow("-2 at 80 %") << -2 << 80;
}

void TestTimeStretch::switchesWithoutAClick() {
    QFETCH(int, semitones);
    QFETCH(int, tempo);
    // The song was playing directly: the stretch starts in the middle of a wave.
    Song song(sine(440, 3 * rate, 0.5, 1.3));
    StretchedSource stretched(rate, song.source(), semitones, tempo);
    stretched.start();
    const std::vector<float> out = readOut(stretched, rate / 2);
    QCOMPARE(int(out.size() / 2), rate / 2);
    const double allowed = 1.5 * sineStep(std::max(440.0, shifted(440, semitones)));
    // In: the first frame goes on from the source frame before it.
    const double lastDirect = 0.5 * std::sin(-2 * pi * 440 / rate + 1.3);
    const double inStep = std::max(std::fabs(out[0] - lastDirect), largestStep(out, 1, ms(40)));
    QVERIFY2(inStep <= allowed,
             qPrintable(QStringLiteral("in: step %1, allowed %2").arg(inStep).arg(allowed)));

    // Out: the source frames not yet heard come back, faded in from the stretched sound.
    const qint64 heard = stretched.sourceFramesHeard();
    const std::vector<float> rest = stretched.handBack();
    QCOMPARE(stretched.sourceFramesHeard(), heard);
    QCOMPARE(qint64(rest.size() / 2), song.at.load() - heard);
    std::vector<float> seam(out.end() - 2 * ms(20), out.end());
    seam.insert(seam.end(), rest.begin(), rest.begin() + 2 * ms(40));
    const double outStep = largestStep(seam, 1, int(seam.size() / 2));
    qInfo("largest step in %.3f, out %.3f (allowed %.3f)", inStep, outStep, allowed);
    QVERIFY2(outStep <= allowed,
             qPrintable(QStringLiteral("out: step %1, allowed %2").arg(outStep).arg(allowed)));
    const int fade = ms(StretchedSource::fadeMs);
    for (int i = fade; i < int(rest.size() / 2); ++i)
        QCOMPARE(rest[2 * size_t(i)], song.frames[2 * size_t(heard + i)]);
}

void TestTimeStretch::originalSettingsPassEveryFrame_data() {
    QTest::addColumn<bool>("worker");
    QTest::addColumn<int>("block");
    QTest::newRow("worker, one frame at a time") << true << 1;
    QTest::newRow("worker, 333 frames") << true << 333;
    QTest::newRow("worker, more than the ring") << true << 8192;
    QTest::newRow("inline, 7 frames") << false << 7;
    QTest::newRow("inline, more than the ring") << false << 8192;
}

void TestTimeStretch::originalSettingsPassEveryFrame() {
    QFETCH(bool, worker);
    QFETCH(int, block);
    const auto threading = worker ? Threading::Worker : Threading::Inline;
    // Noise: any frame lost, repeated or moved shows.
    Song song(noise(rate * 13 / 10 + 17));
    StretchedSource stretched(rate, song.source(), 0, 100, threading);
    stretched.start();
    const std::vector<float> out = readOut(stretched, -1, block);
    QVERIFY(stretched.finished());
    QCOMPARE(qint64(out.size() / 2), song.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i] - song.frames[i]) > 1e-3f)
            QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(i / 2)));
    }
    QCOMPARE(stretched.sourceFramesHeard(), song.size());
}

void TestTimeStretch::emptySongFinishesAtOnce() {
    Song song({});
    StretchedSource stretched(rate, song.source(), 3, 90);
    stretched.start();
    QVERIFY(stretched.finished());
    float out[2 * 16];
    QCOMPARE(stretched.read(out, 16), 0);
    QCOMPARE(stretched.sourceFramesHeard(), qint64(0));
    QVERIFY(stretched.handBack().empty());
}

void TestTimeStretch::stopEndsTheWorker() {
    Song song(sine(440, rate), true);
    {
        StretchedSource stretched(rate, song.source(), 2, 100);
        stretched.start();
        QCOMPARE(int(readOut(stretched, ms(200)).size() / 2), ms(200));
        stretched.stop();
        stretched.stop();
        const int calls = song.calls.load();
        // Reading what is left in the ring never calls the source, nor does time passing.
        float out[2 * 256];
        while (stretched.read(out, 256) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * StretchedSource::wakeMs));
        QCOMPARE(song.calls.load(), calls);
        QVERIFY(!stretched.finished());
    }
    // Dropped while it runs, or before it ever started: the destructor stops it.
    {
        StretchedSource running(rate, song.source(), -3, 120);
        running.start();
    }
    { StretchedSource idle(rate, song.source(), -3, 120); }
}

void TestTimeStretch::latencyIsWhatIsHeldInside() {
    TimeStretch stretch(rate);
    stretch.setPitchSemitones(2);
    std::vector<int> marks;
    const std::vector<float> in = markedChord(rate, &marks);
    std::vector<float> out(2 * 4096);
    std::vector<double> ends(4096);
    qint64 outFrames = 0;
    double lastEnd = 0;
    for (int at = 0; at < rate; at += 512) {
        stretch.put(in.data() + 2 * at, std::min(512, rate - at));
        int got;
        while ((got = stretch.receive(out.data(), 4096, ends.data())) > 0) {
            outFrames += got;
            lastEnd = ends[size_t(got - 1)];
        }
    }
    // SoundTouch holds some of the song while it works, and never all of it.
    QVERIFY2(stretch.latencyFrames() >= ms(10) && stretch.latencyFrames() <= ms(200),
             qPrintable(QString::number(stretch.latencyFrames())));
    stretch.flush();
    int got;
    while ((got = stretch.receive(out.data(), 4096, ends.data())) > 0) {
        outFrames += got;
        lastEnd = ends[size_t(got - 1)];
    }
    QCOMPARE(stretch.latencyFrames(), 0);
    QCOMPARE(lastEnd, double(rate));
    QVERIFY(std::abs(outFrames - rate) <= rate / 100);
}

QTEST_GUILESS_MAIN(TestTimeStretch)
#include "test_time_stretch.moc"
