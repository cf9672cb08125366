// The song's own menu, "Песня": "Пауза" holds the song where it stands and a second press goes
// on from there, "Остановить" silences it; neither touches the entries. Heard through the
// engine that the test renders itself.

#include "app/main_window.h"
#include "sound_engine/audio_engine.h"
#include "entries/entry_table.h"
#include "support/sound_fixtures.h"
#include "support/program_fixture.h"
#include "ui/design_units.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace TestAudio;

namespace {

// The index of the last frame louder than the threshold, or -1.
int lastSound(const std::vector<float>& samples, float threshold = 1e-4f) {
    for (size_t i = samples.size(); i-- > 0;)
        if (std::fabs(samples[i]) > threshold)
            return int(i / 2);
    return -1;
}

}  // namespace

class TestSongMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }

    void itemsAsAdded();
    void pauseHoldsThePlace_data();
    void pauseHoldsThePlace();
    void checkMarkFollowsThePlayer_data();
    void checkMarkFollowsThePlayer();
    void stopSilencesAndKeepsTheEntries_data();
    void stopSilencesAndKeepsTheEntries();

private:
    // Chooses a menu item as the user would: from the menu, or by its key on the window.
    static void choose(ProgramFixture& f, const char* item, bool byKey);
    QTemporaryDir dir_;
};

void TestSongMenu::choose(ProgramFixture& f, const char* item, bool byKey) {
    QAction* action = f.window()->findChild<QAction*>(QString::fromLatin1(item));
    QVERIFY(action);
    if (!byKey) {
        action->trigger();
        return;
    }
    const QKeyCombination key = action->shortcut()[0];
    QTest::keyClick(f.window(), key.key(), key.keyboardModifiers());
}

void TestSongMenu::itemsAsAdded() {
    ProgramFixture f;
    auto* song = f.window()->menuBar()->findChild<QMenu*>(QStringLiteral("mnuSong"));
    QVERIFY(song);
    QAction* pause = f.window()->findChild<QAction*>(QStringLiteral("mnuPause"));
    QAction* stop = f.window()->findChild<QAction*>(QStringLiteral("mnuStop"));
    QAction* lyrics = f.window()->findChild<QAction*>(QStringLiteral("mnuLyrics"));
    QVERIFY(lyrics);
    // The karaoke screen's item first, then the two of the song that plays.
    QCOMPARE(song->actions().mid(0, 3), (QList<QAction*>{lyrics, pause, stop}));
    QVERIFY(pause->isCheckable());
    QVERIFY(!pause->isChecked());
    QVERIFY(!stop->isCheckable());
    QCOMPARE(stop->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));

    // Then, after a separator, the items that change the song that plays; of them only
    // "Мелодия" is a switch, on, and greyed while no song with a known melody plays.
    QVERIFY(song->actions().at(3)->isSeparator());
    for (const char* name : {"mnuKeyUp", "mnuKeyDown", "mnuTempoUp", "mnuTempoDown", "mnuOriginal",
                             "mnuMelody", "mnuLouder", "mnuQuieter"}) {
        QAction* item = f.window()->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(item && song->actions().contains(item), name);
        QCOMPARE(item->isCheckable(), qstrcmp(name, "mnuMelody") == 0);
        QCOMPARE(item->isEnabled(), qstrcmp(name, "mnuMelody") != 0);
    }
    QVERIFY(f.window()->findChild<QAction*>(QStringLiteral("mnuMelody"))->isChecked());
}

void TestSongMenu::pauseHoldsThePlace_data() {
    QTest::addColumn<bool>("midi");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("WAV, from the menu") << false << false;
    QTest::newRow("WAV, Ctrl+P") << false << true;
    QTest::newRow("MIDI, from the menu") << true << false;
}

