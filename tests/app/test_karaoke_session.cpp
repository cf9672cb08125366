// The karaoke screen in the running program: opened from "Песня", following the song the
// player starts with the clock of what the engine rendered, calmed by a stop, a reset or the
// song's end, remembered in its own section of the settings file, and the encoding chosen for
// an entry from the menu's list.

#include "app/karaoke_session.h"
#include "app/karaoke_settings.h"
#include "app/playback_clock.h"
#include "app/song_controller.h"
#include "entries/entry_storage.h"
#include "karaoke/karaoke_screen.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/engine_module.h"
#include "support/archive_fixtures.h"
#include "support/cdg_fixtures.h"
#include "support/lyrics_fixtures.h"
#include "support/program_fixture.h"
#include "support/settings_fixtures.h"
#include "support/sound_fixtures.h"
#include "support/window_helpers.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace TestAudio;
using TestLyrics::MidiWriter;

// Lets the enum be a column type for addColumn() and QFETCH. The macro must stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(Lyrics::Encoding)

namespace {

// A KAR file at 96 ticks a quarter and 120 beats a minute (a tick is 1/192 s): "Калинка" sung
// from 0 to 1.5 s, then "малинка" from 2 s, in the given encoding, over one held note.
QByteArray kar(const char* encoding = "windows-1251") {
    // Everything the file says goes through this one function, so the title and the syllables are
    // in the same encoding.
    auto text = [encoding](const QString& s) { return TestLyrics::encoded(s, encoding); };
    MidiWriter writer(96);
    const int words = writer.addTrack("Words");
    // "@T" marks a KAR file's title. The screen prefers it to the entry's own name, which is why
    // the row "kar with words" expects "Калинка" although the entry is named "Моя запись".
    writer.text(words, 0, text(QStringLiteral("@TКалинка")));
    // A backslash starts a new page of words and a slash a new line. No tempo is written, so
    // MIDI's default of 120 beats a minute holds: tick 96 is 0.5 s, 192 is 1 s and 384, where the
    // second line begins, is 2 s.
    writer.words(words, 0x01,
                 {{0, text(QStringLiteral("\\Ка"))},
                  {96, text(QStringLiteral("лин"))},
                  {192, text(QStringLiteral("ка "))},
                  {384, text(QStringLiteral("/ма"))},
                  {480, text(QStringLiteral("лин"))},
                  {576, text(QStringLiteral("ка"))}});
    const int melody = writer.addTrack("Melody");
    // 768 ticks are 4 s, so the note sounds on past the last syllable, which comes at tick 576 or
    // 3 s.
    writer.note(melody, 0, 69, 768);
    return writer.bytes();
}

// A disc's picture of one colour, red, from its first packets.
QByteArray pictureOfOneColour() {
    // Colour 0 is set to red, and both the picture and its border are then filled with colour 0. A
    // channel has four bits, so 15 is full strength and appears as 0xFF on the screen.
    TestCdg::CdgWriter cdg;
    cdg.colours(false, {TestCdg::Rgb4{15, 0, 0}}).memoryPreset(0).borderPreset(0);
    return cdg.bytes();
}

// Looks the action up by object name and gives null when there is none. Most callers use the
// result at once, so a renamed action crashes the test instead of failing a check.
QAction* action(ProgramFixture& f, const char* name) {
    return f.window()->findChild<QAction*>(QString::fromLatin1(name));
}

// Presses row n and waits until the screen shows what the song brings.
bool press(ProgramFixture& f, int n) {
    // wait() counts what arrives while it runs, so this relies on the words being shown from the
    // event loop, after click() has returned. Were they shown within the click, the wait would run
    // its five seconds and give false.
    QSignalSpy shown(&f.program->karaoke(), &KaraokeSession::wordsShown);
    f.window()->playButton(n)->click();
    return shown.wait(5000);
}

}  // namespace

