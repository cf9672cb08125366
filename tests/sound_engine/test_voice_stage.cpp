// The voice stage without a device: what the capture callback hands it is added to the frames
// the engine rendered, only while the singer hears themself, never more than two buffers late;
// and the recorder gets what the output was given, voice and song together.

#include "sound_engine/voice_stage.h"

#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int frames = 128;

// A stage whose output never opens: no microphone is captured but what a test hands it.
VoiceStage::Output noDevice(int* requests = nullptr) {
    return {[] { return QString(); }, [] { return frames; },
            [requests] {
                if (requests)
                    ++*requests;
            }};
}

MicrophoneSettings dryVoice(bool hearSelf) {
    MicrophoneSettings settings;
    settings.hearSelf = hearSelf;
    settings.echo = Echo::None;
    return settings;
}

// Buffers of a constant level, each its own value, so that which one was heard can be told.
std::vector<float> level(float value) {
    return std::vector<float>(frames, value);
}

float peak(const std::vector<float>& stereo) {
    float top = 0;
    for (float v : stereo) top = std::max(top, std::fabs(v));
    return top;
}

}  // namespace

class TestVoiceStage : public QObject {
    Q_OBJECT
private slots:
    void theVoiceIsAddedToTheSongOnlyWhileHeard_data();
    void theVoiceIsAddedToTheSongOnlyWhileHeard();
    void aVoiceLeftBehindIsDroppedNotHeardLate();
    void turningItOnAsksForTheOutput();
    void theRecordingHoldsWhatTheOutputWasGiven();
};

void TestVoiceStage::theVoiceIsAddedToTheSongOnlyWhileHeard_data() {
    QTest::addColumn<bool>("hearSelf");
    QTest::newRow("heard") << true;
    QTest::newRow("not heard") << false;
}

void TestVoiceStage::theVoiceIsAddedToTheSongOnlyWhileHeard() {
    QFETCH(bool, hearSelf);
    VoiceStage stage(rate, noDevice());
    stage.setMicrophone(dryVoice(hearSelf));
    const std::vector<float> voice = level(0.25f);
    std::vector<float> out(2 * frames, 0.5f);  // the song
    // Let the limiter and the gain settle on a steady voice first.
    for (int i = 0; i < 20; ++i) {
        std::fill(out.begin(), out.end(), 0.5f);
        stage.captured(voice.data(), frames);
        stage.mix(out.data(), frames);
    }
    const float expected = hearSelf ? 0.75f : 0.5f;
    QVERIFY2(std::fabs(out[2 * frames - 1] - expected) < 0.01f,
             qPrintable(QStringLiteral("the last sample is %1").arg(out[2 * frames - 1])));
    QVERIFY(std::fabs(out[2 * frames - 2] - expected) < 0.01f);

    // Turned on after being off, what was captured meanwhile is not heard.
    if (!hearSelf) {
        for (int i = 0; i < 10; ++i) stage.captured(level(0.6f).data(), frames);
        std::vector<float> silentSong(2 * frames, 0.0f);
        stage.mix(silentSong.data(), frames);
        stage.setMicrophone(dryVoice(true));
        stage.mix(silentSong.data(), frames);
        QCOMPARE(peak(silentSong), 0.0f);
    }
}

void TestVoiceStage::aVoiceLeftBehindIsDroppedNotHeardLate() {
    VoiceStage stage(rate, noDevice());
    stage.setMicrophone(dryVoice(true));
    // Ten buffers captured while the output stalled: 0.01, 0.02, ... 0.10.
    for (int i = 1; i <= 10; ++i) stage.captured(level(0.01f * float(i)).data(), frames);
    std::vector<float> out(2 * frames, 0.0f);
    stage.mix(out.data(), frames);
    // What is heard next is no older than two buffers: the ninth, not the first (the end of
    // the block, past the limiter's look-ahead).
    const float heard = out[2 * frames - 1];
    QVERIFY2(heard > 0.085f && heard < 0.095f, qPrintable(QStringLiteral("heard %1").arg(heard)));
    QCOMPARE(stage.droppedVoice(), quint64(8 * frames));
}

void TestVoiceStage::turningItOnAsksForTheOutput() {
    int requests = 0;
    VoiceStage stage(rate, noDevice(&requests));
    stage.setMicrophone(dryVoice(false));
    QCOMPARE(requests, 0);
    stage.setMicrophone(dryVoice(true));
    QCOMPARE(requests, 1);
    QVERIFY(stage.hearsSelf());
    // Already on: a change of echo asks nothing more.
    MicrophoneSettings hall = dryVoice(true);
    hall.echo = Echo::Hall;
    stage.setMicrophone(hall);
    QCOMPARE(requests, 1);
}

void TestVoiceStage::theRecordingHoldsWhatTheOutputWasGiven() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lirovane/take.flac"));
    VoiceStage stage(rate, noDevice());
    stage.setMicrophone(dryVoice(true));
    QString error;
    QVERIFY2(stage.startRecording(path, &error), qPrintable(error));
    std::vector<float> given;
    for (int block = 0; block < 100; ++block) {
        std::vector<float> out(2 * frames);
        for (int i = 0; i < 2 * frames; ++i)
            out[std::size_t(i)] = 0.3f * float(std::sin((block * frames + i / 2) * 0.05));
        const std::vector<float> voice = level(0.1f);
        stage.captured(voice.data(), frames);
        stage.mix(out.data(), frames);
        given.insert(given.end(), out.begin(), out.end());
    }
    stage.stopRecording();
    QVERIFY(!stage.isRecording());

    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    QVERIFY(file);
    QCOMPARE(info.channels, 2);
    QCOMPARE(info.samplerate, rate);
    std::vector<float> read(std::size_t(info.frames) * 2);
    sf_readf_float(file, read.data(), info.frames);
    sf_close(file);
    QCOMPARE(read.size(), given.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        QVERIFY2(std::fabs(read[i] - given[i]) < 1e-4f, qPrintable(QString::number(i)));
}

QTEST_GUILESS_MAIN(TestVoiceStage)
#include "test_voice_stage.moc"
