// "Записывать исполнение" through the song's controller: a recording starts when a song starts
// with the item on, or when the item is turned on while one plays, into the music folder under
// the entry's name; it stops when the song ends, is stopped, another is pressed, or the item is
// turned off; one that fails takes its mark off the karaoke screen and says why there, while the
// song goes on. The sound is a fake module that keeps what it is asked.

#include "app/karaoke_session.h"
#include "app/performance_file.h"
#include "app/song_controller.h"
#include "karaoke/karaoke_screen.h"
#include "sound_client/sound_player.h"
#include "support/fake_sound_program.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>


namespace {

const std::vector<CaptureDevice> oneDevice{{QStringLiteral("default"), QStringLiteral("Микрофон")}};
const QString firstName = QStringLiteral("Вечерний звон");
const QString secondName = QStringLiteral("Катюша");

QAction* action(const FakeSoundProgram& f, const char* name) {
    return f.window()->findChild<QAction*>(QString::fromLatin1(name));
}

// Two entries whose files the fake module takes as they are, and the karaoke screen open.
KaraokeScreen* openScreen(FakeSoundProgram& f) {
    f.program->karaoke().open();
    KaraokeScreen* screen = f.program->karaoke().screen();
    return QTest::qWaitForWindowExposed(screen) ? screen : nullptr;
}

KaraokeScreen* prepare(FakeSoundProgram& f, const QTemporaryDir& dir, bool open = true) {
    EntryTable& entries = f.program->entries();
    entries.setFile(1, dir.filePath(QStringLiteral("a.mid")));
    entries.setName(1, firstName);
    entries.setFile(2, dir.filePath(QStringLiteral("b.wav")));
    entries.setName(2, secondName);
    return open ? openScreen(f) : nullptr;
}

// The file a recording of entryName goes to: in the music folder, named by the entry.
bool recordsAs(const QString& path, const QString& entryName) {
    const QFileInfo file(path);
    return file.absolutePath() == QDir(performanceFolder()).absolutePath() &&
           file.fileName().startsWith(entryName) && file.suffix() == u"flac";
}

}  // namespace

class TestPerformanceRecording : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }
    void cleanup() { WindowHelpers::flushDeletes(); }

    void startsWithTheSong_data();
    void startsWithTheSong();
    void stopsWithTheSong_data();
    void stopsWithTheSong();
    void failureIsToldOnTheScreen_data();
    void failureIsToldOnTheScreen();

private:
    QTemporaryDir dir_;
};

void TestPerformanceRecording::startsWithTheSong_data() {
    QTest::addColumn<QString>("turnedOn");  // when the item is turned on
    QTest::addColumn<bool>("screenLater");  // the karaoke screen is first opened once it records
    QTest::newRow("before the press") << "before" << false;
    QTest::newRow("while the file opens") << "opening" << false;
    QTest::newRow("while the song plays") << "playing" << false;
    QTest::newRow("before the press, the screen opened later") << "before" << true;
}

void TestPerformanceRecording::startsWithTheSong() {
    QFETCH(QString, turnedOn);
    QFETCH(bool, screenLater);
    FakeSoundProgram f(oneDevice);
    KaraokeScreen* screen = prepare(f, dir_, !screenLater);
    QVERIFY(screen || screenLater);
    QAction* record = action(f, "mnuRecord");
    f.sound.holdStarts = true;

    if (turnedOn == u"before")
        record->trigger();
    // With nothing playing there is nothing to record.
    QVERIFY(f.sound.recordings.isEmpty());
    f.window()->playButton(2)->click();
    if (turnedOn == u"opening")
        record->trigger();
    // Not before the song starts: the file would begin with the silence of the opening.
    QVERIFY(f.sound.recordings.isEmpty());
    QVERIFY(!screen || !screen->isRecording());
    f.sound.start();
    if (turnedOn == u"playing") {
        QVERIFY(f.sound.recordings.isEmpty());
        record->trigger();
    }
    QCOMPARE(f.sound.recordings.size(), 1);
    QVERIFY2(recordsAs(f.sound.recordings.first(), secondName),
             qPrintable(f.sound.recordings.first()));
    QVERIFY(f.sound.recording);
    QVERIFY(f.program->song().isRecording());
    if (screenLater)
        QVERIFY(screen = openScreen(f));
    QVERIFY(screen->isRecording());
    QVERIFY(record->isChecked());
    QCOMPARE(f.sound.recordingStops, 0);
}

