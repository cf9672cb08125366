// The module's player over an engine, as the program drives it through SoundPlayer: a press
// as one call or as its two properties, the newest request winning, a pause, the end of a
// song, and the errors a user is told about.

#include "sound_client/sound_player.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/engine_module.h"
#include "support/sound_fixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace TestAudio;

Q_DECLARE_METATYPE(SongAdjust)

namespace QTest {
template <>
char* toString(const SongAdjust& adjust) {
    return qstrdup(qPrintable(QStringLiteral("key %1, tempo %2 %, melody %3")
                                  .arg(adjust.semitones())
                                  .arg(adjust.tempoPercent())
                                  .arg(adjust.melody() ? "on" : "off")));
}
}  // namespace QTest

namespace {

// The two ways a press reaches the player: play(), as the program presses now, and the property
// pair a media player control is driven by (disable, new name, enable), which must still work.
void addPressWays() {
    QTest::addColumn<bool>("byProperties");
    QTest::newRow("play()") << false;
    QTest::newRow("disable, name, enable") << true;
}

// The window's player with the module's sound over engine, as the program has it once the
// module is loaded.
std::unique_ptr<SoundPlayer> playerOver(AudioEngine& engine) {
    auto player = std::make_unique<SoundPlayer>();
    player->attach(std::make_unique<EngineModule>(engine));
    return player;
}

void press(SoundPlayer& player, bool byProperties, const QString& path) {
    if (byProperties) {
        player.setEnabled(false);
        player.setFileName(path);
        player.setEnabled(true);
    } else {
        player.play(path);
    }
}

// An organ note, which does not fade, from the start to 1 s (192 ticks at 120 beats a minute).
QByteArray organNote() {
    const char events[] = {
        0x00,       char(0xC0), 19,                    // church organ
        0x00,       char(0x90), 60,         100,       // note on at once
        char(0x81), 0x40,       char(0x80), 60,   64,  // note off after 192 ticks
        0x00,       char(0xFF), 0x2F,       0x00,      // end of track
    };
    return midiHeader(0, 1) + midiTrack(QByteArray(events, sizeof(events)));
}

// An ocarina, nearly a sine, on A4 (440 Hz) for 3 s.
QByteArray ocarinaA4() {
    return midiHeader(0, 1) +
           midiTrack(midiEvent(0, {0xC0, 79}) + midiEvent(0, {0x90, 69, 100}) +
                     midiEvent(576, {0x80, 69, 64}) + midiEvent(0, {0xFF, 0x2F, 0x00}));
}

// A piano note of an eighth, then the track's end: a MIDI song over in a quarter of a second.
QByteArray shortMidi() {
    return midiHeader(0, 1) +
           midiTrack(midiEvent(0, {0x90, 60, 100}) + midiEvent(48, {0x80, 60, 64}) +
                     midiEvent(0, {0xFF, 0x2F, 0x00}));
}

// As the device would play it: blocks until the song is over, at most 15 s of it.
void renderToTheEnd(AudioEngine& engine) {
    for (int i = 0; i < 60 && engine.isPlaying(); ++i) render(engine, rate / 4);
}

double semitonesFromA4(double frequency) {
    return 12 * std::log2(frequency / 440.0);
}

}  // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() {
        player.reset();  // first: the engine has one player's handlers at a time
        engine.stop();
    }

    void pressPlaysTheFile_data();
    void pressPlaysTheFile();
    void onlyTheNewestRequestPlays_data();
    void onlyTheNewestRequestPlays();
    void stopRequests_data();
    void stopRequests();
    void disabledPlayerStaysSilent();
    void unplayableFileIsReported();
    void noSoundOutputIsReported_data();
    void noSoundOutputIsReported();
    void pressBeforeTheEngineIsReadyPlaysWhenItIs();
    void pauseHoldsTheSongWhereItStands_data();
    void pauseHoldsTheSongWhereItStands();
    void pauseWithNothingPlayingDoesNothing_data();
    void pauseWithNothingPlayingDoesNothing();
    void pressOrStopEndsAPause_data();
    void pressOrStopEndsAPause();
    void pauseWhileTheFileOpensHoldsItAtItsBeginning();
    void soundFontProblemIsTold_data();
    void soundFontProblemIsTold();
    void pressCarriesItsKeyAndTempo_data();
    void pressCarriesItsKeyAndTempo();
    void changeWhileTheNextFileOpensIsForTheSongBefore();
    void volumeHoldsForEverySong();
    void midiFilesAreKnownByTheirContent_data();
    void midiFilesAreKnownByTheirContent();
    void endIsToldForTheNewestSongOnly_data();
    void endIsToldForTheNewestSongOnly();

