// The song's key, tempo, melody and the volume from the menu "Песня": the steps and their
// bounds, what each entry remembers in the section "karaoke" (stored with the entries, cleared
// by a reset, kept across a new path), stored values that mean nothing, the melody item of
// songs with and without a melody line, and the karaoke screen's corner.

#include "app/karaoke_session.h"
#include "app/karaoke_settings.h"
#include "karaoke/karaoke_screen.h"
#include "support/editor_helpers.h"
#include "support/lyrics_fixtures.h"
#include "support/program_fixture.h"
#include "support/sound_fixtures.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;

// Drives the whole program through a ProgramFixture: a test gives entries their files, presses a
// row, chooses menu items by object name and compares what the player, the engine, the karaoke
// settings and the stored file then hold. Sound is checked by rendering blocks from the engine
// inside the test, so silence, level and the end of a song need no sound device. Nearly all tests
// go through press(), because the melody channel is known only once the words have been read.
// Tests about storing run two fixtures one after the other on the same settings path, and the
// first must be destroyed before the second opens it.
Q_DECLARE_METATYPE(SongAdjust)

namespace {

// Searches the window's descendants by object name and gives null when none matches; choose()
// turns that into a test failure.
QAction* action(const ProgramFixture& f, const QString& name) {
    return f.window()->findChild<QAction*>(name);
}

// Chooses the item times over, from the menu or by its key on the window.
void choose(ProgramFixture& f, const QString& name, int times = 1, bool byKey = false) {
    QAction* item = action(f, name);
    // A failed check returns from choose() alone: the test is marked as failed, but its caller
    // runs on.
    QVERIFY2(item, qPrintable(name));
    for (int i = 0; i < times; ++i) {
        if (byKey) {
            // Takes the first key of the item's shortcut, so the item must have one. Shortcuts act
            // only in an active window, which is why rows that use keys wait for the window to
            // become active first.
            const QKeyCombination key = item->shortcut()[0];
            QTest::keyClick(f.window(), key.key(), key.keyboardModifiers());
        } else {
            item->trigger();
        }
    }
}

// Presses row n and waits until its song plays and its words (with them its melody) are read.
bool press(ProgramFixture& f, int n) {
    // Words of the song before may still come in before the new one starts; they do not count.
    bool started = false;
    // Takes the value of started at the moment words come in. For the order words, started, words
    // it becomes false, stays false, then becomes true, so late words of the song before cannot
    // end the wait.
    bool read = false;
    // Declared after the two flags, hence destroyed before them: the connections are cut while the
    // captured references are still valid, including after a timeout.
    QObject context;
    QObject::connect(&f.player(), &SoundPlayer::started, &context, [&started] { started = true; });
    QObject::connect(&f.program->karaoke(), &KaraokeSession::wordsShown, &context,
                     [&started, &read] { read = started; });
    f.window()->playButton(n)->click();
    // Gives false after five seconds without words, so callers wrap press() in QVERIFY. Sound
    // files go through here too, which means wordsShown has to come for a song that has no words.
    return QTest::qWaitFor([&read] { return read; }, 5000);
}

// Builds an expected value. The original is key 0, tempo 100 and melody on, so adjust(0, 100)
// stands for an unchanged song.
SongAdjust adjust(int semitones, int tempoPercent, bool melody = true) {
    SongAdjust a;
    a.setSemitones(semitones);
    a.setTempoPercent(tempoPercent);
    a.setMelody(melody);
    return a;
}

// A MIDI song whose melody plays on channel 3 of a track named so, over a bass on channel 1.
QString writeMelodySong(const QString& dir, const QString& name) {
    TestLyrics::MidiWriter writer(96);
    const int melody = writer.addTrack("Melody");
    const int bass = writer.addTrack("Bass");
    for (int i = 0; i < 8; ++i) {
        // Eight melody notes start 96 ticks apart and go round the pitches 72, 73, 74, while the
        // bass repeats pitch 40 every 192 ticks. The melody's last note starts at 672 and the
        // bass's at 1344. melodyItem() expects channel 3, written here, back from the engine.
        writer.note(melody, i * 96, 72 + i % 3, 90, 3);
        writer.note(bass, i * 192, 40, 180, 1);
    }
    return TestLyrics::writeFile(dir, name, writer.bytes());
}

}  // namespace