class TestKaraokeSession : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip all the other tests, so a missing sound font is reported
    // once and not as a string of silent songs.
    void initTestCase() { QVERIFY(QFile::exists(soundFont())); }
    // Runs after each test and each data row. A window still waiting to be deleted could otherwise
    // be found by the next test that counts open windows.
    void cleanup() { WindowHelpers::flushDeletes(); }

    void screenIsAWindowOfItsOwn();
    void screenFollowsTheSong_data();
    void screenFollowsTheSong();
    void stopAndResetCalmTheScreen();
    void rememberedInItsOwnSection();
    void encodingChosenForTheEntry();
    void encodingMenuIsTheList_data();
    void encodingMenuIsTheList();
    void songThatEnds();
    void endOfTheSongBefore_data();
    void endOfTheSongBefore();
    void clockFollowsWhatIsHeard();
};

void TestKaraokeSession::screenIsAWindowOfItsOwn() {
    ProgramFixture f;
    QVERIFY(f.loaded);
    QAction* lyrics = action(f, "mnuLyrics");
    QVERIFY(lyrics);
    QCOMPARE(lyrics->text(), QStringLiteral("Текст песни"));
    QCOMPARE(lyrics->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    lyrics->trigger();
    KaraokeScreen* screen = f.program->karaoke().screen();
    QVERIFY(screen);
    QVERIFY(screen->isVisible());
    QCOMPARE(screen->windowTitle(), QStringLiteral("Текст песни"));
    QVERIFY(screen->isWindow());
    QCOMPARE(screen->windowModality(), Qt::NonModal);
    // The main window stays fully usable.
    QVERIFY(f.window()->isEnabled());
    // No song has been pressed yet, so the screen opens in its calm state.
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::Nothing);

    // Again: the same screen, brought back, never a second one.
    screen->showMinimized();
    lyrics->trigger();
    QCOMPARE(f.program->karaoke().screen(), screen);
    QVERIFY(!screen->isMinimized());
    // The extra parentheses are needed: without them the macro would take the comma between the
    // template arguments for one between its own.
    QCOMPARE((WindowHelpers::openWindows<QWidget, KaraokeScreen>().size()), 1);
}

// "kind" decides which files the test writes. "words" tells whether the screen shows lyrics as
// text; the rows with a cdg file return before it is read.
void TestKaraokeSession::screenFollowsTheSong_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("words");
    QTest::newRow("kar with words") << "kar"
                                    << "Калинка" << true;
    QTest::newRow("midi without words") << "midi"
                                        << "Моя запись" << false;
    QTest::newRow("wav with an lrc file") << "lrc"
                                          << "Моя запись" << true;
    QTest::newRow("wav alone") << "wav"
                               << "Моя запись" << false;
    // Karaoke discs' songs: the graphics carry the words.
    QTest::newRow("wav with a cdg beside") << "cdg beside"
                                           << "Моя запись" << false;
    QTest::newRow("wav and cdg in a zip") << "zip"
                                          << "Моя запись" << false;
    QTest::newRow("wav with an empty cdg beside") << "empty cdg"
                                                  << "Моя запись" << false;
}

