// The main window's player before the sound module is there: what is asked meanwhile is handed
// on once it arrives (the newest press plays, held if it was paused, at its key and tempo and
// the volume set, and the microphone as last set, its devices asked for if they were), and
// when the module will not come every press says why; the module's microphone events as the
// player's signals.

#include "sound_client/sound_player.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/engine_module.h"
#include "support/fake_sound.h"
#include "support/sound_fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;

Q_DECLARE_METATYPE(SongAdjust)

namespace {

enum class Asked { Play, Properties, PlayThenPause, NewestOfTwo, PlayThenStop, Nothing };

}  // namespace

Q_DECLARE_METATYPE(Asked)

class TestSoundPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { engine.stop(); }

    void askedBeforeTheSoundIsHandedOn_data();
    void askedBeforeTheSoundIsHandedOn();
    void pressesSayWhyTheSoundWillNotCome();
    void microphoneWaitsForTheSound_data();
    void microphoneWaitsForTheSound();
    void microphoneEventsAreSignals();
    void noSoundNoDevices();

private:
    QTemporaryDir dir;
    AudioEngine engine;
    QString first, second;
};

void TestSoundPlayer::initTestCase() {
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, soundFont());
    first = writeWav(dir.path(), QStringLiteral("first.wav"), rate, 2.0);
    second = writeWav(dir.path(), QStringLiteral("second.wav"), rate, 2.0, 2, 660.0);
}

void TestSoundPlayer::askedBeforeTheSoundIsHandedOn_data() {
    QTest::addColumn<Asked>("asked");
    QTest::addColumn<QString>("plays");  // the file that starts once the sound is there
    QTest::addColumn<SongAdjust>("adjust");
    QTest::addColumn<bool>("paused");
    SongAdjust lower;
    lower.setSemitones(-2);
    lower.setTempoPercent(110);
    QTest::newRow("play()") << Asked::Play << first << lower << false;
    QTest::newRow("disable, name, enable") << Asked::Properties << first << SongAdjust() << false;
    QTest::newRow("play(), then pause") << Asked::PlayThenPause << first << lower << true;
    QTest::newRow("two presses") << Asked::NewestOfTwo << second << SongAdjust() << false;
    QTest::newRow("play(), then stop()")
        << Asked::PlayThenStop << QString() << SongAdjust() << false;
    QTest::newRow("nothing") << Asked::Nothing << QString() << SongAdjust() << false;
}

void TestSoundPlayer::askedBeforeTheSoundIsHandedOn() {
    QFETCH(Asked, asked);
    QFETCH(QString, plays);
    QFETCH(SongAdjust, adjust);
    QFETCH(bool, paused);
    SongAdjust lower;
    lower.setSemitones(-2);
    lower.setTempoPercent(110);

    SoundPlayer player;
    QSignalSpy started(&player, &SoundPlayer::started);
    QSignalSpy failed(&player, &SoundPlayer::error);
    QSignalSpy pauses(&player, &SoundPlayer::pausedChanged);
    player.setVolume(40);
    switch (asked) {
        case Asked::Play:
            player.play(first, lower);
            break;
        case Asked::Properties:
            player.setEnabled(false);
            player.setFileName(first);
            player.setEnabled(true);
            break;
        case Asked::PlayThenPause:
            player.play(first, lower);
            player.setPaused(true);
            break;
        case Asked::NewestOfTwo:
            player.play(first, lower);
            player.play(second);
            break;
        case Asked::PlayThenStop:
            player.play(first, lower);
            player.stop();
            break;
        case Asked::Nothing:
            player.setPaused(true);  // nothing to hold
            break;
    }
    // Nothing plays yet, but the player tells what it will do.
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.position().kind, SoundPosition::Kind::Nothing);
    QCOMPARE(player.isPaused(), paused);
    QCOMPARE(player.adjust(), adjust);
    QCOMPARE(player.volume(), 40);
    QCOMPARE(player.fileName(), plays);
    QTest::qWait(50);
    QVERIFY(started.isEmpty());

    player.attach(std::make_unique<EngineModule>(engine));
    if (plays.isEmpty()) {
        QTest::qWait(200);
        QVERIFY(started.isEmpty());
        QVERIFY(!engine.isPlaying());
    } else {
        QVERIFY(started.wait(5000));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first().toString(), plays);
        QVERIFY(player.isPlaying());
        QCOMPARE(engine.adjust(), adjust);
    }
    QVERIFY(failed.isEmpty());
    QCOMPARE(engine.volume(), 40);
    QCOMPARE(player.isPaused(), paused);
    QCOMPARE(engine.isPaused(), paused);
    // The pause asked for while waiting is told once, not again when the sound takes it.
    QCOMPARE(pauses.size(), paused ? 1 : 0);
    if (paused) {
        QCOMPARE(peak(render(engine, 2048)), 0.0f);
        player.setPaused(false);
        QVERIFY(!player.isPaused());
    }
    if (!plays.isEmpty()) {
        QVERIFY(peak(render(engine, 4096)) > 0.01f);
        QCOMPARE(player.position().kind, SoundPosition::Kind::Sampled);
        QVERIFY(player.position().sampledMs > 0);
        QVERIFY(!player.isMidiFile(plays));
    }
}