private:
    QTemporaryDir dir;
    AudioEngine engine;
    std::unique_ptr<SoundPlayer> player;
    QString midi, wav;
};

void TestPlayer::initTestCase() {
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, soundFont());
    midi = writeMidi(dir.path(), QStringLiteral("song.mid"));
    wav = writeWav(dir.path(), QStringLiteral("song.wav"), 48000, 2.0);
}

void TestPlayer::init() {
    player = playerOver(engine);
}

void TestPlayer::pressPlaysTheFile_data() {
    addPressWays();
}

void TestPlayer::pressPlaysTheFile() {
    QFETCH(bool, byProperties);
    QSignalSpy started(player.get(), &SoundPlayer::started);
    press(*player, byProperties, midi);
    QVERIFY(started.wait(5000));
    QCOMPARE(started.first().first().toString(), midi);
    QVERIFY(player->isEnabled());
    QCOMPARE(player->fileName(), midi);
    QVERIFY(peak(render(engine, rate / 10)) > 0.01f);
}

void TestPlayer::onlyTheNewestRequestPlays_data() {
    addPressWays();
}

void TestPlayer::onlyTheNewestRequestPlays() {
    QFETCH(bool, byProperties);
    QSignalSpy started(player.get(), &SoundPlayer::started);
    QSignalSpy failed(player.get(), &SoundPlayer::error);
    press(*player, byProperties, dir.filePath(QStringLiteral("missing.mid")));
    press(*player, byProperties, midi);
    press(*player, byProperties, wav);
    QVERIFY(started.wait(5000));
    QTest::qWait(100);  // let any stale result arrive too
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toString(), wav);
    QVERIFY(failed.isEmpty());
}

void TestPlayer::stopRequests_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("midiFile");
    QTest::addColumn<bool>("paused");
    QTest::newRow("reset: stop()") << "stop" << false << false;
    QTest::newRow("empty name, then disabled") << "empty name" << false << false;
    QTest::newRow("disabled") << "disabled" << false << false;
    // A MIDI note's release and the reverb's tail must not ring on, nor a note held by a pause.
    QTest::newRow("stop(), MIDI") << "stop" << true << false;
    QTest::newRow("stop(), MIDI paused") << "stop" << true << true;
    QTest::newRow("stop(), sound file paused") << "stop" << false << true;
    QTest::newRow("disabled, MIDI paused") << "disabled" << true << true;
}

void TestPlayer::stopRequests() {
    QFETCH(QString, how);
    QFETCH(bool, midiFile);
    QFETCH(bool, paused);
    player->play(midiFile ? midi : wav);
    QVERIFY(waitStarted(*player));
    QVERIFY(peak(render(engine, 1024)) > 0.01f);
    if (paused) {
        player->setPaused(true);
        QVERIFY(player->isPaused());
    }
    if (how == u"stop") {
        player->stop();
    } else {
        if (how == u"empty name")
            player->setFileName(QString());
        player->setEnabled(false);
    }
    QCOMPARE(peak(render(engine, 1024)), 0.0f);
    QVERIFY(!engine.isPlaying());
    QVERIFY(!player->isPaused());
    QCOMPARE(peak(render(engine, rate / 2)), 0.0f);
}

void TestPlayer::disabledPlayerStaysSilent() {
    QSignalSpy started(player.get(), &SoundPlayer::started);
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
    QSignalSpy failed(player.get(), &SoundPlayer::error);
    player->play(dir.path());
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.first().at(0).toString(), dir.path());
    QVERIFY(!failed.first().at(1).toString().isEmpty());
}