// The rows part after the press. Those with a picture check its colour and return, the one with an
// empty cdg checks the notice and returns, and the other four go on to the title and, where there
// are words, to the lines.
void TestKaraokeSession::screenFollowsTheSong() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(bool, words);
    QTemporaryDir music;
    QString path;
    if (kind == u"kar") {
        path = TestLyrics::writeFile(music.path(), QStringLiteral("song.kar"), kar());
    } else if (kind == u"midi") {
        path = writeMidi(music.path(), QStringLiteral("song.mid"));
    } else if (kind == u"zip") {
        const QByteArray wav = TestArchive::sound(TestArchive::Format::Wav, 4.0);
        path = TestArchive::write(
            music.path(), QStringLiteral("song.zip"),
            TestArchive::makeZip({{QStringLiteral("Song/song.wav"), wav},
                                  {QStringLiteral("Song/song.cdg"), pictureOfOneColour()}}));
    } else {
        // Shared by four kinds: the WAV alone, and the WAV with a lyrics file, a picture or an
        // empty picture file beside it.
        path = writeWav(music.path(), QStringLiteral("song.wav"), rate, 4.0);
        // The extension is in capitals, as it is for the LRC file below, while the sound's is not.
        // On a file system that tells the cases apart, the companion is found only if the search
        // ignores case.
        if (kind == u"cdg beside")
            TestArchive::write(music.path(), QStringLiteral("song.CDG"), pictureOfOneColour());
        if (kind == u"empty cdg")
            TestArchive::write(music.path(), QStringLiteral("song.cdg"), {});
        if (kind == u"lrc")
            TestLyrics::writeFile(
                music.path(), QStringLiteral("song.LRC"),
                QStringLiteral("[00:00.00]Калинка\n[00:02.00]малинка\n").toUtf8());
    }

    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(2, path);
    // The title the screen falls back on for a song that brings none of its own.
    f.entries().setName(2, QStringLiteral("Моя запись"));
    action(f, "mnuLyrics")->trigger();
    KaraokeScreen* screen = f.program->karaoke().screen();
    QVERIFY(press(f, 2));
    if (kind == u"cdg beside" || kind == u"zip") {
        QCOMPARE(screen->showing(), KaraokeScreen::Showing::SongWithPicture);
        // The picture of what the sound has reached: black before its first packets.
        screen->refresh();
        QCOMPARE(screen->grab().toImage().pixelColor(screen->pictureRect().center()),
                 QColor(Qt::black));
        // CD+G runs at 300 packets a second, so half a second of sound passes 150 of them, and the
        // colour is set among the first.
        render(f.engine, rate / 2);
        screen->refresh();
        QCOMPARE(screen->grab().toImage().pixelColor(screen->pictureRect().center()),
                 QColor(0xFF, 0x00, 0x00));
        return;
    }
    if (kind == u"empty cdg") {
        // The sound plays; what the screen cannot show it says.
        QVERIFY(f.engine.isPlaying());
        // The notice must be there and must not be the ordinary one for a song without words: a
        // picture file that cannot be read is something else than no picture file.
        QVERIFY(!screen->noticeText().isEmpty());
        QVERIFY(screen->noticeText() != QStringLiteral("Без текста"));
        return;
    }
    QCOMPARE(screen->showing(), words ? KaraokeScreen::Showing::SongWithWords
                                      : KaraokeScreen::Showing::SongWithoutWords);
    QCOMPARE(screen->titleText(), title);
    if (!words) {
        QCOMPARE(screen->noticeText(), QStringLiteral("Без текста"));
        return;
    }
    // The screen goes by what the engine has rendered, not by the wall clock.
    QTest::qWait(300);
    screen->refresh();
    QCOMPARE(screen->currentLineText(), QStringLiteral("Калинка"));
    QCOMPARE(screen->nextLineText(), QStringLiteral("малинка"));
    // 300 ms have gone by on the wall clock, but nothing was rendered in them, so the song still
    // stands at its start.
    QCOMPARE(screen->cursor().position(), 0);
    // The product is taken before the division, so the half is not lost: at a rate of 44100 this
    // is 110250 frames. The second line starts at 2 s in the KAR file and in the LRC file alike,
    // so 2.5 s is inside it.
    render(f.engine, rate * 5 / 2);  // 2.5 s
    screen->refresh();
    QCOMPARE(screen->currentLineText(), QStringLiteral("малинка"));
}

void TestKaraokeSession::stopAndResetCalmTheScreen() {
    QTemporaryDir music;
    const QString path = TestLyrics::writeFile(music.path(), QStringLiteral("song.kar"), kar());
    ProgramFixture f;
    f.entries().setFile(1, path);
    action(f, "mnuLyrics")->trigger();
    KaraokeScreen* screen = f.program->karaoke().screen();

    QVERIFY(press(f, 1));
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::SongWithWords);
    action(f, "mnuStop")->trigger();
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::Nothing);
    // A stop leaves the entry as it was, and the next press uses the same file without its being
    // set again.
    QCOMPARE(f.entries().file(1), path);

    QVERIFY(press(f, 1));
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::SongWithWords);
    action(f, "mnuResetOptions")->trigger();
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::Nothing);
    // Words still on their way from before the reset never come back.
    QTest::qWait(200);
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::Nothing);
}