namespace QTest {
// QCOMPARE prints both values through this when they differ, for example "{key -3, tempo 110,
// melody off}". It has to be declared before the first comparison of a SongAdjust.
template <>
char* toString(const SongAdjust& a) {
    // The UTF-8 bytes are a temporary that dies with this statement, so the text is copied; Qt
    // Test frees the copy itself.
    return qstrdup(QStringLiteral("{key %1, tempo %2, melody %3}")
                       .arg(a.semitones())
                       .arg(a.tempoPercent())
                       .arg(a.melody() ? "on" : "off")
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

// Qt Test runs the private slots in the order declared and calls a test once for each row that the
// slot of the same name ending in _data adds. Tests share only the song files; each builds its own
// fixture, so no setting leaks from one row into the next.
class TestSongAdjustments : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. A failed check here, such as a missing sound font, keeps all of
    // them from running.
    void initTestCase() {
        Design::installFonts();
        QVERIFY(QFile::exists(soundFont()));
        midi_ = writeMidi(dir_.path(), QStringLiteral("a.mid"));
        // A second path, so that tests can tell two entries apart, or an entry's old file from its
        // new one.
        otherMidi_ = writeMidi(dir_.path(), QStringLiteral("b.mid"), 64);
        melodySong_ = writeMelodySong(dir_.path(), QStringLiteral("melody.mid"));
        // Three seconds outlast the few blocks of 4096 frames that volumeIsHeardAndKept() renders
        // after a press, so a quiet block there comes from the volume and not from the end of the
        // tone.
        wav_ = writeWav(dir_.path(), QStringLiteral("tone.wav"), rate, 3.0);
    }
    // Called after every row, failed or not. The row's fixture is a local of the test function and
    // is already gone by then.
    void cleanup() { WindowHelpers::flushDeletes(); }

    void stepsStayInBounds_data();
    void stepsStayInBounds();
    void originalKeepsTheMelodySwitch();
    void nothingPlayingChangesNothing();
    void changedWhileTheFileOpens();
    void songThatEndedChangesNothing();
    void volumeIsHeardAndKept();
    void rememberedForEachEntry_data();
    void rememberedForEachEntry();
    void resetClearsEveryEntry();
    void newPathKeepsTheEntrysKey();
    void storedValuesThatMeanNothing_data();
    void storedValuesThatMeanNothing();
    void melodyItem_data();
    void melodyItem();
    void cornerOfTheKaraokeScreen_data();
    void cornerOfTheKaraokeScreen();
    void keysOnTheKaraokeScreen();

private:
    // Holds the song files below and removes them when the test object is destroyed.
    QTemporaryDir dir_;
    QString midi_;
    QString otherMidi_;
    QString melodySong_;
    QString wav_;
};

// One step is a semitone, 5 per cent of tempo or 10 of volume. The rows with 100 steps run far
// past a bound and must rest exactly on it.
void TestSongAdjustments::stepsStayInBounds_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<SongAdjust>("expected");
    QTest::addColumn<int>("volume");
    QTest::newRow("Тональность выше") << "mnuKeyUp" << 1 << false << adjust(1, 100) << 100;
    QTest::newRow("Ctrl+Up") << "mnuKeyUp" << 2 << true << adjust(2, 100) << 100;
    // The twelfth step reaches +12; the other 88 change nothing.
    QTest::newRow("Тональность выше ×100") << "mnuKeyUp" << 100 << false << adjust(12, 100) << 100;
    QTest::newRow("Тональность ниже") << "mnuKeyDown" << 1 << false << adjust(-1, 100) << 100;
    QTest::newRow("Ctrl+Down ×100") << "mnuKeyDown" << 100 << true << adjust(-12, 100) << 100;
    QTest::newRow("Темп быстрее") << "mnuTempoUp" << 1 << false << adjust(0, 105) << 100;
    // Ten steps of 5 lead from 100 to the upper bound of 150, and the remaining 90 are ignored.
    QTest::newRow("Ctrl+Right ×100") << "mnuTempoUp" << 100 << true << adjust(0, 150) << 100;
    QTest::newRow("Темп медленнее") << "mnuTempoDown" << 1 << false << adjust(0, 95) << 100;
    QTest::newRow("Ctrl+Left ×100") << "mnuTempoDown" << 100 << true << adjust(0, 50) << 100;
    QTest::newRow("Тише") << "mnuQuieter" << 1 << false << SongAdjust() << 90;
    // The volume reaches 0 after ten steps and must not go below it. The song's own adjustment
    // stays at the original, since the volume is kept apart from it.
    QTest::newRow("Ctrl+Shift+Down ×100") << "mnuQuieter" << 100 << true << SongAdjust() << 0;
    QTest::newRow("Громче ×100") << "mnuLouder" << 100 << false << SongAdjust() << 100;
}

void TestSongAdjustments::stepsStayInBounds() {
    QFETCH(QString, item);
    QFETCH(int, times);
    QFETCH(bool, byKey);
    QFETCH(SongAdjust, expected);
    QFETCH(int, volume);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    // The rows that use keys need a window that is shown and active; the others simply run the
    // same way.
    f.window()->show();
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    f.entries().setFile(1, midi_);
    QVERIFY(press(f, 1));
    choose(f, item, times, byKey);
    QCOMPARE(f.player().adjust(), expected);
    // The entry remembers the change at once in memory, before anything is saved.
    QCOMPARE(f.program->karaokeSettings().song(1).adjust, expected);
    QCOMPARE(f.player().volume(), volume);
    // The song goes on: a change never stops it (heard unless the volume is 0).
    QCOMPARE(peak(render(f.engine, 4096)) > 0.01f, volume > 0);
    QVERIFY(f.engine.isPlaying());
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestSongAdjustments::originalKeepsTheMelodySwitch() {
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    // This song has a melody line; without one "mnuMelody" is disabled and the switch could not be
    // turned off here.
    f.entries().setFile(1, melodySong_);
    QVERIFY(press(f, 1));
    choose(f, QStringLiteral("mnuKeyDown"), 3);
    choose(f, QStringLiteral("mnuTempoUp"), 2);
    choose(f, QStringLiteral("mnuMelody"));
    // Three steps down from 0 and two tempo steps up from 100 give -3 and 110, and one choice of
    // the melody item turns it off.
    QCOMPARE(f.player().adjust(), adjust(-3, 110, false));
    choose(f, QStringLiteral("mnuOriginal"));
    // Key and tempo return to 0 and 100, while the melody stays off, in the player and in what the
    // entry remembers.
    QCOMPARE(f.player().adjust(), adjust(0, 100, false));
    QCOMPARE(f.program->karaokeSettings().song(1).adjust, adjust(0, 100, false));
}

void TestSongAdjustments::nothingPlayingChangesNothing() {
    // Before any press, and after "Остановить", there is no song to change and no entry to
    // remember it for.
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, midi_);
    const QStringList items{"mnuKeyUp", "mnuTempoDown", "mnuMelody", "mnuOriginal"};
    for (const QString& item : items) choose(f, item);
    QVERIFY(press(f, 1));
    // The choices made before the press must not have been saved up for the song that starts now.
    QCOMPARE(f.player().adjust(), SongAdjust());
    choose(f, QStringLiteral("mnuStop"));
    for (const QString& item : items) choose(f, item);
    for (int n = 1; n <= EntryTable::count; ++n)
        QCOMPARE(f.program->karaokeSettings().song(n).adjust, SongAdjust());
}

void TestSongAdjustments::changedWhileTheFileOpens() {
    // The press is made, the file is still being opened: the change is for the song pressed.
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, midi_);
    // Clicked directly instead of through press(), which would wait for the song to start. The
    // next line has to run before the event loop gets a turn.
    f.window()->playButton(1)->click();
    choose(f, QStringLiteral("mnuKeyUp"));
    QVERIFY(waitStarted(f.player()));
    // Asks the engine rather than the player, so the change must have reached the song that really
    // started.
    QCOMPARE(f.engine.adjust(), adjust(1, 100));
    QCOMPARE(f.program->karaokeSettings().song(1).adjust, adjust(1, 100));
}

