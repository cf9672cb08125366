// The singer's voice on its way to the speakers, judged by what comes out: each echo's decay and
// its two channels, the ceiling the limiter holds and the level it leaves, the howl guard against
// a held tone and not against speech, and changes of echo and gain while the voice sounds.

#include "voice/voice_chain.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

Q_DECLARE_METATYPE(Echo)

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int rate = 48000;
constexpr int block = 128;

int frames(double milliseconds, int sampleRate = rate) {
    return int(std::lround(milliseconds * sampleRate / 1000.0));
}

// The chain fed as a device feeds it, block by block, onto silence; stereo out.
std::vector<float> run(VoiceChain& chain, const std::vector<float>& mic, int blockFrames = block) {
    std::vector<float> out(mic.size() * 2, 0.0f);
    for (size_t at = 0; at < mic.size(); at += size_t(blockFrames)) {
        const int n = int(std::min(mic.size() - at, size_t(blockFrames)));
        chain.process(mic.data() + at, out.data() + 2 * at, n);
    }
    return out;
}

std::vector<float> tone(double frequency, double amplitude, int count, double phase = 0) {
    std::vector<float> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = float(amplitude * std::sin(2 * pi * frequency * i / rate + phase));
    return out;
}

// Something like a sung or spoken line: a 150 Hz voice with vibrato and falling harmonics, in
// syllables of 250 ms, its highest peak at peak.
std::vector<float> voice(double peak, int count) {
    std::vector<float> out(static_cast<size_t>(count));
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        phase += 2 * pi * 150 * (1 + 0.02 * std::sin(2 * pi * 5.5 * t)) / rate;
        double v = 0;
        for (int h = 1; h <= 10; ++h) v += std::sin(h * phase + h * h) / h;
        out[size_t(i)] = float(v * std::fabs(std::sin(2 * pi * 2 * t)));
    }
    const float highest = std::fabs(*std::max_element(
        out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    for (float& v : out) v = float(v * peak / highest);
    return out;
}

float peakOf(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    float peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

double rmsOf(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// The largest step from one sample of a channel to the next, over stereo frames [from, to).
float largestStep(const std::vector<float>& stereo, int from, int to) {
    float step = 0;
    for (int i = std::max(from, 1); i < to; ++i)
        for (int c = 0; c < 2; ++c)
            step = std::max(step,
                            std::fabs(stereo[size_t(2 * i + c)] - stereo[size_t(2 * (i - 1) + c)]));
    return step;
}

// T60 from the energy decay curve (the energy still to come, integrated back from the end),
// as a straight line fitted from -5 to -35 dB.
double decaySeconds(const std::vector<double>& energy, int sampleRate) {
    std::vector<double> remaining(energy.size());
    double sum = 0;
    for (size_t i = energy.size(); i-- > 0;) remaining[i] = sum += energy[i];
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < remaining.size(); ++i) {
        const double db = 10 * std::log10(remaining[i] / remaining[0]);
        if (db > -5 || db < -35)
            continue;
        const double x = double(i) / sampleRate;
        n += 1;
        sx += x;
        sy += db;
        sxx += x * x;
        sxy += x * db;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

struct ImpulseResponse {
    int dryAt = -1;          // the frame of the dry impulse
    float dry[2] = {0, 0};   // its value in each channel
    std::vector<float> wet;  // stereo, the dry impulse taken out
};

ImpulseResponse impulseResponse(Echo echo, int sampleRate, double seconds) {
    VoiceChain chain;
    chain.prepare(sampleRate);
    chain.setEcho(echo);
    std::vector<float> mic(size_t(seconds * sampleRate), 0.0f);
    mic[0] = 0.5f;
    ImpulseResponse response;
    response.wet = run(chain, mic);
    // Whatever the echo, its tail starts later and lower than the dry voice.
    const auto loudest =
        std::max_element(response.wet.begin(), response.wet.end(),
                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    response.dryAt = int(loudest - response.wet.begin()) / 2;
    for (int c = 0; c < 2; ++c) {
        float& sample = response.wet[size_t(2 * response.dryAt + c)];
        response.dry[c] = sample;
        sample = 0;
    }
    return response;
}

// What the singer changes while the voice sounds: the echo, the gain, or both.
struct Change {
    Echo fromEcho, toEcho;
    double fromGain, toGain;
};

// Whether out (stereo) is mic times gain in both channels, delayed; mic's first sample must
// not be 0, for it marks the delay. Empty when it is, else the first difference.
QString passedAsIs(const std::vector<float>& mic, const std::vector<float>& out, float gain) {
    size_t delay = 0;
    while (delay < mic.size() && out[2 * delay] == 0.0f) ++delay;
    for (size_t i = 0; i + delay < mic.size(); ++i) {
        const float expected = mic[i] * gain;
        const size_t at = 2 * (i + delay);
        if (out[at] != expected || out[at + 1] != expected)
            return QStringLiteral("frame %1 (delay %2): %3 for %4")
                .arg(i)
                .arg(delay)
                .arg(out[at])
                .arg(expected);
    }
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestVoiceChain : public QObject {
    Q_OBJECT

private slots:
    void echoDecay_data();
    void echoDecay();
    void echoWetness();
    void limiterHoldsTheCeiling_data();
    void limiterHoldsTheCeiling();
    void limiterLeavesAQuietVoiceAlone();
    void howlGuard_data();
    void howlGuard();
    void howlCutUndoneByANewGain();
    void noClick_data();
    void noClick();
    void resetForgetsTailAndLimiter();
    void brokenInputDoesNotStay();
    void blockSizeMakesNoDifference_data();
    void blockSizeMakesNoDifference();
};

void TestVoiceChain::echoDecay_data() {
    QTest::addColumn<Echo>("echo");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<double>("shortest");  // T60, seconds; 0: the dry voice alone
    QTest::addColumn<double>("longest");
    QTest::newRow("Нет") << Echo::None << 48000 << 0.0 << 0.0;
    QTest::newRow("Комната") << Echo::Room << 48000 << 0.4 << 0.6;
    QTest::newRow("Зал") << Echo::Hall << 48000 << 1.2 << 1.8;
    QTest::newRow("Собор") << Echo::Cathedral << 48000 << 3.0 << 4.0;
    QTest::newRow("Нет at 44.1 kHz") << Echo::None << 44100 << 0.0 << 0.0;
    QTest::newRow("Комната at 44.1 kHz") << Echo::Room << 44100 << 0.4 << 0.6;
    QTest::newRow("Собор at 44.1 kHz") << Echo::Cathedral << 44100 << 3.0 << 4.0;
    QTest::newRow("Зал at 96 kHz") << Echo::Hall << 96000 << 1.2 << 1.8;
}

void TestVoiceChain::echoDecay() {
    QFETCH(Echo, echo);
    QFETCH(int, sampleRate);
    QFETCH(double, shortest);
    QFETCH(double, longest);

    const ImpulseResponse response =
        impulseResponse(echo, sampleRate, echo == Echo::None ? 1.0 : 2 * longest + 0.5);
    QCOMPARE(response.dry[0], 0.5f);
    QCOMPARE(response.dry[1], 0.5f);
    // The dry voice comes first and loudest, undelayed: the limiter looks no sample ahead.
    QVERIFY(response.dryAt < frames(3, sampleRate));
    QVERIFY(peakOf(response.wet, 0, size_t(2 * response.dryAt + 2)) == 0.0f);

    if (echo == Echo::None) {
        QCOMPARE(peakOf(response.wet), 0.0f);
        return;
    }
    std::vector<double> energy(response.wet.size() / 2);
    double left = 0, right = 0, both = 0;
    for (size_t i = 0; i < energy.size(); ++i) {
        const double l = response.wet[2 * i], r = response.wet[2 * i + 1];
        energy[i] = l * l + r * r;
        left += l * l;
        right += r * r;
        both += l * r;
    }
    const double t60 = decaySeconds(energy, sampleRate);
    QVERIFY2(t60 >= shortest && t60 <= longest, qPrintable(QString::number(t60)));
    // The same room heard from two places: as strong, but another pattern of echoes.
    QVERIFY2(std::fabs(10 * std::log10(left / right)) < 1.5,
             qPrintable(QString::number(10 * std::log10(left / right))));
    const double correlation = both / std::sqrt(left * right);
    QVERIFY2(std::fabs(correlation) < 0.3, qPrintable(QString::number(correlation)));
}

// A little wet for a room, wetter for a cathedral; always under the voice itself.
void TestVoiceChain::echoWetness() {
    double previous = -1000;
    for (Echo echo : {Echo::Room, Echo::Hall, Echo::Cathedral}) {
        const ImpulseResponse response = impulseResponse(echo, rate, 8.0);
        double wet = 0;
        for (size_t i = 0; i < response.wet.size(); i += 2)
            wet += double(response.wet[i]) * response.wet[i];
        const double db = 10 * std::log10(wet / (0.5 * 0.5));
        QVERIFY2(db > previous + 1 && db < -3, qPrintable(QString::number(db)));
        previous = db;
    }
}

void TestVoiceChain::limiterHoldsTheCeiling_data() {
    QTest::addColumn<double>("frequency");
    QTest::addColumn<Echo>("echo");
    QTest::newRow("100 Hz") << 100.0 << Echo::None;
    QTest::newRow("440 Hz") << 440.0 << Echo::None;
    QTest::newRow("3 kHz") << 3000.0 << Echo::None;
    QTest::newRow("440 Hz in a room") << 440.0 << Echo::Room;
    QTest::newRow("100 Hz in a cathedral") << 100.0 << Echo::Cathedral;
}

// A full-scale sine at 200 %: from the first block on, never over -1 dBFS, and as close under
// it as a peak limiter can keep it. (Held for less than a second: longer, and the howl guard
// would take it for the speakers heard again.)
void TestVoiceChain::limiterHoldsTheCeiling() {
    QFETCH(double, frequency);
    QFETCH(Echo, echo);
    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(echo);
    chain.setGain(2.0);
    const std::vector<float> out = run(chain, tone(frequency, 1.0, frames(900)));
    QVERIFY(!chain.takeHowlCut());

    QVERIFY(peakOf(out) <= VoiceChain::ceiling);
    const size_t settled = size_t(2 * frames(400));
    QVERIFY2(peakOf(out, settled) > 0.97f * VoiceChain::ceiling,
             qPrintable(QString::number(peakOf(out, settled))));
    // A sine held at the ceiling has an RMS of 0.630: not squashed far below.
    const double rms = rmsOf(out, settled, out.size());
    QVERIFY2(rms > 0.9 * VoiceChain::ceiling / std::sqrt(2.0), qPrintable(QString::number(rms)));
}

// Under the ceiling, the voice passes as it came.
void TestVoiceChain::limiterLeavesAQuietVoiceAlone() {
    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(Echo::None);
    chain.setGain(2.0);
    std::vector<float> mic = voice(0.44, rate);
    mic.insert(mic.begin(), 0.25f);
    const QString difference = passedAsIs(mic, run(chain, mic), 2.0f);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestVoiceChain::howlGuard_data() {
    QTest::addColumn<bool>("speech");  // else a 1.2 kHz tone
    QTest::addColumn<double>("peak");
    QTest::addColumn<int>("onMs");  // sounding, then silent for offMs, again and again
    QTest::addColumn<int>("offMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("cuts");
    QTest::newRow("tone at full scale for 1.5 s") << false << 1.0 << 1500 << 0 << 1500 << 1.0 << 1;
    QTest::newRow("tone at 200 % for 1.5 s") << false << 1.0 << 1500 << 0 << 1500 << 2.0 << 1;
    // Where a loop through the limiter settles when the speakers are not loud enough to clip.
    QTest::newRow("tone at two thirds of full scale")
        << false << 0.7 << 1500 << 0 << 1500 << 1.0 << 1;
    QTest::newRow("tone held on: a cut a second") << false << 1.0 << 3500 << 0 << 3500 << 1.0 << 3;
    QTest::newRow("tone held on: no cut past -36 dB")
        << false << 1.0 << 6000 << 0 << 6000 << 1.0 << 3;
    QTest::newRow("tone for 0.9 s at a time") << false << 1.0 << 900 << 300 << 6000 << 1.0 << 0;
    QTest::newRow("tone with the gain at 0") << false << 1.0 << 3000 << 0 << 3000 << 0.0 << 0;
    QTest::newRow("tone at a singer's level") << false << 0.3 << 5000 << 0 << 5000 << 2.0 << 0;
    QTest::newRow("loud speech, 200 ms bursts, 200 ms pauses")
        << true << 1.0 << 200 << 200 << 10000 << 2.0 << 0;
    QTest::newRow("loud speech, 200 ms bursts, 50 ms pauses")
        << true << 1.0 << 200 << 50 << 10000 << 2.0 << 0;
    QTest::newRow("singing on at a normal level") << true << 0.5 << 8000 << 0 << 8000 << 2.0 << 0;
}

void TestVoiceChain::howlGuard() {
    QFETCH(bool, speech);
    QFETCH(double, peak);
    QFETCH(int, onMs);
    QFETCH(int, offMs);
    QFETCH(int, totalMs);
    QFETCH(double, gain);
    QFETCH(int, cuts);

    const std::vector<float> sound =
        speech ? voice(peak, frames(onMs)) : tone(1200, peak, frames(onMs));
    std::vector<float> mic(size_t(frames(totalMs)), 0.0f);
    for (size_t at = 0; at < mic.size(); at += size_t(frames(onMs + offMs)))
        std::copy_n(sound.begin(), std::min(sound.size(), mic.size() - at), mic.begin() + long(at));

    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(Echo::None);
    chain.setGain(gain);
    std::vector<float> out(mic.size() * 2, 0.0f);
    int told = 0;
    for (size_t at = 0; at < mic.size(); at += block) {
        chain.process(mic.data() + at, out.data() + 2 * at,
                      int(std::min<size_t>(block, mic.size() - at)));
        told += chain.takeHowlCut();
    }
    QCOMPARE(told, cuts);
    QVERIFY(!chain.takeHowlCut());
    if (cuts == 0)
        return;
    // Each cut took 12 dB off the gain: the tone's end is that much lower.
    const double expected =
        std::min(double(VoiceChain::ceiling), peak * gain * std::pow(0.25, cuts));
    const double last = peakOf(out, out.size() - size_t(2 * frames(200)));
    QVERIFY2(std::fabs(20 * std::log10(last / expected)) < 1.0,
             qPrintable(QStringLiteral("%1 for %2").arg(last).arg(expected)));
}

// The same gain again leaves the cut (and so does a restart of the microphone); another gain
// is the singer's own choice, and the cut is undone.
void TestVoiceChain::howlCutUndoneByANewGain() {
    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(Echo::None);
    const std::vector<float> howl = tone(1200, 1.0, frames(1200));
    const std::vector<float> more = tone(1200, 1.0, frames(200));
    auto levelAfter = [&](const std::vector<float>& mic) { return peakOf(run(chain, mic)); };

    levelAfter(howl);
    QVERIFY(chain.takeHowlCut());
    QVERIFY(!chain.takeHowlCut());
    chain.setGain(1.0);
    chain.reset();
    QVERIFY(std::fabs(levelAfter(more) - 0.25f) < 0.01f);
    chain.setGain(0.5);
    levelAfter(more);  // the glide up
    QVERIFY(std::fabs(levelAfter(more) - 0.5f) < 0.01f);
    QVERIFY(!chain.takeHowlCut());
}

void TestVoiceChain::noClick_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("tailOnly");  // the voice stops at 1 s, half a second before the change
    QTest::newRow("Собор to Нет while singing")
        << Change{Echo::Cathedral, Echo::None, 1, 1} << false;
    QTest::newRow("Нет to Собор while singing")
        << Change{Echo::None, Echo::Cathedral, 1, 1} << false;
    QTest::newRow("Комната to Зал while singing") << Change{Echo::Room, Echo::Hall, 1, 1} << false;
    QTest::newRow("Зал to Комната while singing") << Change{Echo::Hall, Echo::Room, 1, 1} << false;
    QTest::newRow("Собор to Нет in the tail") << Change{Echo::Cathedral, Echo::None, 1, 1} << true;
    QTest::newRow("Собор to Комната in the tail")
        << Change{Echo::Cathedral, Echo::Room, 1, 1} << true;
    QTest::newRow("100 % to 25 %") << Change{Echo::None, Echo::None, 1, 0.25} << false;
    QTest::newRow("100 % to silence in a room") << Change{Echo::Room, Echo::Room, 1, 0} << false;
    QTest::newRow("25 % to 200 % in a hall") << Change{Echo::Hall, Echo::Hall, 0.25, 2} << false;
}

// No step from one sample to the next around the change is larger than the sound's own steps
// before and after it.
void TestVoiceChain::noClick() {
    QFETCH(Change, change);
    QFETCH(bool, tailOnly);
    // At its crest when the change comes, where a step in the gain would be largest.
    std::vector<float> mic = tone(220, 0.4, frames(3000), pi / 2);
    if (tailOnly) {
        // A gentle end, so that the tail is the echo's own ringing and not the stop's.
        const int end = frames(1000), fade = frames(50);
        for (int i = 0; i < fade; ++i)
            mic[size_t(end - fade + i)] *= float(0.5 + 0.5 * std::cos(pi * i / fade));
        std::fill(mic.begin() + end, mic.end(), 0.0f);
    }
    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(change.fromEcho);
    chain.setGain(change.fromGain);
    const int at = frames(1500);
    std::vector<float> out(mic.size() * 2, 0.0f);
    chain.process(mic.data(), out.data(), at);
    chain.setEcho(change.toEcho);
    chain.setGain(change.toGain);
    chain.process(mic.data() + at, out.data() + 2 * at, int(mic.size()) - at);

    const float before = largestStep(out, at - frames(400), at);
    const float during = largestStep(out, at, at + frames(100));
    const float after = largestStep(out, at + frames(100), at + frames(500));
    QVERIFY2(
        during <= 1.1f * std::max(before, after),
        qPrintable(
            QStringLiteral("%1 against %2 before, %3 after").arg(during).arg(before).arg(after)));
    if (tailOnly) {
        // And the tail rings on: a change is no cut.
        const double ringing = rmsOf(out, size_t(2 * at), size_t(2 * (at + frames(100))));
        const double rung = rmsOf(out, size_t(2 * (at - frames(100))), size_t(2 * at));
        QVERIFY2(ringing > 0.5 * rung,
                 qPrintable(QStringLiteral("%1 after %2").arg(ringing).arg(rung)));
    }
}

// A microphone started again starts clean: no tail of what it heard before, no gain still held
// down by its last peak.
void TestVoiceChain::resetForgetsTailAndLimiter() {
    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(Echo::Cathedral);
    chain.setGain(2.0);
    run(chain, tone(440, 1.0, frames(500)));
    chain.setEcho(Echo::None);
    chain.reset();
    std::vector<float> mic = voice(0.4, frames(300));
    mic.insert(mic.begin(), 0.25f);
    const QString difference = passedAsIs(mic, run(chain, mic), 2.0f);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// What a broken device may hand over (not a number, infinities, far past full scale) is held at
// full scale or silenced; it does not stay in the echo, and the voice after it sounds.
void TestVoiceChain::brokenInputDoesNotStay() {
    VoiceChain chain;
    chain.prepare(rate);
    chain.setEcho(Echo::Cathedral);
    chain.setGain(2.0);
    std::vector<float> mic = voice(0.3, rate);
    mic[100] = std::numeric_limits<float>::quiet_NaN();
    mic[101] = std::numeric_limits<float>::infinity();
    mic[102] = -std::numeric_limits<float>::infinity();
    mic[103] = 1e30f;
    const std::vector<float> out = run(chain, mic);
    QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
    QVERIFY(peakOf(out) <= VoiceChain::ceiling);
    QVERIFY(peakOf(out, out.size() - size_t(rate / 2)) > 0.3f);
}

void TestVoiceChain::blockSizeMakesNoDifference_data() {
    QTest::addColumn<int>("blockFrames");
    QTest::newRow("1") << 1;
    QTest::newRow("37") << 37;
    QTest::newRow("256") << 256;
    QTest::newRow("1000") << 1000;
    QTest::newRow("4096") << 4096;
}

// However the device cuts the stream into blocks, the same voice comes out, sample for sample:
// the limiter loud, the echo's lines turning over.
void TestVoiceChain::blockSizeMakesNoDifference() {
    QFETCH(int, blockFrames);
    const std::vector<float> mic = voice(1.0, 2 * rate);
    auto render = [&](int frames) {
        VoiceChain chain;
        chain.prepare(rate);
        chain.setEcho(Echo::Hall);
        chain.setGain(2.0);
        return run(chain, mic, frames);
    };
    const std::vector<float> expected = render(block);
    const std::vector<float> out = render(blockFrames);
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != expected[i])
            QFAIL(qPrintable(
                QStringLiteral("sample %1: %2 for %3").arg(i).arg(out[i]).arg(expected[i])));
}

QTEST_GUILESS_MAIN(TestVoiceChain)
#include "test_voice_chain.moc"