// Three programs run one after another on the same two files. The blocks end the first two before
// the next one starts, and what the later ones show can have come only through the settings file.
void TestKaraokeSession::rememberedInItsOwnSection() {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("Lirovane.ini"));
    const QString lock = dir.filePath(QStringLiteral("Lirovane.lock"));
    QRect placed;
    QStringList designed;
    {
        ProgramFixture f(settings, lock);
        QVERIFY(f.loaded);
        QVERIFY(!f.program->karaoke().openAtStart());  // a file without the section
        f.entries().setName(3, QStringLiteral("Третья"));
        action(f, "mnuLyrics")->trigger();
        KaraokeScreen* screen = f.program->karaoke().screen();
        screen->setGeometry(100, 120, 640, 360);
        // Read back because a window system may give a window another place or size than it was
        // asked for. Later on only the size is compared, as the place may differ again.
        placed = screen->geometry();
        QVERIFY(!screen->smoothPicture());  // sharp pixels unless the user asks
        screen->setSmoothPicture(true);
        // Closing the main window stores the settings and ends the program. The screen is still
        // open at this point, which is what the "1" below records.
        f.window()->close();
        QCOMPARE(f.ends.count, 1);
        QCOMPARE(f.stored(QStringLiteral("name3")), QStringLiteral("Третья"));
        designed = SettingsFixtures::storedValues(f.store());
        QCOMPARE(f.store().read(QStringLiteral("karaoke"), QStringLiteral("screen")),
                 QStringLiteral("1"));
    }
    // The designed values are what they would be without the screen.
    QStringList expected(21);
    // The names follow the first EntryTable::count values, so entry n has its name at count + n -
    // 1, and the third at count + 2. All the other values are expected empty.
    expected[EntryTable::count + 2] = QStringLiteral("Третья");
    QCOMPARE(designed, expected);

    {
        ProgramFixture next(settings, lock);
        QVERIFY(next.loaded);
        KaraokeScreen* screen = next.program->karaoke().screen();
        QVERIFY(screen);
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->size(), placed.size());
        QVERIFY(screen->smoothPicture());
        // The screen is closed before the main window this time, so "0" is stored and the third
        // program starts without a screen.
        screen->close();
        next.window()->close();
        QCOMPARE(next.store().read(QStringLiteral("karaoke"), QStringLiteral("screen")),
                 QStringLiteral("0"));
    }
    ProgramFixture closed(settings, lock);
    // The screen is not merely hidden: it has not been made at all.
    QVERIFY(!closed.program->karaoke().screen());
}

// The choice is followed from the menu to the words on the screen, to the entry's settings, to the
// file, and back again in a second program.
void TestKaraokeSession::encodingChosenForTheEntry() {
    QTemporaryDir music;
    // Six letters of KOI8-R: too little for a guess to be sure of, so the user chooses.
    const QString path =
        TestLyrics::writeFile(music.path(), QStringLiteral("koi.kar"), kar("KOI8-R"));
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("Lirovane.ini"));
    const QString lock = dir.filePath(QStringLiteral("Lirovane.lock"));
    {
        ProgramFixture f(settings, lock);
        f.entries().setFile(4, path);
        action(f, "mnuLyrics")->trigger();
        KaraokeScreen* screen = f.program->karaoke().screen();
        QVERIFY(press(f, 4));
        QVERIFY(action(f, "mnuLyricsEncoding0")->isChecked());  // Авто

        // A new spy, made after the press, so that the wait is for the song being read again in
        // the chosen encoding.
        QSignalSpy shown(&f.program->karaoke(), &KaraokeSession::wordsShown);
        action(f, "mnuLyricsEncoding2")->trigger();  // KOI8-R
        QVERIFY(shown.wait(5000));
        // The title is read again too, not just the lines: it is stored in the same encoding as
        // the words.
        QCOMPARE(screen->titleText(), QStringLiteral("Калинка"));
        QCOMPARE(screen->currentLineText(), QStringLiteral("Калинка"));
        QVERIFY(action(f, "mnuLyricsEncoding2")->isChecked());
        QCOMPARE(f.program->karaokeSettings().song(4).encoding, Lyrics::Encoding::Koi8R);
        // The choice belongs to the entry that plays; its neighbour keeps the automatic one.
        QCOMPARE(f.program->karaokeSettings().song(3).encoding, Lyrics::Encoding::Auto);
        action(f, "mnuSaveIsmeneniya")->trigger();
        QCOMPARE(f.store().read(QStringLiteral("karaoke"), QStringLiteral("encoding4")),
                 QStringLiteral("KOI8-R"));
    }
    ProgramFixture next(settings, lock);
    next.entries().setFile(4, path);
    action(next, "mnuLyrics")->trigger();
    QVERIFY(press(next, 4));
    // Nothing was chosen in this program, so the mark and the readable line below can come only
    // from the stored encoding.
    QVERIFY(action(next, "mnuLyricsEncoding2")->isChecked());
    QCOMPARE(next.program->karaoke().screen()->currentLineText(), QStringLiteral("Калинка"));
}