void TestSongAdjustments::songThatEndedChangesNothing() {
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, melodySong_);
    QVERIFY(press(f, 1));
    QAction* melody = action(f, QStringLiteral("mnuMelody"));
    // Enabled first, so that finding it disabled below can only come from the song's end.
    QVERIFY(melody->isEnabled());
    // Rendered to its end, as the device would play it.
    for (int i = 0; i < 60 && f.engine.isPlaying(); ++i) render(f.engine, rate / 2);
    QVERIFY(!f.engine.isPlaying());
    // The engine has stopped, but the menu learns of it through the event loop, hence the repeated
    // check.
    QTRY_VERIFY(!melody->isEnabled());
    choose(f, QStringLiteral("mnuKeyUp"));
    QCOMPARE(f.program->karaokeSettings().song(1).adjust, SongAdjust());
}

void TestSongAdjustments::volumeIsHeardAndKept() {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("Lirovane.ini"));
    const QString lock = dir.filePath(QStringLiteral("Lirovane.lock"));
    float full = 0;
    {
        // The inner scope destroys this program before the next one opens the same settings and
        // lock.
        ProgramFixture f(settings, lock);
        f.engine.loadSoundFont(rate, soundFont());
        f.entries().setFile(1, wav_);
        QVERIFY(press(f, 1));
        render(f.engine, 4096);
        // The level at volume 100, against which the later peaks are measured. The block before it
        // is thrown away so that the start of the tone does not count.
        full = peak(render(f.engine, 4096));
        QVERIFY(full > 0.1f);
        choose(f, QStringLiteral("mnuQuieter"), 5);
        render(f.engine, 4096);  // the level glides to the new one
        const float half = peak(render(f.engine, 4096));
        // Five steps lead from 100 to 50, so the peak has to fall to between 0.45 and 0.55 of the
        // full one: the volume acts on the amplitude in proportion.
        QVERIFY2(qAbs(half / full - 0.5f) < 0.05f, qPrintable(QString::number(half / full)));
        // Every song: the next press is as quiet.
        QVERIFY(press(f, 1));
        render(f.engine, 4096);
        QVERIFY(qAbs(peak(render(f.engine, 4096)) / full - 0.5f) < 0.05f);
        choose(f, QStringLiteral("mnuQuieter"), 5);
        render(f.engine, 4096);
        // Five more steps reach 0, which has to be true silence and not merely a very low level.
        QCOMPARE(peak(render(f.engine, 4096)), 0.0f);
        choose(f, QStringLiteral("mnuLouder"), 3);
        choose(f, QStringLiteral("mnuSaveIsmeneniya"));
        // Three steps up from 0 make 30, stored as plain decimal text.
        QCOMPARE(f.store().read(QStringLiteral("karaoke"), QStringLiteral("volume")),
                 QStringLiteral("30"));
        // Raises the volume to 40 without saving it. The next run must therefore start at the
        // saved 30, not at the last volume heard.
        choose(f, QStringLiteral("mnuLouder"));  // "Выход" stores nothing
        choose(f, QStringLiteral("mnuExit"));
    }
    ProgramFixture next(settings, lock);
    QCOMPARE(next.player().volume(), 30);
    QCOMPARE(next.program->karaokeSettings().volume.percent(), 30);
}

