// The player as the main window drives it: its two properties, the newest request winning, and
// the errors a user is told about.

#include "app/audio_engine.h"
#include "app/player.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;

// Works the player without a window and judges it by its signals and by what the engine renders.
// One engine, set to Offline and prepared once, serves most tests; init makes a new player on it
// before each test and cleanup stops the sound after it. Tests that need an engine without output
// or not yet prepared build their own.
class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { engine.stop(); }

    void pressSequencePlaysTheFile();
    void onlyTheNewestRequestPlays();
    void stopRequests_data();
    void stopRequests();
    void disabledPlayerStaysSilent();
    void unplayableFileIsReported();
    void noSoundOutputIsReported();
    void pressBeforeTheEngineIsReadyPlaysWhenItIs();

private:
    // The order a press follows. Disabling first makes the last step a real change from off to on,
    // even when an earlier press left the player enabled.
    void press(const QString& path) {
        player->setEnabled(false);
        player->setFileName(path);
        player->setEnabled(true);
    }

    QTemporaryDir dir;
    AudioEngine engine;
    // Declared after the engine and therefore destroyed before it, as the player works on that
    // engine.
    std::unique_ptr<Player> player;
    QString midi, wav;
};

void TestPlayer::initTestCase() {
    engine.setOutput(AudioEngine::Output::Offline);
    engine.prepare(rate, soundFont());
    midi = writeMidi(dir.path(), QStringLiteral("song.mid"));
    wav = writeWav(dir.path(), QStringLiteral("song.wav"), 48000, 2.0);
}

void TestPlayer::init() {
    player = std::make_unique<Player>(engine);
}

void TestPlayer::pressSequencePlaysTheFile() {
    QSignalSpy started(player.get(), &Player::started);
    press(midi);
    QVERIFY(started.wait(5000));
    QCOMPARE(started.first().first().toString(), midi);
    QVERIFY(player->isEnabled());
    QCOMPARE(player->fileName(), midi);
    QVERIFY(peak(render(engine, rate / 10)) > 0.01f);
}

// The missing file would raise an error and the MIDI file a second start if their results were not
// dropped.
void TestPlayer::onlyTheNewestRequestPlays() {
    QSignalSpy started(player.get(), &Player::started);
    QSignalSpy failed(player.get(), &Player::error);
    press(dir.filePath(QStringLiteral("missing.mid")));
    press(midi);
    press(wav);
    QVERIFY(started.wait(5000));
    QTest::qWait(100);  // let any stale result arrive too
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toString(), wav);
    QVERIFY(failed.isEmpty());
}

void TestPlayer::stopRequests_data() {
    QTest::addColumn<bool>("emptyName");
    QTest::newRow("reset: empty name, then disabled") << true;
    QTest::newRow("disabled") << false;
}

void TestPlayer::stopRequests() {
    QFETCH(bool, emptyName);
    press(wav);
    QVERIFY(waitStarted(*player));
    // Shows that there was sound to stop; without it the zero below would prove nothing.
    QVERIFY(peak(render(engine, 1024)) > 0.1f);
    if (emptyName)
        player->setFileName(QString());
    player->setEnabled(false);
    QCOMPARE(peak(render(engine, 1024)), 0.0f);
    QVERIFY(!engine.isPlaying());
}

void TestPlayer::disabledPlayerStaysSilent() {
    QSignalSpy started(player.get(), &Player::started);
    player->setEnabled(false);
    player->setFileName(wav);
    QTest::qWait(200);
    QVERIFY(started.isEmpty());
    QCOMPARE(peak(render(engine, 1024)), 0.0f);
    // Enabling it again starts the file it holds.
    player->setEnabled(true);
    QVERIFY(started.wait(5000));
}

void TestPlayer::unplayableFileIsReported() {
    QSignalSpy failed(player.get(), &Player::error);
    press(dir.path());
    QVERIFY(failed.wait(5000));
    // The error carries the path first and the reason second.
    QCOMPARE(failed.first().at(0).toString(), dir.path());
    QVERIFY(!failed.first().at(1).toString().isEmpty());
}

void TestPlayer::noSoundOutputIsReported() {
    AudioEngine silent;
    silent.setOutput(AudioEngine::Output::None);
    Player withoutOutput(silent);
    QSignalSpy failed(&withoutOutput, &Player::error);
    withoutOutput.setEnabled(false);
    withoutOutput.setFileName(wav);
    withoutOutput.setEnabled(true);
    // Checked without waiting: the error is raised inside setEnabled.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(1).toString(), AudioEngine::noOutputReason());
}

void TestPlayer::pressBeforeTheEngineIsReadyPlaysWhenItIs() {
    AudioEngine starting;  // output still Starting, no rate, no soundfont
    Player early(starting);
    early.setEnabled(false);
    early.setFileName(midi);
    early.setEnabled(true);
    // The start is announced although no sound can come out yet.
    QVERIFY(waitStarted(early));
    QVERIFY(starting.isPlaying());
    starting.setOutput(AudioEngine::Output::Offline);
    starting.prepare(rate, soundFont());
    const int first = firstSound(render(starting, rate / 10));
    // A negative value means no sound was found. The song must begin within the first hundredth of
    // a second: at a rate of 44100, before sample 441 of the 4410 rendered.
    QVERIFY(first >= 0 && first < rate / 100);
}

// No widgets here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