// The rows tie together the place in the menu, the place in Lyrics::allEncodings, the label and
// the name written to the settings file. Moving an encoding in one of them without the others
// makes a row fail.
void TestKaraokeSession::encodingMenuIsTheList_data() {
    QTest::addColumn<int>("item");  // its place in the menu, which names it
    QTest::addColumn<QString>("label");
    QTest::addColumn<Lyrics::Encoding>("encoding");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Авто") << 0 << "Авто" << Lyrics::Encoding::Auto << "";
    QTest::newRow("Windows-1251") << 1 << "Windows-1251" << Lyrics::Encoding::Windows1251
                                  << "windows-1251";
    QTest::newRow("KOI8-R") << 2 << "KOI8-R" << Lyrics::Encoding::Koi8R << "KOI8-R";
    // The label and the stored name need not agree: the user sees CP866 and the file says IBM866,
    // as Latin-1 is stored as windows-1252.
    QTest::newRow("CP866") << 3 << "CP866" << Lyrics::Encoding::Cp866 << "IBM866";
    QTest::newRow("UTF-8") << 4 << "UTF-8" << Lyrics::Encoding::Utf8 << "UTF-8";
    QTest::newRow("Latin-1") << 5 << "Latin-1" << Lyrics::Encoding::Latin1 << "windows-1252";
}

void TestKaraokeSession::encodingMenuIsTheList() {
    QFETCH(int, item);
    QFETCH(QString, label);
    QFETCH(Lyrics::Encoding, encoding);
    QFETCH(QString, stored);
    QTemporaryDir music;
    const QString song = TestLyrics::writeFile(music.path(), QStringLiteral("song.kar"), kar());
    ProgramFixture f;
    auto* menu = f.window()->findChild<QMenu*>(QStringLiteral("mnuLyricsEncoding"));
    QVERIFY(menu);
    // With the two sizes equal, a row's number that is valid in the menu is also a valid index
    // into the array below.
    QCOMPARE(menu->actions().size(), qsizetype(Lyrics::allEncodings.size()));
    // value() gives null for a place beyond the menu's end, which the next check catches.
    QAction* chosen = menu->actions().value(item);
    QVERIFY(chosen);
    QCOMPARE(chosen->objectName(), QStringLiteral("mnuLyricsEncoding%1").arg(item));
    QCOMPARE(chosen->text(), label);
    QCOMPARE(Lyrics::allEncodings[size_t(item)], encoding);

    f.entries().setFile(1, song);
    // The same file in two entries shows that the encoding is kept for the entry and not for the
    // file.
    f.entries().setFile(2, song);
    QVERIFY(press(f, 1));
    QSignalSpy shown(&f.program->karaoke(), &KaraokeSession::wordsShown);
    // In the row "Авто" the entry already has this choice, and the song is expected to be read
    // again all the same.
    chosen->trigger();
    QVERIFY(shown.wait(5000));  // read again in it
    QCOMPARE(f.program->karaokeSettings().song(1).encoding, encoding);
    QCOMPARE(f.program->karaokeSettings().song(2).encoding, Lyrics::Encoding::Auto);
    // The mark follows the entry that plays.
    QVERIFY(press(f, 2));
    // Entry 2 still has the automatic choice, so the mark moves to the first item and, with entry
    // 1 pressed again, back to the chosen one.
    QVERIFY(menu->actions().at(0)->isChecked());
    QVERIFY(press(f, 1));
    QVERIFY(chosen->isChecked());
    action(f, "mnuSaveIsmeneniya")->trigger();
    QCOMPARE(f.store().read(QStringLiteral("karaoke"), QStringLiteral("encoding1")), stored);
}