void TestPlayer::noSoundOutputIsReported_data() {
    addPressWays();
}

void TestPlayer::noSoundOutputIsReported() {
    QFETCH(bool, byProperties);
    AudioEngine silent;
    silent.setOutputState(AudioEngine::Output::None);
    const auto withoutOutput = playerOver(silent);
    QSignalSpy failed(withoutOutput.get(), &SoundPlayer::error);
    // Once per press, however many steps the press takes.
    press(*withoutOutput, byProperties, wav);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(1).toString(), AudioEngine::noOutputReason());
}

void TestPlayer::pressBeforeTheEngineIsReadyPlaysWhenItIs() {
    AudioEngine starting;  // output still Starting, no rate, no soundfont
    const auto early = playerOver(starting);
    early->play(midi);
    QVERIFY(waitStarted(*early));
    QVERIFY(starting.isPlaying());
    starting.setOutputState(AudioEngine::Output::Offline);
    starting.loadSoundFont(rate, soundFont());
    const int first = firstSound(render(starting, rate / 10));
    QVERIFY(first >= 0 && first < rate / 100);
}

void TestPlayer::pauseHoldsTheSongWhereItStands_data() {
    QTest::addColumn<bool>("midiFile");
    QTest::newRow("MIDI") << true;
    QTest::newRow("sound file") << false;
}

void TestPlayer::pauseHoldsTheSongWhereItStands() {
    QFETCH(bool, midiFile);
    // The organ's note lasts 1 s and the ramp's level tells how far it has played: paused half
    // way for longer than the rest of the song, either goes on sounding from where it stood.
    const QString path = midiFile ? writeFile(dir.path(), QStringLiteral("organ.mid"), organNote())
                                  : writeRamp(dir.path(), rate, 1.0);
    QSignalSpy changes(player.get(), &SoundPlayer::pausedChanged);
    player->play(path);
    QVERIFY(waitStarted(*player));
    const auto before = render(engine, rate / 2);
    QVERIFY(peak(before) > 0.01f);

    player->setPaused(true);
    QVERIFY(player->isPaused());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.last().first().toBool(), true);
    QCOMPARE(peak(render(engine, 2 * rate)), 0.0f);  // from the very first block
    QVERIFY(engine.isPlaying());
    player->setPaused(true);
    QCOMPARE(changes.size(), 1);

    player->setPaused(false);
    QVERIFY(!player->isPaused());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.last().first().toBool(), false);
    const auto after = render(engine, 64);
    QVERIFY2(peak(after) > 0.01f, "silent after the pause");
    if (!midiFile)
        QVERIFY2(std::fabs(after[0] - before.back()) < 0.001f,
                 qPrintable(QStringLiteral("%1 then %2").arg(before.back()).arg(after[0])));
    // The rest of the song is still to come, and only then does it end.
    render(engine, rate / 3);
    QVERIFY(engine.isPlaying());
}

void TestPlayer::pauseWithNothingPlayingDoesNothing_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("no press yet") << "";
    QTest::newRow("after stop()") << "stop";
    QTest::newRow("after the song ended") << "ended";
    QTest::newRow("after a file that cannot be played") << "unplayable";
}

void TestPlayer::pauseWithNothingPlayingDoesNothing() {
    QFETCH(QString, before);
    if (before == u"stop") {
        player->play(wav);
        QVERIFY(waitStarted(*player));
        player->stop();
    } else if (before == u"ended") {
        player->play(writeWav(dir.path(), QStringLiteral("short.wav"), rate, 0.1));
        QVERIFY(waitStarted(*player));
        render(engine, rate / 2);
        QVERIFY(!engine.isPlaying());
    } else if (before == u"unplayable") {
        QSignalSpy failed(player.get(), &SoundPlayer::error);
        player->play(dir.path());
        QVERIFY(failed.wait(5000));
    }
    QSignalSpy changes(player.get(), &SoundPlayer::pausedChanged);
    player->setPaused(true);
    QVERIFY(!player->isPaused());
    QVERIFY(changes.isEmpty());
    QVERIFY(!engine.isPaused());
    // The next press plays at once.
    player->play(wav);
    QVERIFY(waitStarted(*player));
    QVERIFY(peak(render(engine, 1024)) > 0.01f);
}

