// The singer's voice through the program's own sound, on a PipeWire server of the test's own
// (scripts/pipewire-session.sh): clicks sung into the virtual microphone reach the output, with
// no song playing, and the recording of the performance holds them where they were sung; a
// chosen microphone that is not there is stood in for by the default, and the singer is told.

#include "sound_client/microphone.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/device_keeper.h"
#include "sound_engine/pipewire_output.h"
#include "sound_engine/voice_stage.h"
#include "support/pipewire_session.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int clickEvery = rate / 4;

// A click every 250 ms: 1 ms of a loud 3 kHz burst.
QString writeClicks(const QString& dir, double seconds) {
    std::vector<float> samples(std::size_t(seconds * rate), 0.0f);
    for (std::size_t at = clickEvery; at + rate / 1000 < samples.size(); at += clickEvery)
        for (int i = 0; i < rate / 1000; ++i)
            samples[at + std::size_t(i)] = 0.8f * float(std::sin(2 * M_PI * 3000.0 * i / rate));
    const QString path = dir + QStringLiteral("/clicks.wav");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return path;
}

// The frames at which clicks start in a stereo recording (the left channel).
std::vector<long> clicksIn(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    std::vector<long> found;
    if (!file)
        return found;
    std::vector<float> frames(std::size_t(rate) * 2);
    long frame = 0, quietSince = -rate;
    for (sf_count_t got; (got = sf_readf_float(file, frames.data(), rate)) > 0;) {
        for (sf_count_t i = 0; i < got; ++i, ++frame) {
            if (std::fabs(frames[std::size_t(2 * i)]) > 0.1f) {
                if (frame - quietSince > rate / 10)
                    found.push_back(frame);
                quietSince = frame;
            }
        }
    }
    sf_close(file);
    return found;
}

}  // namespace

class TestVoiceOnPipeWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void theVoiceIsHeardAndRecorded_data();
    void theVoiceIsHeardAndRecorded();
    void aChosenMicrophonePluggedInLaterIsTaken();

private:
    QTemporaryDir dir;
    QString session, clicks;
    bool started = false;
};

void TestVoiceOnPipeWire::initTestCase() {
    // The suite's SDL_AUDIODRIVER (dummy) would turn the program's stream down.
    qunsetenv("SDL_AUDIODRIVER");
    clicks = writeClicks(dir.path(), 30.0);
    QVERIFY(!clicks.isEmpty());
    session = dir.filePath(QStringLiteral("session"));
    QString failure;
    started = PipeWireSession::start(session, &failure);
    QVERIFY2(started, qPrintable(failure));
}

void TestVoiceOnPipeWire::init() {
    if (started)
        QVERIFY(PipeWireSession::ensure(session));
}

void TestVoiceOnPipeWire::cleanupTestCase() {
    if (started)
        PipeWireSession::stop(session);
}

void TestVoiceOnPipeWire::theVoiceIsHeardAndRecorded_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("told");  // that the default stands in for it
    QTest::newRow("the default microphone") << QString() << false;
    QTest::newRow("the microphone by name") << QStringLiteral("lirovane_mic") << false;
    QTest::newRow("a microphone not there") << QStringLiteral("unplugged_mic") << true;
}

void TestVoiceOnPipeWire::theVoiceIsHeardAndRecorded() {
    QFETCH(QString, device);
    QFETCH(bool, told);
    // Before the sound: its thread may still tell something while it goes.
    std::mutex mutex;
    QStringList notices;
    AudioSystem system;
    VoiceStage& voice = system.voice();
    voice.setEvents({[&](const QString& message) {
                         std::lock_guard lock(mutex);
                         notices << message;
                     },
                     {}});
    MicrophoneSettings settings;
    settings.hearSelf = true;
    settings.echo = Echo::None;
    settings.device = device;
    voice.setMicrophone(settings);
    // With no song at all, the singer's wish opens the output.
    QVERIFY2(QTest::qWaitFor([&] { return system.output().isOpen(); }, 10000),
             PipeWireSession::report(session).constData());
    QCOMPARE(system.output().driver(), QString::fromLatin1(PipeWireOutput::driverName));

    const QString take = dir.filePath(QStringLiteral("takes/%1.flac").arg(QTest::currentDataTag()));
    MicrophoneFeed feed(clicks);
    QVERIFY(feed.isLinked());
    QString error;
    QVERIFY2(voice.startRecording(take, &error), qPrintable(error));
    // Two seconds of clicks recorded, counted by what the output was given.
    QTest::qWait(2500);
    voice.stopRecording();

    const std::vector<long> heard = clicksIn(take);
    QVERIFY2(heard.size() >= 6, qPrintable(QStringLiteral("%1 clicks").arg(heard.size())));
    // Each where it was sung: a quarter of a second apart. A busy machine may cost the feeding
    // player a few cycles now and then, which moves a click by as many; a click lost or doubled
    // is a gap of half a second or of nothing. Where the feeding held, the gap is exact.
    long exact = 0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        const long off = std::abs(heard[i] - heard[i - 1] - clickEvery);
        QVERIFY2(off <= 4 * 128, qPrintable(QStringLiteral("click %1 at %2, the one before at %3")
                                                .arg(i)
                                                .arg(heard[i])
                                                .arg(heard[i - 1])));
        exact += off <= 1 ? 1 : 0;
    }
    QVERIFY2(exact > 0, "no two clicks a quarter second apart to the sample");

    std::lock_guard lock(mutex);
    const bool fellBack =
        notices.contains(QStringLiteral("Выбранного микрофона нет, звучит микрофон по умолчанию"));
    QVERIFY2(fellBack == told, qPrintable(notices.join(u'|')));
}

void TestVoiceOnPipeWire::aChosenMicrophonePluggedInLaterIsTaken() {
    const QString late = QStringLiteral("lirovane_mic_late");
    // Before the sound: its thread may still tell something while it goes.
    std::mutex mutex;
    QStringList notices;
    AudioSystem system;
    VoiceStage& voice = system.voice();
    voice.setEvents({[&](const QString& message) {
                         std::lock_guard lock(mutex);
                         notices << message;
                     },
                     {}});
    const auto told = [&](const QString& message) {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return notices.contains(message);
            },
            10000);
    };
    MicrophoneSettings settings;
    settings.hearSelf = true;
    settings.device = late;
    voice.setMicrophone(settings);
    QVERIFY(told(QStringLiteral("Выбранного микрофона нет, звучит микрофон по умолчанию")));

    // Plugged in: a source of that name appears.
    QVERIFY(PipeWireSession::run(
        QStringLiteral("pw-cli"),
        {QStringLiteral("create-node"), QStringLiteral("adapter"),
         QStringLiteral("{ factory.name = support.null-audio-sink node.name = %1 "
                        "media.class = Audio/Source/Virtual audio.position = [ MONO ] "
                        "object.linger = true }")
             .arg(late)}));
    const bool taken = told(QStringLiteral("Выбранный микрофон снова на месте"));
    PipeWireSession::run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), late});
    QVERIFY2(taken, qPrintable(notices.join(u'|')));
}

QTEST_GUILESS_MAIN(TestVoiceOnPipeWire)
#include "test_voice_on_pipewire.moc"