void TestKaraokeSession::songThatEnds() {
    // A song that ends by itself is over as if stopped: the screen goes calm, the song's items
    // have nothing to change and its entry keeps what it had.
    QTemporaryDir music;
    const QString song = TestLyrics::writeFile(music.path(), QStringLiteral("song.kar"), kar());
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, song);
    action(f, "mnuLyrics")->trigger();
    KaraokeScreen* screen = f.program->karaoke().screen();
    // Without a hold at the end the screen may turn calm as soon as it hears of it, and the test
    // need not sit the time out.
    screen->setEndHoldMs(0);
    QVERIFY(press(f, 1));
    action(f, "mnuKeyUp")->trigger();
    QCOMPARE(screen->adjustText(), QStringLiteral("Тональность +1"));
    QVERIFY(action(f, "mnuMelody")->isEnabled());

    // At most 60 halves of a second, or 30 s of sound, for a song with a 4 s note: a song that
    // failed to end would stop the loop and fail the next check, not hang the test.
    for (int i = 0; i < 60 && f.engine.isPlaying(); ++i) render(f.engine, rate / 2);
    QVERIFY(!f.engine.isPlaying());
    // Sent by hand, so that the test does not depend on when the player itself notices that the
    // engine has finished.
    emit f.player().ended();
    QCOMPARE(screen->adjustText(), QString());
    QTRY_COMPARE(screen->showing(), KaraokeScreen::Showing::Nothing);
    QVERIFY(!action(f, "mnuMelody")->isEnabled());
    action(f, "mnuKeyUp")->trigger();
    action(f, "mnuLyricsEncoding2")->trigger();
    // The key is still at +1 from the press made while the song played. Had the second one after
    // the end taken effect, it would be +2.
    QCOMPARE(f.program->karaokeSettings().song(1).adjust, SongAdjust(1, 100));
    QCOMPARE(f.program->karaokeSettings().song(1).encoding, Lyrics::Encoding::Auto);
    // 0 stands for no entry playing; the entries count from 1.
    QCOMPARE(f.program->song().playingEntry(), 0);
    QVERIFY(f.boxes.shown.isEmpty());
}

// The two moments at which a late end can arrive: before the new song has shown its words, and
// after.
void TestKaraokeSession::endOfTheSongBefore_data() {
    QTest::addColumn<bool>("started");  // the song pressed has started when the end comes
    QTest::newRow("while the next song opens") << false;
    QTest::newRow("once the next song plays") << true;
}

void TestKaraokeSession::endOfTheSongBefore() {
    // The end of a song that a press replaced may cross the press on its way; the song pressed
    // plays on as if it had not come.
    QFETCH(bool, started);
    QTemporaryDir music;
    const QString song = TestLyrics::writeFile(music.path(), QStringLiteral("song.kar"), kar());
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, song);
    f.entries().setFile(2, song);
    action(f, "mnuLyrics")->trigger();
    KaraokeScreen* screen = f.program->karaoke().screen();
    QVERIFY(press(f, 1));
    if (started) {
        QVERIFY(press(f, 2));
        // Entry 2 is the one playing now, so an end that was taken at its word would calm the
        // screen and clear the playing entry.
        emit f.player().ended();
    } else {
        QSignalSpy shown(&f.program->karaoke(), &KaraokeSession::wordsShown);
        f.window()->playButton(2)->click();
        // Sent right after the click and before the event loop has run, so the words of entry 2
        // have not been shown yet. They must still come.
        emit f.player().ended();
        QVERIFY(shown.wait(5000));
    }
    QCOMPARE(f.program->song().playingEntry(), 2);
    QCOMPARE(screen->showing(), KaraokeScreen::Showing::SongWithWords);
    // A change of key shows that the song's controls still work after the stray end: it has to
    // reach the entry's settings, the engine and the screen.
    action(f, "mnuKeyUp")->trigger();
    QCOMPARE(f.program->karaokeSettings().song(2).adjust, SongAdjust(1, 100));
    QCOMPARE(f.engine.adjust(), SongAdjust(1, 100));
    QCOMPARE(screen->adjustText(), QStringLiteral("Тональность +1"));
}

