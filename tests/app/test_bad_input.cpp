// Files a user might pick that cannot play, pressed from the main window: the program tells the
// user, keeps answering, and leaves the music in a defined state (stopped by the press).
// Also many presses and resets in a row: no voice left ringing, no memory growth.

#include "app/main_window.h"
#include "sound_engine/audio_engine.h"
#include "entries/entry_table.h"
#include "support/sound_fixtures.h"
#include "support/program_fixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <random>

using namespace TestAudio;

namespace {

// Gives the process's resident memory in KiB, taken from the VmRSS line that Linux keeps in
// /proc/self/status. mid(6) drops "VmRSS:", trimmed() the padding after it, and the first word of
// the rest is the number: "VmRSS:   51200 kB" gives 51200. Without such a line the result is -1.
long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

}  // namespace

// Each data row and each test builds a ProgramFixture of its own, while the folder and goodWav are
// shared by them all. A new file written into dir therefore needs a name that no other test or row
// uses.
class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pressedFiles_data();
    void pressedFiles();
    void pathsThatLookRightAreExplained_data();
    void pathsThatLookRightAreExplained();
    void manyPressesAndResets();

private:
    QTemporaryDir dir;
    // Set in initTestCase(), which Qt Test runs before any data function: the rows of
    // pathsThatLookRightAreExplained_data() are built from it.
    QString goodWav;
};

void TestBadInput::initTestCase() {
    goodWav = writeWav(dir.path(), QStringLiteral("good.wav"), rate, 30.0);
}

void TestBadInput::pressedFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("plays");
    // Returns the path, so that a row can write its file and name it in one expression. The QFile
    // goes out of scope here, which closes it and brings the bytes to disk before the row is used.
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // A fixed seed gives the same bytes in every run, so a row that fails fails again. char()
    // keeps the low eight bits of each number.
    std::mt19937 random(11);
    QByteArray junk(256 * 1024, Qt::Uninitialized);
    for (char& c : junk) c = char(random());
    QFile wavFile(writeWav(dir.path(), QStringLiteral("whole.wav"), rate, 1.0));
    wavFile.open(QIODevice::ReadOnly);
    const QByteArray wav = wavFile.readAll();

    // Opening a pipe for reading blocks until somebody opens it for writing, and here nobody does.
    // A plain open on the press's way would hang instead of failing, and the row would run out of
    // time.
    const QString fifo = dir.filePath(QStringLiteral("pipe.wav"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    const QString sparse = dir.filePath(QStringLiteral("huge.mid"));
    {
        QFile file(sparse);
        file.open(QIODevice::WriteOnly);
        // The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit
        // int holds.
        file.resize(qint64(2) << 30);  // 2 GB of nothing, taking no disk space
    }
    const QString unreadable = write(QStringLiteral("locked.wav"), wav);
    // setPermissions() replaces the whole set, so the right to read is gone and the right to write
    // is left. It has to follow write(), which creates the file with its contents.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);

    QTest::newRow("missing") << dir.filePath(QStringLiteral("nowhere.mid")) << false;
    QTest::newRow("empty file") << write(QStringLiteral("empty.mid"), {}) << false;
    QTest::newRow("folder") << dir.path() << false;
    if (::geteuid() != 0)  // root reads every file
        QTest::newRow("unreadable") << unreadable << false;
    QTest::newRow("random bytes .mid") << write(QStringLiteral("junk.mid"), junk) << false;
    QTest::newRow("random bytes .wav") << write(QStringLiteral("junk.wav"), junk) << false;
    QTest::newRow("2 GB sparse junk") << sparse << false;
    QTest::newRow("fifo") << fifo << false;
    // These two devices have no end: code that reads a file whole before judging it would not come
    // back from them.
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << false;
    QTest::newRow("/dev/urandom") << QStringLiteral("/dev/urandom") << false;
    // Bytes that are not UTF-8 cannot stand in a path the program holds as text.
    QTest::newRow("name not UTF-8") << QString::fromUtf8("/tmp/\xff\xfe-song.mid") << false;
    // What plays, plays: a WAV cut short plays what it has.
    QTest::newRow("truncated WAV")
        << write(QStringLiteral("cut.wav"), wav.left(wav.size() / 3)) << true;
    // In a URL # starts the fragment, ? the query and % an escape, so a path treated as a URL on
    // its way would lose or change part of its name.
    QTest::newRow("name with # % ? &")
        << write(QStringLiteral("a #1 100% why? you & me.wav"), wav) << true;
    // The path starts with the folder, so the blanks after ".wav" are the ones at an end of the
    // path. Trimming it anywhere would name a file that does not exist.
    QTest::newRow("blanks at either end") << write(QStringLiteral("  padded.wav  "), wav) << true;
}

// Row 1 is playing when row 2 is pressed, so that a failing file has a song to stop. The press is
// answered by either signal, and which of them came is compared with the row's "plays".
void TestBadInput::pressedFiles() {
    QFETCH(QString, path);
    QFETCH(bool, plays);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(1, goodWav);
    f.entries().setFile(2, path);
    f.window()->playButton(1)->click();
    QVERIFY(waitStarted(f.player()));

    // Made after row 1 has started: a spy records from its construction on, so row 1's own start
    // is not taken for the answer to row 2.
    QSignalSpy started(&f.player(), &SoundPlayer::started);
    QSignalSpy failed(&f.player(), &SoundPlayer::error);
    QElapsedTimer answered;
    answered.start();
    f.window()->playButton(2)->click();
    // The time click() itself held the main thread, taken before the event loop runs again. It is
    // reported and not checked.
    const qint64 pressReturned = answered.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 10000));
    qInfo("press returned after %lld ms, answered after %lld ms", pressReturned,
          answered.elapsed());

    if (plays) {
        QVERIFY(!started.isEmpty());
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(peak(render(f.engine, 2048)) > 0.1f);
    } else {
        QVERIFY(!failed.isEmpty());
        // The fixture is new for each row, so this counts the boxes of the one press.
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY(f.boxes.shown[0].text.contains(path));
        // The press stopped the earlier song; nothing plays now.
        QCOMPARE(peak(render(f.engine, 2048)), 0.0f);
        QVERIFY(!f.engine.isPlaying());
        // And the next press of a good row plays again.
        f.window()->playButton(1)->click();
        QVERIFY(waitStarted(f.player()));
    }
}

