// The program's sound as it starts: the output through SDL (its dummy driver here) and the
// soundfont chosen by the environment, falling back to the system's when that one is wrong.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/audio_track.h"
#include "support/sound_fixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;

class TestAudioSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { qputenv("LIROVANE_SOUNDFONT", chosen); }
    void wrongChosenSoundFontFallsBackToTheSystemOne_data();
    void wrongChosenSoundFontFallsBackToTheSystemOne();

private:
    QTemporaryDir dir;
    QByteArray chosen = qgetenv("LIROVANE_SOUNDFONT");
};

void TestAudioSystem::initTestCase() {
    if (!QFileInfo::exists(QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2")))
        QSKIP("no system soundfont (fluid-soundfont-gm) to fall back to");
}

void TestAudioSystem::wrongChosenSoundFontFallsBackToTheSystemOne_data() {
    QTest::addColumn<QString>("soundFont");
    QTest::newRow("missing") << QStringLiteral("/nonexistent.sf2");
    QTest::newRow("not a soundfont")
        << writeFile(dir.path(), QStringLiteral("junk.sf2"), "not a soundfont");
}

void TestAudioSystem::wrongChosenSoundFontFallsBackToTheSystemOne() {
    QFETCH(QString, soundFont);
    qputenv("LIROVANE_SOUNDFONT", QFile::encodeName(soundFont));
    const QString midi = writeMidi(dir.path(), QStringLiteral("song.mid"));
    AudioSystem system;
    AudioEngine& engine = system.engine();
    system.startInBackground();
    // A MIDI file waits until the soundfont is loaded or known to be missing.
    AudioEngine::PlayResult result = AudioEngine::PlayResult::Waiting;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (engine.output() == AudioEngine::Output::None)
                return true;
            QString error;
            result = engine.play(AudioTrack::open(midi, &error));
            return result != AudioEngine::PlayResult::Waiting;
        },
        30000));
    if (engine.output() == AudioEngine::Output::None)
        QSKIP("no sound output here, not even SDL's dummy one");
    QCOMPARE(result, AudioEngine::PlayResult::Started);
    engine.stop();
}

QTEST_GUILESS_MAIN(TestAudioSystem)
#include "test_audio_system.moc"