// The engine runs offline and the time is a variable, so the test alone moves both. Each step sets
// them and compares the clock with a position worked out by hand, within 10 ms.
void TestKaraokeSession::clockFollowsWhatIsHeard() {
    QTemporaryDir music;
    // 250 000 µs a quarter at 96 ticks: a second is 384 ticks.
    MidiWriter writer(96);
    const int track = writer.addTrack();
    writer.tempo(track, 0, 250000);
    // 4 * 384 ticks are 4 s, longer than all that is rendered below, so the song does not end
    // during the test.
    writer.note(track, 0, 60, 4 * 384);
    const QString path =
        TestLyrics::writeFile(music.path(), QStringLiteral("fast.mid"), writer.bytes());
    AudioEngine engine;
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, soundFont());
    QString error;
    QCOMPARE(engine.play(AudioTrack::open(path, &error)), AudioEngine::PlayResult::Started);
    // In nanoseconds, like renderedAtNs. The clock reads it through the lambda's reference, so
    // each assignment below is a step in time.
    qint64 now = 0;
    const Lyrics::TempoMap tempo(96, {{0, 250000}});
    SoundPlayer sound;
    sound.attach(std::make_unique<EngineModule>(engine));
    PlaybackClock clock(sound, tempo, [&now] { return now; });

    // No latency has been set yet, so one second rendered is one second heard.
    render(engine, rate);
    QVERIFY2(qAbs(clock.positionMs() - 1000) <= 10,
             qPrintable(QString::number(clock.positionMs())));

    // Through a device that holds 100 ms: what is heard lags what was rendered, and between
    // two renders the sound goes on, but never past what was rendered.
    engine.setOutputLatency(rate / 10);
    // The time of the last render itself: no time has passed since, and the position is 1000 - 100
    // = 900 ms.
    now = engine.position().renderedAtNs;
    QVERIFY(qAbs(clock.positionMs() - 900) <= 10);
    // 40 ms later the device has played 40 ms more: 940.
    now += 40 * 1000000LL;
    QVERIFY(qAbs(clock.positionMs() - 940) <= 10);
    // 540 ms after the render the sum would be 1440, but the position stops at the 1000 ms that
    // were rendered.
    now += 500 * 1000000LL;
    QVERIFY(qAbs(clock.positionMs() - 1000) <= 10);
    engine.setPaused(true);
    // During a pause the time since the render no longer counts, though the variable still stands
    // at the late moment: the position falls back to 900.
    QVERIFY(qAbs(clock.positionMs() - 900) <= 10);
    engine.setPaused(false);

    // At one and a half times the tempo, what the device holds is half as much song again.
    SongAdjust faster;
    faster.setTempoPercent(150);
    engine.setAdjust(faster);
    // A tenth of a second of output now carries 150 ms of song, and so does the tenth that the
    // device holds.
    render(engine, rate / 10);
    now = engine.position().renderedAtNs;
    // Taken from the engine's tick and not worked out by hand, so the comparisons below are
    // against the place the engine really reached.
    const qint64 rendered =
        Lyrics::TempoMap(96, {{0, 250000}}).msAtTick(engine.position().midiTick);
    QVERIFY2(qAbs(clock.positionMs() - (rendered - 150)) <= 10,
             qPrintable(QStringLiteral("%1 of %2").arg(clock.positionMs()).arg(rendered)));
    // 20 ms of time are 30 ms of song at this tempo, so the lag shrinks from 150 to 120.
    now += 20 * 1000000LL;
    QVERIFY(qAbs(clock.positionMs() - (rendered - 120)) <= 10);
    engine.stop();
    // With nothing playing the position is 0, whatever the time and the latency.
    QCOMPARE(clock.positionMs(), 0);
}

QTEST_MAIN(TestKaraokeSession)
#include "test_karaoke_session.moc"