void TestPlayer::pressOrStopEndsAPause_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("play()") << "play";
    QTest::newRow("disable, name, enable") << "properties";
    QTest::newRow("the same file again") << "again";
    QTest::newRow("stop()") << "stop";
}

void TestPlayer::pressOrStopEndsAPause() {
    QFETCH(QString, how);
    player->play(wav);
    QVERIFY(waitStarted(*player));
    render(engine, rate / 2);
    player->setPaused(true);
    QSignalSpy changes(player.get(), &SoundPlayer::pausedChanged);
    if (how == u"stop")
        player->stop();
    else
        press(*player, how == u"properties", how == u"again" ? wav : midi);
    QVERIFY(!player->isPaused());
    // Once, though a press by the properties takes three steps.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toBool(), false);
    if (how == u"stop") {
        QCOMPARE(peak(render(engine, 1024)), 0.0f);
        return;
    }
    QVERIFY(waitStarted(*player));
    const int first = firstSound(render(engine, rate / 10));
    QVERIFY2(first >= 0 && first < rate / 100, qPrintable(QString::number(first)));
}

void TestPlayer::pauseWhileTheFileOpensHoldsItAtItsBeginning() {
    const QString ramp = writeRamp(dir.path(), rate, 1.0);
    player->play(ramp);
    player->setPaused(true);  // before the file is open
    QVERIFY(player->isPaused());
    QVERIFY(waitStarted(*player));
    QVERIFY(player->isPaused());
    QCOMPARE(peak(render(engine, rate / 2)), 0.0f);
    player->setPaused(false);
    const auto after = render(engine, 64);
    QVERIFY(engine.isPlaying());
    QVERIFY2(after.back() < 0.01f, qPrintable(QString::number(after.back())));
}

void TestPlayer::soundFontProblemIsTold_data() {
    QTest::addColumn<QStringList>("soundFonts");
    QTest::addColumn<bool>("pressFirst");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("toldToInstall");
    const QString missing = QStringLiteral("/nonexistent.sf2");
    const QString junk = writeFile(dir.path(), QStringLiteral("junk.sf2"), "not a soundfont");
    const QString notFound = QStringLiteral("файл не найден");
    const QString broken = QStringLiteral("повреждён");
    const auto named = [](const QString& path) { return u'«' + path + u'»'; };
    // The package is named only when there is no soundfont at all; a broken one is the
    // package's own file, already installed.
    QTest::newRow("missing") << QStringList{missing} << false
                             << QStringList{named(missing), notFound} << true;
    QTest::newRow("missing, pressed while it was being tried")
        << QStringList{missing} << true << QStringList{named(missing), notFound} << true;
    QTest::newRow("not a soundfont")
        << QStringList{junk} << false << QStringList{named(junk), broken} << false;
    QTest::newRow("a folder") << QStringList{dir.path()} << false
                              << QStringList{named(dir.path()), QStringLiteral("папка")} << false;
    QTest::newRow("the chosen one missing, the system's broken")
        << QStringList{missing, junk} << false
        << QStringList{named(missing), notFound, named(junk), broken} << false;
}

void TestPlayer::soundFontProblemIsTold() {
    QFETCH(QStringList, soundFonts);
    QFETCH(bool, pressFirst);
    QFETCH(QStringList, told);
    QFETCH(bool, toldToInstall);
    AudioEngine withoutSoundFont;
    withoutSoundFont.setOutputState(AudioEngine::Output::Offline);
    const auto press = playerOver(withoutSoundFont);
    QSignalSpy failed(press.get(), &SoundPlayer::error);
    if (pressFirst) {
        press->play(midi);
        QVERIFY(waitStarted(*press));
    }
    withoutSoundFont.loadSoundFont(rate, soundFonts);
    if (!pressFirst)
        press->play(midi);
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), midi);
    const QString reason = failed.first().at(1).toString();
    for (const QString& part : told) QVERIFY2(reason.contains(part), qPrintable(reason));
    QCOMPARE(reason.contains(QStringLiteral("fluid-soundfont-gm")), toldToInstall);
    // Sound files still play.
    press->play(wav);
    QVERIFY(waitStarted(*press));
    QVERIFY(peak(render(withoutSoundFont, 1024)) > 0.01f);
}