void TestPerformanceRecording::stopsWithTheSong_data() {
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("next");  // the entry recorded next, if any
    QTest::newRow("the song ends") << "end" << QString();
    QTest::newRow("Остановить") << "stop" << QString();
    QTest::newRow("Сбить все настройки") << "reset" << QString();
    QTest::newRow("the item turned off") << "off" << QString();
    QTest::newRow("another row pressed") << "press 2" << secondName;
    QTest::newRow("the same row again") << "press 1" << firstName;
}

void TestPerformanceRecording::stopsWithTheSong() {
    QFETCH(QString, then);
    QFETCH(QString, next);
    FakeSoundProgram f(oneDevice);
    KaraokeScreen* screen = prepare(f, dir_);
    QVERIFY(screen);
    QAction* record = action(f, "mnuRecord");
    record->trigger();
    f.window()->playButton(1)->click();
    QCOMPARE(f.sound.recordings.size(), 1);
    QVERIFY(recordsAs(f.sound.recordings.first(), firstName));
    QVERIFY(screen->isRecording());

    if (then == u"end")
        f.sound.endSong();
    else if (then == u"stop")
        action(f, "mnuStop")->trigger();
    else if (then == u"reset")
        action(f, "mnuResetOptions")->trigger();
    else if (then == u"off")
        record->trigger();
    else
        f.window()->playButton(then.back().digitValue())->click();

    // The first recording closed once; a press opens the next, after it.
    QCOMPARE(f.sound.recordingStops, 1);
    QCOMPARE(f.sound.recordings.size(), next.isEmpty() ? 1 : 2);
    QCOMPARE(f.sound.recording, !next.isEmpty());
    QCOMPARE(f.program->song().isRecording(), !next.isEmpty());
    QCOMPARE(screen->isRecording(), !next.isEmpty());
    if (!next.isEmpty())
        QVERIFY(recordsAs(f.sound.recordings.last(), next));
    // The item stays as the user set it; a reset leaves it, as it leaves the volume.
    QCOMPARE(record->isChecked(), then != u"off");
    QCOMPARE(f.program->karaokeSettings().record, then != u"off");

    // Nothing plays: nothing more is recorded, nor stopped again.
    if (next.isEmpty()) {
        action(f, "mnuStop")->trigger();
        QCOMPARE(f.sound.recordings.size(), 1);
        QCOMPARE(f.sound.recordingStops, 1);
    }
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestPerformanceRecording::failureIsToldOnTheScreen_data() {
    QTest::addColumn<bool>("atOnce");      // the module refuses the file as it is asked
    QTest::addColumn<bool>("screenOpen");  // the karaoke screen is open when it fails
    QTest::newRow("while recording") << false << true;
    QTest::newRow("refused at once") << true << true;
    QTest::newRow("with the screen closed") << false << false;
}

void TestPerformanceRecording::failureIsToldOnTheScreen() {
    QFETCH(bool, atOnce);
    QFETCH(bool, screenOpen);
    FakeSoundProgram f(oneDevice);
    KaraokeScreen* screen = prepare(f, dir_);
    QVERIFY(screen);
    if (!screenOpen)
        screen->close();
    const QString reason = QStringLiteral("На диске нет места.");
    if (atOnce)
        f.sound.refuseRecording = reason;
    QAction* record = action(f, "mnuRecord");
    record->trigger();
    f.window()->playButton(1)->click();
    QCOMPARE(f.sound.recordings.size(), 1);
    if (!atOnce) {
        QVERIFY(screen->isRecording());
        f.sound.failRecording(reason);
    }

    // The mark goes; the song and the item stay; no box stands in the way of the song.
    QVERIFY(!screen->isRecording());
    QVERIFY(!f.program->song().isRecording());
    QVERIFY(f.program->player().isPlaying());
    QCOMPARE(f.program->song().playingEntry(), 1);
    QVERIFY(record->isChecked());
    QVERIFY(f.boxes.shown.isEmpty());
    // The reason on the screen; a screen that was closed shows it when it opens.
    if (!screenOpen) {
        QCOMPARE(screen->messageText(), QString());
        f.program->karaoke().open();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
    }
    QVERIFY2(screen->messageText().contains(reason), qPrintable(screen->messageText()));
    QVERIFY(screen->messageText().contains(QStringLiteral("Запись")));

    // Stopping the song closes nothing more: the module has closed the file itself.
    action(f, "mnuStop")->trigger();
    QCOMPARE(f.sound.recordingStops, 0);
    // The next song is recorded again, the item being on.
    f.sound.refuseRecording.clear();
    f.window()->playButton(2)->click();
    QCOMPARE(f.sound.recordings.size(), 2);
    QVERIFY(screen->isRecording());
}

QTEST_MAIN(TestPerformanceRecording)
#include "test_performance_recording.moc"