void TestSoundPlayer::pressesSayWhyTheSoundWillNotCome() {
    const QString reason = QStringLiteral("Не удалось загрузить звуковой модуль программы: нет");
    SoundPlayer player;
    QSignalSpy failed(&player, &SoundPlayer::error);
    QSignalSpy pauses(&player, &SoundPlayer::pausedChanged);
    // A press that waited, held meanwhile, hears it when the news comes.
    player.play(first);
    player.setPaused(true);
    player.unavailable(reason);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first(), (QVariantList{first, reason}));
    QVERIFY(!player.isPaused());
    QCOMPARE(pauses.size(), 2);
    QCOMPARE(pauses.last().first().toBool(), false);

    // Every later press hears it at once; a stop and a pause have nothing to say.
    player.stop();
    player.setPaused(true);
    QVERIFY(!player.isPaused());
    player.setFileName(second);
    player.setEnabled(true);
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.last(), (QVariantList{second, reason}));
    player.play(first);
    QCOMPARE(failed.size(), 3);
    QCOMPARE(failed.last(), (QVariantList{first, reason}));
    QVERIFY(!player.isPlaying());
}

void TestSoundPlayer::microphoneWaitsForTheSound_data() {
    QTest::addColumn<int>("settings");   // how many times the microphone is set before
    QTest::addColumn<int>("questions");  // how many times the devices are asked for before
    QTest::newRow("nothing asked") << 0 << 0;
    QTest::newRow("set") << 1 << 0;
    QTest::newRow("set twice") << 2 << 0;
    QTest::newRow("devices asked for") << 0 << 1;
    QTest::newRow("devices asked for twice, set") << 1 << 2;
}

void TestSoundPlayer::microphoneWaitsForTheSound() {
    QFETCH(int, settings);
    QFETCH(int, questions);
    const std::vector<CaptureDevice> devices{
        {QStringLiteral("default"), QStringLiteral("Встроенный")},
        {QStringLiteral("usb"), QStringLiteral("USB")}};
    MicrophoneSettings newest;
    SoundPlayer player;
    QSignalSpy listed(&player, &SoundPlayer::captureDevicesChanged);
    for (int n = 1; n <= settings; ++n) {
        newest = {n % 2 == 1, Echo(n), MicGain::fromStep(-n), QStringLiteral("usb")};
        player.setMicrophone(newest);
    }
    for (int n = 0; n < questions; ++n) player.listCaptureDevices();
    QVERIFY(player.microphone() == newest);
    QVERIFY(listed.isEmpty());
    // Nothing to record before the sound is there.
    player.startRecording(dir.filePath(QStringLiteral("a.flac")));
    QVERIFY(!player.isRecording());

    FakeSound sound;
    sound.devices = devices;
    player.attach(sound.module());
    // The microphone as last set, once; the devices asked for once however often they were.
    QCOMPARE(sound.microphones.size(), 1);
    QVERIFY(sound.microphones.first() == newest);
    QCOMPARE(sound.deviceQuestions, questions > 0 ? 1 : 0);
    QCOMPARE(listed.size(), questions > 0 ? 1 : 0);
    if (questions > 0)
        QCOMPARE(listed.first().first().value<QList<CaptureDevice>>(),
                 QList<CaptureDevice>(devices.begin(), devices.end()));
    QVERIFY(sound.recordings.isEmpty());

    // Once it is there, each call goes straight on.
    const MicrophoneSettings later{true, Echo::None, MicGain(200), QString()};
    player.setMicrophone(later);
    QCOMPARE(sound.microphones.size(), 2);
    QVERIFY(sound.microphones.last() == later);
    player.listCaptureDevices();
    QCOMPARE(sound.deviceQuestions, questions > 0 ? 2 : 1);
    const QString path = dir.filePath(QStringLiteral("b.flac"));
    player.startRecording(path);
    QCOMPARE(sound.recordings, QStringList{path});
    QVERIFY(player.isRecording());
    player.stopRecording();
    QCOMPARE(sound.recordingStops, 1);
    QVERIFY(!player.isRecording());
}

void TestSoundPlayer::microphoneEventsAreSignals() {
    SoundPlayer player;
    FakeSound sound;
    player.attach(sound.module());
    QSignalSpy listed(&player, &SoundPlayer::captureDevicesChanged);
    QSignalSpy notices(&player, &SoundPlayer::microphoneNotice);
    QSignalSpy failures(&player, &SoundPlayer::recordingFailed);

    sound.changeDevices({{QStringLiteral("usb"), QStringLiteral("USB")}});
    sound.changeDevices({});
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.at(0).first().value<QList<CaptureDevice>>().size(), 1);
    QVERIFY(listed.at(1).first().value<QList<CaptureDevice>>().isEmpty());

    const QString gone = QStringLiteral("Микрофон отключён");
    sound.notice(gone);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().toString(), gone);

    const QString path = dir.filePath(QStringLiteral("c.flac"));
    player.startRecording(path);
    const QString full = QStringLiteral("На диске нет места.");
    sound.failRecording(full);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first(), (QVariantList{path, full}));
    QVERIFY(!player.isRecording());
}

void TestSoundPlayer::noSoundNoDevices() {
    // The sound will not come: a question that waited, and every later one, hears of no device.
    SoundPlayer player;
    QSignalSpy listed(&player, &SoundPlayer::captureDevicesChanged);
    player.listCaptureDevices();
    player.unavailable(QStringLiteral("Не удалось загрузить звуковой модуль программы: нет"));
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed.first().first().value<QList<CaptureDevice>>().isEmpty());
    player.listCaptureDevices();
    QCOMPARE(listed.size(), 2);
    QVERIFY(listed.last().first().value<QList<CaptureDevice>>().isEmpty());
}

QTEST_MAIN(TestSoundPlayer)
#include "test_sound_player.moc"