void TestPlayer::pressCarriesItsKeyAndTempo_data() {
    QTest::addColumn<SongAdjust>("pressed");
    QTest::addColumn<SongAdjust>("kept");
    QTest::newRow("the original") << SongAdjust{} << SongAdjust{};
    QTest::newRow("a fifth up, slower, no melody")
        << SongAdjust{7, 80, false} << SongAdjust{7, 80, false};
    QTest::newRow("beyond the bounds") << SongAdjust{-40, 400, true} << SongAdjust{-12, 150, true};
}

void TestPlayer::pressCarriesItsKeyAndTempo() {
    QFETCH(SongAdjust, pressed);
    QFETCH(SongAdjust, kept);
    // Another song plays at another key first: the press brings its own.
    player->play(wav, {5, 120, true});
    QVERIFY(waitStarted(*player));
    player->play(writeFile(dir.path(), QStringLiteral("a4.mid"), ocarinaA4()), pressed);
    QCOMPARE(player->adjust(), kept);
    QVERIFY(waitStarted(*player));
    QCOMPARE(engine.adjust(), kept);
    QCOMPARE(player->adjust(), kept);
    render(engine, rate / 2);
    const double heard = semitonesFromA4(pitch(render(engine, rate / 2)));
    QVERIFY2(std::fabs(heard - kept.semitones()) < 0.2, qPrintable(QString::number(heard)));
}

void TestPlayer::changeWhileTheNextFileOpensIsForTheSongBefore() {
    const QString a4 = writeFile(dir.path(), QStringLiteral("a4.mid"), ocarinaA4());
    player->play(a4, {2, 100, true});
    QVERIFY(waitStarted(*player));
    render(engine, rate / 4);
    // The next press is still being opened (its result waits for the event loop) when the key
    // changes: the change is the old song's, and the new one starts at its own press's key.
    player->play(a4, {-3, 100, true});
    player->setAdjust({5, 100, true});
    QCOMPARE(player->adjust(), (SongAdjust{-3, 100, true}));
    QVERIFY(waitStarted(*player));
    QCOMPARE(engine.adjust(), (SongAdjust{-3, 100, true}));
    render(engine, rate / 2);
    QVERIFY(std::fabs(semitonesFromA4(pitch(render(engine, rate / 2))) + 3) < 0.2);
    // Once it plays, a change is its own.
    player->setAdjust({4, 100, true});
    QCOMPARE(player->adjust(), (SongAdjust{4, 100, true}));
    QCOMPARE(engine.adjust(), (SongAdjust{4, 100, true}));
}

void TestPlayer::volumeHoldsForEverySong() {
    player->play(wav);
    QVERIFY(waitStarted(*player));
    const auto full = render(engine, rate / 4);
    player->setVolume(40);
    QCOMPARE(player->volume(), 40);
    // The next press, and the one after, play at that level from their first sample.
    for (const QString& path : {wav, midi}) {
        player->play(path);
        QVERIFY(waitStarted(*player));
        const auto heard = render(engine, rate / 4);
        if (path == wav) {
            for (size_t i = 0; i < heard.size(); ++i)
                QVERIFY(std::fabs(heard[i] - 0.4f * full[i]) < 1e-6f);
        } else {
            QVERIFY(peak(heard) > 0.005f);
        }
    }
    QCOMPARE(engine.volume(), 40);
    player->setVolume(100);
}