void TestBadInput::pathsThatLookRightAreExplained_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("hints");  // the lines added under the player's reason
    const QString before = QStringLiteral("путь начинается с пробела");
    const QString after = QStringLiteral("путь кончается пробелом");
    const QString url = QStringLiteral("это адрес, а не путь к файлу");
    // With a blank or a tab in front, an absolute path no longer starts with a slash and so
    // becomes a relative one, which names no file.
    QTest::newRow("blank before") << u' ' + goodWav << QStringList{before};
    QTest::newRow("tab before") << u'\t' + goodWav << QStringList{before};
    QTest::newRow("blank after") << goodWav + u' ' << QStringList{after};
    QTest::newRow("blanks at both ends") << u' ' + goodWav + u' ' << QStringList{before, after};
    QTest::newRow("home folder") << QStringLiteral("~/Музыка/песня.mid")
                                 << QStringList{"«~» здесь не означает домашнюю папку"};
    QTest::newRow("file URL") << QUrl::fromLocalFile(goodWav).toString() << QStringList{url};
    QTest::newRow("pasted file URL with a blank after")
        << QUrl::fromLocalFile(goodWav).toString() + u' ' << QStringList{after, url};
    // Nothing looks wrong, or the file is there and the blanks are part of its name.
    QTest::newRow("plainly missing")
        << dir.filePath(QStringLiteral("nowhere.mid")) << QStringList();
    QTest::newRow("a ~ inside") << dir.filePath(QStringLiteral("~/nowhere.mid")) << QStringList();
    {
        // The file exists and its name does end in a blank, so a hint about the blank would
        // mislead. It fails for its contents instead.
        QFile junk(dir.filePath(QStringLiteral("junk named with a blank.wav ")));
        junk.open(QIODevice::WriteOnly);
        junk.write("not music at all");
    }
    QTest::newRow("blank ending a real file's name")
        << dir.filePath(QStringLiteral("junk named with a blank.wav ")) << QStringList();
}