void TestSongMenu::pauseHoldsThePlace() {
    QFETCH(bool, midi);
    QFETCH(bool, byKey);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.window()->show();
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    // Half a second of tone, so where it ends tells where it went on from.
    f.entries().setFile(1, midi ? writeMidi(dir_.path(), QStringLiteral("long.mid"))
                                : writeWav(dir_.path(), QStringLiteral("half.wav"), rate, 0.5));
    f.window()->playButton(1)->click();
    QVERIFY(waitStarted(f.player()));
    QVERIFY(peak(render(f.engine, int(0.3 * rate))) > 0.01f);

    QAction* pause = f.window()->findChild<QAction*>(QStringLiteral("mnuPause"));
    choose(f, "mnuPause", byKey);
    QVERIFY(f.player().isPaused());
    QVERIFY(pause->isChecked());
    QCOMPARE(peak(render(f.engine, rate)), 0.0f);
    QCOMPARE(f.entries().file(1), f.window()->fileLabel(1)->text());

    choose(f, "mnuPause", byKey);
    QVERIFY(!f.player().isPaused());
    QVERIFY(!pause->isChecked());
    const std::vector<float> after = render(f.engine, rate);
    QVERIFY(peak(after) > 0.01f);
    QVERIFY(firstSound(after) < 512);
    if (!midi) {
        // 0.2 s were left of the tone; from its beginning it would sound 0.5 s.
        const int end = lastSound(after);
        QVERIFY2(end > 0.1 * rate && end < 0.3 * rate, qPrintable(QString::number(end)));
    }
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestSongMenu::checkMarkFollowsThePlayer_data() {
    QTest::addColumn<QString>("then");  // what comes after "Пауза" was chosen while a song played
    QTest::addColumn<bool>("sounds");  // whether a song is heard after it
    QTest::newRow("another row pressed") << "press" << true;
    QTest::newRow("the same row pressed again") << "press again" << true;
    QTest::newRow("Остановить") << "stop" << false;
    QTest::newRow("Сбить все настройки") << "reset" << false;
}

void TestSongMenu::checkMarkFollowsThePlayer() {
    QFETCH(QString, then);
    QFETCH(bool, sounds);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    QAction* pause = f.window()->findChild<QAction*>(QStringLiteral("mnuPause"));
    f.entries().setFile(1, writeWav(dir_.path(), QStringLiteral("a.wav"), rate, 3.0));
    f.entries().setFile(2, writeMidi(dir_.path(), QStringLiteral("b.mid")));

    // With nothing playing there is nothing to hold: the mark stays off.
    pause->trigger();
    QVERIFY(!pause->isChecked());
    QVERIFY(!f.player().isPaused());

    f.window()->playButton(1)->click();
    QVERIFY(waitStarted(f.player()));
    pause->trigger();
    QVERIFY(pause->isChecked());

    if (then == u"press" || then == u"press again") {
        f.window()->playButton(then == u"press" ? 2 : 1)->click();
        QVERIFY(waitStarted(f.player()));
    } else {
        f.window()
            ->findChild<QAction*>(
                QString::fromLatin1(then == u"stop" ? "mnuStop" : "mnuResetOptions"))
            ->trigger();
    }
    QVERIFY(!f.player().isPaused());
    QVERIFY(!pause->isChecked());
    QCOMPARE(peak(render(f.engine, 4096)) > 0.01f, sounds);
}

void TestSongMenu::stopSilencesAndKeepsTheEntries_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("paused");  // "Пауза" chosen before
    QTest::newRow("from the menu") << false << false;
    QTest::newRow("Ctrl+.") << true << false;
    QTest::newRow("while paused") << false << true;
}

void TestSongMenu::stopSilencesAndKeepsTheEntries() {
    QFETCH(bool, byKey);
    QFETCH(bool, paused);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.window()->show();
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    for (int n = 1; n <= EntryTable::count; ++n) {
        f.entries().setFile(n, writeMidi(dir_.path(), QStringLiteral("%1.mid").arg(n), 50 + n));
        f.entries().setName(n, QStringLiteral("Песня %1").arg(n));
    }
    f.entries().setCaption(QStringLiteral("Вечер"));
    const QStringList before = f.shown();
    f.window()->playButton(3)->click();
    QVERIFY(waitStarted(f.player()));
    QVERIFY(peak(render(f.engine, 1024)) > 0.01f);
    if (paused)
        choose(f, "mnuPause", false);

    choose(f, "mnuStop", byKey);
    // At once: the very next block is silent, and so is what follows.
    QCOMPARE(peak(render(f.engine, 256)), 0.0f);
    QCOMPARE(peak(render(f.engine, rate)), 0.0f);
    QCOMPARE(f.shown(), before);
    QVERIFY(!QFile::exists(f.settingsPath()));  // nothing stored
    QVERIFY(!f.player().isPaused());
    // A later press plays again, from its beginning.
    f.window()->playButton(3)->click();
    QVERIFY(waitStarted(f.player()));
    QVERIFY(firstSound(render(f.engine, 1024)) < 256);
    QVERIFY(f.boxes.shown.isEmpty());
}

QTEST_MAIN(TestSongMenu)
#include "test_song_menu.moc"
