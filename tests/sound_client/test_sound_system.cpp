// The sound module loaded as the program loads it, on a thread of its own: the real module
// from the build tree plays a press made before it was there (through SDL's dummy driver, which
// the test set-up chooses), and a module that is missing, is no sound module or is one of
// another version leaves the program without sound but saying why at every press.

#include "sound_client/module_interface.h"
#include "sound_client/sound_player.h"
#include "sound_client/sound_system.h"
#include "support/sound_fixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;

class TestSoundSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void moduleFromTheBuildTreePlays_data();
    void moduleFromTheBuildTreePlays();
    void missingOrWrongModuleIsTold_data();
    void missingOrWrongModuleIsTold();

private:
    QTemporaryDir dir;
    QString midi, wav;
};

void TestSoundSystem::initTestCase() {
    QCOMPARE(qgetenv("SDL_AUDIODRIVER"), QByteArray("dummy"));
    midi = writeMidi(dir.path(), QStringLiteral("song.mid"));
    wav = writeWav(dir.path(), QStringLiteral("song.wav"), 48000, 3.0);
}

void TestSoundSystem::moduleFromTheBuildTreePlays_data() {
    QTest::addColumn<bool>("isMidi");
    // MIDI waits for the soundfont, which the module loads after it has opened the device.
    QTest::newRow("MIDI") << true;
    QTest::newRow("WAV") << false;
}

void TestSoundSystem::moduleFromTheBuildTreePlays() {
    QFETCH(bool, isMidi);
    const QString song = isMidi ? midi : wav;
    SoundPlayer player;
    QSignalSpy started(&player, &SoundPlayer::started);
    QSignalSpy failed(&player, &SoundPlayer::error);
    // The first file that is there is taken, as the installed program skips the build tree's.
    SoundSystem system(
        player, {dir.filePath(QStringLiteral("none.so")), QStringLiteral(LIROVANE_SOUND_MODULE)});
    player.setVolume(0);  // the dummy driver hears nothing, but the engine renders anyway
    player.play(song);
    system.startInBackground();
    QVERIFY(started.wait(10000));
    QCOMPARE(started.first().first().toString(), song);
    QVERIFY(player.isAttached());
    QVERIFY(player.isPlaying());
    QCOMPARE(player.volume(), 0);
    QCOMPARE(player.isMidiFile(song), isMidi);
    // The device renders the song on: its position moves on.
    const SoundPosition::Kind kind =
        isMidi ? SoundPosition::Kind::Midi : SoundPosition::Kind::Sampled;
    QTRY_VERIFY_WITH_TIMEOUT(
        player.position().kind == kind &&
            (isMidi ? player.position().midiTick : player.position().sampledMs) > 0,
        10000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(1).toString()));
    player.stop();
    QVERIFY(!player.isPlaying());
}

void TestSoundSystem::missingOrWrongModuleIsTold_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("details");  // what the reason names
    const QString missing = dir.filePath(QStringLiteral("missing/lirovane_sound.so"));
    QTest::newRow("no file") << missing << QStringList{QDir::toNativeSeparators(missing)};
    const QString junk = writeFile(dir.path(), QStringLiteral("junk.so"), "not a library at all");
    QTest::newRow("not a library") << junk << QStringList{junk};
    QTest::newRow("a library without the factory")
        << QStringLiteral(MODULE_WITHOUT_FACTORY)
        << QStringList{QStringLiteral(MODULE_WITHOUT_FACTORY)};
    // Both versions named, so that the user can tell which of the two is out of date. The
    // module's factory would abort the test if it were called.
    const auto versions = [](int module) {
        return QStringList{QStringLiteral("версии %1").arg(module),
                           QStringLiteral("версии %1").arg(soundModuleVersion)};
    };
    QTest::newRow("a module of the next version")
        << QStringLiteral(MODULE_OF_NEXT_VERSION)
        << (QStringList{QStringLiteral(MODULE_OF_NEXT_VERSION)} + versions(soundModuleVersion + 1));
    QTest::newRow("a module from before modules told their version")
        << QStringLiteral(MODULE_WITHOUT_VERSION)
        << (QStringList{QStringLiteral(MODULE_WITHOUT_VERSION)} + versions(1));
}

void TestSoundSystem::missingOrWrongModuleIsTold() {
    QFETCH(QString, module);
    QFETCH(QStringList, details);
    SoundPlayer player;
    QSignalSpy failed(&player, &SoundPlayer::error);
    SoundSystem system(player, {module});
    player.play(wav);
    system.startInBackground();
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.first().first().toString(), wav);
    const QString reason = failed.first().last().toString();
    QVERIFY2(reason.startsWith(QStringLiteral("Не удалось загрузить звуковой модуль программы: ")),
             qPrintable(reason));
    for (const QString& detail : details) QVERIFY2(reason.contains(detail), qPrintable(reason));
    QVERIFY(!player.isAttached());
    player.play(midi);
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.last().last().toString(), reason);
}

QTEST_MAIN(TestSoundSystem)
#include "test_sound_system.moc"