// The close box stores the changes by itself, "mnuExit" alone drops them, and the menu's save item
// stores them without ending the program.
void TestSongAdjustments::rememberedForEachEntry_data() {
    QTest::addColumn<QString>("leave");  // how the first run ends
    QTest::addColumn<bool>("stored");
    QTest::newRow("Сохранить изменения, then Выход") << "mnuSaveIsmeneniya" << true;
    QTest::newRow("the close box") << "close" << true;
    QTest::newRow("Выход") << "mnuExit" << false;
}

void TestSongAdjustments::rememberedForEachEntry() {
    QFETCH(QString, leave);
    QFETCH(bool, stored);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("Lirovane.ini"));
    const QString lock = dir.filePath(QStringLiteral("Lirovane.lock"));
    // What the choices below add up to for entry 2: two keys up, two tempo steps down from 100 to
    // 90, and the melody off.
    const SongAdjust second = adjust(2, 90, false);
    const SongAdjust first = adjust(-1, 100);
    {
        ProgramFixture f(settings, lock);
        f.engine.loadSoundFont(rate, soundFont());
        f.entries().setFile(1, midi_);
        f.entries().setFile(2, melodySong_);
        QVERIFY(press(f, 2));
        choose(f, QStringLiteral("mnuKeyUp"), 2);
        choose(f, QStringLiteral("mnuTempoDown"), 2);
        choose(f, QStringLiteral("mnuMelody"));
        QCOMPARE(f.player().adjust(), second);
        // Another entry starts at its own settings, and keeps its own change.
        QVERIFY(press(f, 1));
        // Entry 1 must not inherit what was just set for entry 2.
        QCOMPARE(f.player().adjust(), SongAdjust());
        choose(f, QStringLiteral("mnuKeyDown"));
        // The first one again: as it was left.
        QVERIFY(press(f, 2));
        QCOMPARE(f.player().adjust(), second);
        QVERIFY(!action(f, QStringLiteral("mnuMelody"))->isChecked());

        if (leave == u"close") {
            f.window()->close();
        } else {
            choose(f, leave);
            // Saving leaves the program running, so this row still has to choose the exit; the
            // exit row already has.
            if (leave != u"mnuExit")
                choose(f, QStringLiteral("mnuExit"));
        }
        // However the run is left, the program ends exactly once.
        QCOMPARE(f.ends.count, 1);
    }
    const SettingsStore store(settings);
    const auto read = [&store](const char* key) {
        return store.read(QStringLiteral("karaoke"), QString::fromLatin1(key));
    };
    if (stored) {
        QCOMPARE(read("key2"), QStringLiteral("2"));
        QCOMPARE(read("tempo2"), QStringLiteral("90"));
        QCOMPARE(read("melody2"), QStringLiteral("0"));
        QCOMPARE(read("key1"), QStringLiteral("-1"));
        QCOMPARE(read("tempo1"), QString());  // the original is stored as nothing
    } else {
        // Leaving without saving must not even create the settings file.
        QVERIFY(!QFile::exists(settings));
    }

    ProgramFixture next(settings, lock);
    next.engine.loadSoundFont(rate, soundFont());
    // The paths are set in every row, because after "mnuExit" nothing was stored to load them
    // from. Setting a path leaves the entry's remembered adjustment as it is.
    next.entries().setFile(1, midi_);
    next.entries().setFile(2, melodySong_);
    QVERIFY(press(next, 2));
    // From the song's first sample: handed over with the press.
    QCOMPARE(next.engine.adjust(), stored ? second : SongAdjust());
    // The stored melody switch is off for entry 2, so its mark is off only when the first run was
    // stored.
    QCOMPARE(action(next, QStringLiteral("mnuMelody"))->isChecked(), !stored);
    QVERIFY(press(next, 1));
    QCOMPARE(next.player().adjust(), stored ? first : SongAdjust());
    for (int n = 3; n <= EntryTable::count; ++n)
        QCOMPARE(next.program->karaokeSettings().song(n).adjust, SongAdjust());
}