// The message is checked line by line: first the path, then the player's reason, then the hints in
// the order the row lists them. Two hints make four lines.
void TestBadInput::pathsThatLookRightAreExplained() {
    QFETCH(QString, path);
    QFETCH(QStringList, hints);
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(4, path);
    QSignalSpy failed(&f.player(), &SoundPlayer::error);
    f.window()->playButton(4)->click();
    QVERIFY(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 10000));
    // Handed over unchanged, and failed as designed.
    QCOMPARE(failed.first().at(0).toString(), path);
    QCOMPARE(f.boxes.shown.size(), 1);
    const QStringList lines = f.boxes.shown[0].text.split(u'\n');
    // value() gives an empty string where a line is absent, so a message that is too short fails
    // the comparison instead of reading past the list's end.
    QCOMPARE(lines.value(0), QStringLiteral("Не удалось воспроизвести файл «%1».").arg(path));
    QCOMPARE(lines.value(1), failed.first().at(1).toString());
    // Each hint a line of its own below them.
    QCOMPARE(lines.size(), 2 + hints.size());
    for (int i = 0; i < hints.size(); ++i)
        QVERIFY2(lines[2 + i].contains(hints[i]), qPrintable(lines[2 + i]));
}

void TestBadInput::manyPressesAndResets() {
    ProgramFixture f;
    f.engine.loadSoundFont(rate, soundFont());
    // Odd rows get a MIDI file and even rows a WAV, so that the random presses cross from one kind
    // to the other. The loop calls it again after each reset, to give all ten rows their files
    // whatever the reset left.
    const auto fill = [&] {
        for (int n = 1; n <= 10; ++n)
            f.entries().setFile(
                n, n % 2 ? writeMidi(dir.path(), QStringLiteral("m%1.mid").arg(n), 50 + n)
                         : writeWav(dir.path(), QStringLiteral("w%1.wav").arg(n),
                                    22050 * (1 + n % 2), 0.5));
    };
    fill();
    QAction* reset = f.window()->findChild<QAction*>(QStringLiteral("mnuResetOptions"));
    QVERIFY(reset);
    std::mt19937 random(3);
    long warm = 0;
    for (int i = 0; i < 1000; ++i) {
        // True at 96, 193 and so on up to 969: ten resets in the thousand rounds, each falling
        // among presses.
        if (i % 97 == 96) {
            reset->trigger();
            QCOMPARE(peak(render(f.engine, 256)), 0.0f);
            fill();
        }
        f.window()->playButton(1 + int(random() % 10))->click();
        // Delivers what is pending without waiting for more, so the next press may come while an
        // earlier one is still being answered.
        QCoreApplication::processEvents();
        render(f.engine, 128);
        // The baseline is taken after 201 presses and two resets, when what is allocated once and
        // kept is likely in place. Growth after that points to memory held per press.
        if (i == 200)
            warm = rssKiB();
    }
    // Work left in the pool could still post a result, so the pool must be idle first. The events
    // are then processed before the last reset, and the silence checked after it is not broken by
    // a latecomer.
    QVERIFY(QTest::qWaitFor([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; },
                            10000));
    QCoreApplication::processEvents();
    reset->trigger();
    QCOMPARE(peak(render(f.engine, 4096)), 0.0f);
    QVERIFY(f.boxes.shown.isEmpty());
    const long grown = rssKiB() - warm;
    qInfo("RSS grew by %ld KiB over 800 presses", grown);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer holds freed memory back on purpose
    // Both numbers are in KiB, so the limit is 8 MiB.
    QVERIFY2(grown < 8 * 1024, qPrintable(QString::number(grown)));
#endif
}

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