void TestPlayer::midiFilesAreKnownByTheirContent_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isMidi");
    QFile song(midi);
    song.open(QIODevice::ReadOnly);
    const QByteArray smf = song.readAll();
    QFile tone(wav);
    tone.open(QIODevice::ReadOnly);
    const QByteArray riffWave = tone.read(64);
    const auto le32 = [](quint32 value) {
        QByteArray bytes;
        for (int shift : {0, 8, 16, 24}) bytes += char(value >> shift);
        return bytes;
    };
    QTest::newRow("a MIDI file") << midi << true;
    QTest::newRow("a karaoke file")
        << writeFile(dir.path(), QStringLiteral("song.kar"), smf) << true;
    QTest::newRow("MIDI in a RIFF wrapper")
        << writeFile(dir.path(), QStringLiteral("song.rmi"),
                     "RIFF" + le32(quint32(smf.size() + 12)) + "RMIDdata" +
                         le32(quint32(smf.size())) + smf)
        << true;
    QTest::newRow("MIDI named .wav")
        << writeFile(dir.path(), QStringLiteral("midi.wav"), smf) << true;
    QTest::newRow("a WAV file") << wav << false;
    QTest::newRow("a WAV file named .mid")
        << writeFile(dir.path(), QStringLiteral("wave.mid"), riffWave) << false;
    QTest::newRow("missing") << dir.filePath(QStringLiteral("missing.mid")) << false;
    QTest::newRow("a folder") << dir.path() << false;
    QTest::newRow("empty") << writeFile(dir.path(), QStringLiteral("empty.mid"), {}) << false;
}

void TestPlayer::midiFilesAreKnownByTheirContent() {
    QFETCH(QString, path);
    QFETCH(bool, isMidi);
    QCOMPARE(player->isMidiFile(path), isMidi);
}

void TestPlayer::endIsToldForTheNewestSongOnly_data() {
    QTest::addColumn<bool>("midiFile");
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("a sound file plays to its end") << false << "";
    QTest::newRow("a MIDI song plays to its end") << true << "";
    QTest::newRow("held by a pause past its end, then on to it") << false << "pause";
    QTest::newRow("stopped before its end") << false << "stop";
    QTest::newRow("stopped by the properties before its end") << true << "disable";
    QTest::newRow("replaced by a press before its end") << true << "press";
    // The end is on its way to the window when the next press comes: it is the old song's.
    QTest::newRow("a press before the end reached the window") << false << "ended, press";
    QTest::newRow("stop() before the end reached the window") << true << "ended, stop";
}

void TestPlayer::endIsToldForTheNewestSongOnly() {
    QFETCH(bool, midiFile);
    QFETCH(QString, meanwhile);
    const QString song = midiFile ? writeFile(dir.path(), QStringLiteral("short.mid"), shortMidi())
                                  : writeWav(dir.path(), QStringLiteral("short.wav"), rate, 0.25);
    QSignalSpy ended(player.get(), &SoundPlayer::ended);
    player->play(song);
    QVERIFY(waitStarted(*player));
    render(engine, rate / 10);
    if (meanwhile == u"pause") {
        player->setPaused(true);
        render(engine, rate);
        QTest::qWait(100);
        QVERIFY(ended.isEmpty());
        player->setPaused(false);
    } else if (meanwhile == u"stop") {
        player->stop();
    } else if (meanwhile == u"disable") {
        player->setEnabled(false);
    } else if (meanwhile == u"press") {
        player->play(wav);
        QVERIFY(waitStarted(*player));
    }
    if (meanwhile == u"press")
        render(engine, rate / 2);  // past where the first song would have ended, not the second
    else
        renderToTheEnd(engine);
    if (meanwhile == u"ended, press") {
        player->play(wav);
        QVERIFY(waitStarted(*player));
        render(engine, rate / 4);
    } else if (meanwhile == u"ended, stop") {
        player->stop();
    }
    if (meanwhile.isEmpty() || meanwhile == u"pause") {
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!player->isPlaying());
    }
    // Once, and never for what a request replaced or stopped.
    render(engine, rate / 4);
    QTest::qWait(100);
    QCOMPARE(ended.size(), meanwhile.isEmpty() || meanwhile == u"pause" ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