void TestSongAdjustments::resetClearsEveryEntry() {
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, midi_);
    f.entries().setFile(2, otherMidi_);
    QVERIFY(press(f, 1));
    // Entry 1 goes to tempo 115 and entry 2 to key +4 below, so the reset has to clear an entry
    // that is not playing as well as the one that is.
    choose(f, QStringLiteral("mnuTempoUp"), 3);
    QVERIFY(press(f, 2));
    choose(f, QStringLiteral("mnuKeyUp"), 4);
    choose(f, QStringLiteral("mnuQuieter"));
    choose(f, QStringLiteral("mnuResetOptions"));
    // The reset also silences the song, from the very next block on.
    QCOMPARE(peak(render(f.engine, 4096)), 0.0f);
    for (int n = 1; n <= EntryTable::count; ++n)
        QCOMPARE(f.program->karaokeSettings().song(n).adjust, SongAdjust());
    // The volume is the program's, not an entry's.
    QCOMPARE(f.player().volume(), 90);

    f.entries().setFile(1, midi_);
    f.entries().setFile(2, otherMidi_);
    // The settings were checked above; this asks the player, which must not hand an old key or
    // tempo to a song started after the reset.
    for (int n : {1, 2}) {
        QVERIFY(press(f, n));
        QCOMPARE(f.player().adjust(), SongAdjust());
    }
    choose(f, QStringLiteral("mnuSaveIsmeneniya"));
    // A value at the original leaves no line in the section, and a missing line reads as an empty
    // string.
    QCOMPARE(f.store().read(QStringLiteral("karaoke"), QStringLiteral("key2")), QString());
    QCOMPARE(f.store().read(QStringLiteral("karaoke"), QStringLiteral("tempo1")), QString());
}

// The adjustment belongs to the entry's number and not to its file, so another path set in the
// editor keeps it.
void TestSongAdjustments::newPathKeepsTheEntrysKey() {
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.window()->show();
    f.entries().setFile(3, midi_);
    QVERIFY(press(f, 3));
    choose(f, QStringLiteral("mnuKeyDown"), 2);
    choose(f, QStringLiteral("mnuStop"));

    QDialog* editor = EditorHelpers::openEditor(f.window(), QStringLiteral("Form3"));
    QVERIFY(editor);
    EditorHelpers::box(editor, 3)->setText(otherMidi_);
    editor->findChild<QPushButton*>(QStringLiteral("Command1"))->click();  // "Сохранить >>"
    // The editor closes through the event loop, so its disappearance is waited for before the
    // entry is read.
    QTRY_VERIFY(EditorHelpers::openEditors(QStringLiteral("Form3")).isEmpty());
    QCOMPARE(f.entries().file(3), otherMidi_);

    QVERIFY(press(f, 3));
    // Shows that the new file is the one playing, so the -2 checked next was carried over to it.
    QCOMPARE(f.player().fileName(), otherMidi_);
    QCOMPARE(f.player().adjust(), adjust(-2, 100));
}

void TestSongAdjustments::storedValuesThatMeanNothing_data() {
    // Lines of the section "karaoke" beside good ones for entry 2, which are always kept.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<SongAdjust>("first");  // what entry 1 reads as
    QTest::addColumn<int>("volume");
    const SongAdjust original;
    // A value out of range counts as absent and is not moved to the nearest bound: 13 reads as 0,
    // not as 12.
    QTest::newRow("key above +12") << "key1=13" << original << 100;
    QTest::newRow("key below -12") << "key1=-13" << original << 100;
    QTest::newRow("key not a number") << "key1=выше" << original << 100;
    QTest::newRow("key a fraction") << "key1=1.5" << original << 100;
    QTest::newRow("key at -12") << "key1=-12" << adjust(-12, 100) << 100;
    // Blanks around the number and a leading plus are accepted, so this reads as 12.
    QTest::newRow("key +12 with blanks") << "key1=\" +12 \"" << adjust(12, 100) << 100;
    QTest::newRow("tempo below 50") << "tempo1=45" << original << 100;
    QTest::newRow("tempo above 150") << "tempo1=151" << original << 100;
    QTest::newRow("tempo in per cent") << "tempo1=90%" << original << 100;
    QTest::newRow("tempo at 50") << "tempo1=50" << adjust(0, 50) << 100;
    QTest::newRow("tempo at 150") << "tempo1=150" << adjust(0, 150) << 100;
    QTest::newRow("melody neither 0 nor 1") << "melody1=2" << original << 100;
    QTest::newRow("melody 0") << "melody1=0" << adjust(0, 100, false) << 100;
    QTest::newRow("volume above 100") << "volume=101" << original << 100;
    QTest::newRow("volume below 0") << "volume=-10" << original << 100;
    QTest::newRow("volume not a number") << "volume=тихо" << original << 100;
    QTest::newRow("volume 0") << "volume=0" << original << 0;
    // Numbers below and above the entries' range must neither change an entry nor spoil the
    // loading of the rest.
    QTest::newRow("entries that do not exist")
        << "key0=5\nkey11=5\ntempo11=60\nmelody11=0\nkey-1=3" << original << 100;
    // Values are judged one by one: the unreadable key falls back to 0 while tempo 70 and the
    // melody switched off still count.
    QTest::newRow("a bad value beside good ones of its entry")
        << "key1=x\ntempo1=70\nmelody1=0" << adjust(0, 70, false) << 100;
}

void TestSongAdjustments::storedValuesThatMeanNothing() {
    QFETCH(QString, lines);
    QFETCH(SongAdjust, first);
    QFETCH(int, volume);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("Lirovane.ini"));
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Entry 2's good lines stand before and after the row's own, so a bad line that stopped
        // the reading would show in entry 2. Both placeholders are filled in one pass, so a per
        // cent sign in the path or in "tempo1=90%" is not taken for a placeholder.
        file.write(QStringLiteral("[parametrs]\nfile1=%1\n[karaoke]\nkey2=3\n%2\ntempo2=80\n"
                                  "melody2=0\n")
                       .arg(midi_, lines)
                       .toUtf8());
    }
    ProgramFixture f(settings, dir.filePath(QStringLiteral("Lirovane.lock")));
    QVERIFY(f.loaded);
    QCOMPARE(f.program->karaokeSettings().song(1).adjust, first);
    QCOMPARE(f.program->karaokeSettings().song(2).adjust, adjust(3, 80, false));
    for (int n = 3; n <= EntryTable::count; ++n)
        QCOMPARE(f.program->karaokeSettings().song(n).adjust, SongAdjust());
    QCOMPARE(f.player().volume(), volume);
    f.engine.loadSoundFont(rate, soundFont());
    // Entry 1 gets its file from the settings written above, not from setFile().
    QVERIFY(press(f, 1));
    QCOMPARE(f.player().adjust(), first);
}

// A channel of -1 means that no melody is known, and the item is then greyed.
void TestSongAdjustments::melodyItem_data() {
    QTest::addColumn<QString>("song");
    QTest::addColumn<int>("channel");  // the melody's, as the words' load found it
    QTest::newRow("a WAV file") << "wav" << -1;
    QTest::newRow("MIDI without a melody known") << "midi" << -1;
    QTest::newRow("MIDI with a melody track") << "melody" << 3;
}

void TestSongAdjustments::melodyItem() {
    QFETCH(QString, song);
    QFETCH(int, channel);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    QAction* melody = action(f, QStringLiteral("mnuMelody"));
    QVERIFY(melody->isCheckable());
    // Nothing plays: nothing to silence.
    QVERIFY(!melody->isEnabled());
    // Greyed but still checked: the mark shows the melody as on while there is no song.
    QVERIFY(melody->isChecked());

    f.entries().setFile(1, song == u"wav" ? wav_ : song == u"midi" ? midi_ : melodySong_);
    f.entries().setFile(2, otherMidi_);
    QVERIFY(press(f, 1));
    // Safe to ask right away only because press() has waited for the words, whose loading finds
    // the channel.
    QCOMPARE(f.engine.melodyChannel(), channel);
    QCOMPARE(melody->isEnabled(), channel >= 0);
    QVERIFY(melody->isChecked());
    f.window()->show();
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    // With a melody known the key turns the switch off; otherwise the disabled item ignores it and
    // both the mark and the player stay on.
    QTest::keyClick(f.window(), Qt::Key_M, Qt::ControlModifier);
    // Greyed, the key does nothing either.
    QCOMPARE(melody->isChecked(), channel < 0);
    QCOMPARE(f.player().adjust().melody(), channel < 0);
    if (channel < 0)
        return;

    // The mark follows the entry that plays.
    QVERIFY(press(f, 2));
    // Entry 2 has no known melody and was never changed, so the mark goes back on and the item is
    // greyed, although entry 1 remembers its melody as off.
    QVERIFY(melody->isChecked());
    QVERIFY(!melody->isEnabled());
    QVERIFY(press(f, 1));
    QVERIFY(!melody->isChecked());
    QVERIFY(melody->isEnabled());
    QCOMPARE(f.engine.melodyChannel(), channel);
    choose(f, QStringLiteral("mnuMelody"));
    QVERIFY(melody->isChecked());
    QVERIFY(f.player().adjust().melody());
    choose(f, QStringLiteral("mnuStop"));
    QVERIFY(!melody->isEnabled());
}

void TestSongAdjustments::cornerOfTheKaraokeScreen_data() {
    QTest::addColumn<int>("keySteps");
    QTest::addColumn<int>("tempoSteps");
    QTest::addColumn<QString>("text");
    QTest::newRow("both") << 2 << -2 << QStringLiteral("Тональность +2 · Темп 90 %");
    QTest::newRow("the tempo alone") << 0 << -2 << QStringLiteral("Темп 90 %");
    // The minus is the character U+2212 and not a hyphen, so the expected text has to be written
    // with it.
    QTest::newRow("the key alone, lower") << -1 << 0 << QStringLiteral("Тональность \u22121");
    // Thirty steps each way up run past the bounds, and the corner shows the values reached, not
    // the steps made.
    QTest::newRow("both at their highest")
        << 30 << 30 << QStringLiteral("Тональность +12 · Темп 150 %");
    QTest::newRow("there and back") << 0 << 0 << QString();
}

void TestSongAdjustments::cornerOfTheKaraokeScreen() {
    QFETCH(int, keySteps);
    QFETCH(int, tempoSteps);
    QFETCH(QString, text);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, midi_);
    f.entries().setFile(2, wav_);
    QVERIFY(press(f, 1));
    const auto steps = [&f](const QString& up, const QString& down, int n) {
        // With n at 0 the item for down is picked but chosen zero times, so nothing changes.
        choose(f, n > 0 ? up : down, std::abs(n));
    };
    // This first step is taken back out of the count below: for 2 one more step up follows, for -1
    // two steps down, and for 0 one step down, which returns to the original and must leave the
    // corner empty.
    choose(f, QStringLiteral("mnuKeyUp"));  // then back, in the "there and back" row
    steps(QStringLiteral("mnuKeyUp"), QStringLiteral("mnuKeyDown"), keySteps - 1);
    steps(QStringLiteral("mnuTempoUp"), QStringLiteral("mnuTempoDown"), tempoSteps);
    // Opened after the change, the screen shows it too.
    choose(f, QStringLiteral("mnuLyrics"));
    KaraokeScreen* screen = f.program->karaoke().screen();
    QVERIFY(screen);
    QCOMPARE(screen->adjustText(), text);

    // Another entry's song at the original, a sound file: nothing in the corner; back again.
    QVERIFY(press(f, 2));
    // The open screen follows the entry that plays: entry 2 is at the original, so the text of
    // entry 1 must vanish.
    QCOMPARE(screen->adjustText(), QString());
    QVERIFY(press(f, 1));
    QCOMPARE(screen->adjustText(), text);
    choose(f, QStringLiteral("mnuOriginal"));
    QCOMPARE(screen->adjustText(), QString());
    choose(f, QStringLiteral("mnuTempoDown"));
    // One step down from the 100 that "mnuOriginal" set. The key is back at 0 and is left out of
    // the text.
    QCOMPARE(screen->adjustText(), QStringLiteral("Темп 95 %"));
    choose(f, QStringLiteral("mnuStop"));
    QCOMPARE(screen->adjustText(), QString());
}

void TestSongAdjustments::keysOnTheKaraokeScreen() {
    // A singer at the karaoke screen changes the song without going back to the main window.
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, midi_);
    f.window()->show();
    // Here the screen is opened before any song plays, the other way round from
    // cornerOfTheKaraokeScreen().
    choose(f, QStringLiteral("mnuLyrics"));
    KaraokeScreen* screen = f.program->karaoke().screen();
    QVERIFY(QTest::qWaitForWindowActive(screen));
    QVERIFY(press(f, 1));
    // The keys below reach the shortcuts only while the karaoke screen is the active window, so it
    // is activated again after the press.
    screen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen));
    QTest::keyClick(screen, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(screen, Qt::Key_Left, Qt::ControlModifier);
    // Ctrl+Up adds one semitone and Ctrl+Left takes 5 per cent off the tempo.
    QCOMPARE(f.player().adjust(), adjust(1, 95));
    // With Shift added the same arrow lowers the volume from 100 to 90 and leaves the key alone,
    // as the text checked at the end confirms.
    QTest::keyClick(screen, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.player().volume(), 90);
    QTest::keyClick(screen, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(f.player().isPaused());
    // A paused song still counts as the current one, so its key and tempo stay in the corner.
    QCOMPARE(screen->adjustText(), QStringLiteral("Тональность +1 · Темп 95 %"));
}

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSongAdjustments)
#include "test_song_adjustments.moc"
