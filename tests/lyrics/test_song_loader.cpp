// Loading a song's words as the program does: a MIDI file's own words or the LRC file beside
// the song, the tempo map with them, what could not be read, and many loads at once.

#include "lyrics/song_loader.h"
#include "support/lyrics_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

// Lets the table hold a Kind in a QVariant cell. It has to come before the first column of that
// type and outside any namespace.
Q_DECLARE_METATYPE(Lyrics::WordsOrigin::Kind)

using namespace Lyrics;
using namespace TestLyrics;
using Kind = WordsOrigin::Kind;

namespace {

// The words are in track 0 and the tempo in track 1. At 96 ticks and 1 s a quarter the syllables
// start at 1000, 2000 and 3000 ms.
QByteArray karWithWords() {
    MidiWriter kar(96);
    const int words = kar.addTrack("Words");
    kar.words(words, 0x01, {{0, "@TKalinka"}, {96, "Ka"}, {192, "lin"}, {288, "ka"}});
    kar.tempo(kar.addTrack(), 0, 1000000);
    return kar.bytes();
}

QByteArray midiWithoutWords() {
    MidiWriter midi(96);
    midi.note(midi.addTrack(), 0, 60, 96);
    return midi.bytes();
}

// The size of 16 keeps the zero bytes in. The data starts with RIFF as an RMID file does, so those
// four letters alone cannot mark a file as MIDI.
const QByteArray wav("RIFF\x24\0\0\0WAVEfmt ", 16);
const QByteArray lrc("[ti:From LRC]\n[00:01.00]From the LRC file\n");

}  // namespace

// Each test writes its songs into a temporary folder and calls load() on a path, so finding the
// LRC file is tested along with reading it.
class TestSongLoader : public QObject {
    Q_OBJECT
private slots:
    void whereTheWordsComeFrom_data();
    void whereTheWordsComeFrom();
    void whatCouldNotBeReadIsTold();
    void theCallersEncoding();
    void manyLoadsAtOnce();
};

void TestSongLoader::whereTheWordsComeFrom_data() {
    QTest::addColumn<QString>("song");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("lrcName");  // written beside the song unless empty
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("tempo");

    const QString kar = QStringLiteral("\\Kalinka");
    const QString fromLrc = QStringLiteral("\\From the LRC file");
    QTest::newRow("MIDI words win over an LRC file")
        << "song.kar" << karWithWords() << "song.lrc" << Kind::MidiTextEvents << kar << "Kalinka"
        << true;
    QTest::newRow("RMID") << "song.rmi" << rmid(karWithWords()) << "" << Kind::MidiTextEvents << kar
                          << "Kalinka" << true;
    // The words come from the LRC file, but the tempo map is still the MIDI file's own, so `tempo`
    // is true here and false for the audio formats.
    QTest::newRow("MIDI without words: the LRC file")
        << "song.mid" << midiWithoutWords() << "song.lrc" << Kind::LrcFile << fromLrc << "From LRC"
        << true;
    QTest::newRow("WAV") << "song.wav" << wav << "song.lrc" << Kind::LrcFile << fromLrc
                         << "From LRC" << false;
    QTest::newRow("MP3, .LRC") << "song.mp3" << QByteArray("ID3\3") << "song.LRC" << Kind::LrcFile
                               << fromLrc << "From LRC" << false;
    QTest::newRow("FLAC, .Lrc") << "song.flac" << QByteArray("fLaC") << "song.Lrc" << Kind::LrcFile
                                << fromLrc << "From LRC" << false;
    // Only the last extension is replaced: "my.song.ogg" leads to "my.song.lrc", not "my.lrc".
    QTest::newRow("a dotted name") << "my.song.ogg" << QByteArray("OggS") << "my.song.lrc"
                                   << Kind::LrcFile << fromLrc << "From LRC" << false;
    // The content decides, not the name. Going by the extension would pick the LRC file here.
    QTest::newRow("a KAR file named .wav is still MIDI")
        << "song.wav" << karWithWords() << "song.lrc" << Kind::MidiTextEvents << kar << "Kalinka"
        << true;
    QTest::newRow("another song's LRC file")
        << "song.mp3" << QByteArray("ID3\3") << "other.lrc" << Kind::None << ""
        << "" << false;
    // Letter case is ignored in the extension, as the .LRC and .Lrc rows show, but not in the base
    // name.
    QTest::newRow("the base name in another case")
        << "song.mp3" << QByteArray("ID3\3") << "Song.lrc" << Kind::None << ""
        << "" << false;
    QTest::newRow("no words anywhere") << "song.mid" << midiWithoutWords() << "" << Kind::None << ""
                                       << "" << true;
}

void TestSongLoader::whereTheWordsComeFrom() {
    QFETCH(QString, song);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lrcName);
    QFETCH(Kind, kind);
    QFETCH(QString, words);
    QFETCH(QString, title);
    QFETCH(bool, tempo);
    // Each row gets a folder of its own, removed when the row ends, so no LRC file is left over
    // for the next one.
    QTemporaryDir dir;
    const QString path = writeFile(dir.path(), song, bytes);
    const QString lrcPath = lrcName.isEmpty() ? QString() : writeFile(dir.path(), lrcName, lrc);

    const LoadedSong loaded = load(path);
    QCOMPARE(loaded.origin.kind, kind);
    QCOMPARE(describe(loaded.words), words);
    QCOMPARE(loaded.words.title, title);
    QCOMPARE(loaded.tempo.isValid(), tempo);
    // Finding no words is not a problem to report, and neither is an audio file of just a few
    // bytes.
    QVERIFY2(loaded.problems.isEmpty(), qPrintable(loaded.problems.join(u' ')));
    if (kind == Kind::LrcFile) {
        // The path is expected with the extension as it is on disk, such as "song.LRC", and
        // lrcFileFor() has to agree with load().
        QCOMPARE(loaded.origin.path, lrcPath);
        QCOMPARE(lrcFileFor(path), lrcPath);
    } else if (kind == Kind::MidiTextEvents) {
        QCOMPARE(loaded.origin.path, path);
        QCOMPARE(loaded.origin.tracks, QList<int>{0});
        // The tempo track's 1 s a quarter: the words' second syllable a second after the first.
        QCOMPARE(loaded.tempo.msAtTick(192), 2000);
        QCOMPARE(loaded.words.lines[0].syllables[1].startMs, 2000);
    }
    // The words in these rows are plain ASCII and are reported as UTF-8. With no words found, the
    // encoding stays at Auto.
    QCOMPARE(loaded.encoding, kind == Kind::None ? Encoding::Auto : Encoding::Utf8);
}

// load() reports failure through `problems` in the song it returns, so a missing file still gives
// a result, with one message and no words.
void TestSongLoader::whatCouldNotBeReadIsTold() {
    QTemporaryDir dir;
    const LoadedSong missing = load(dir.filePath(QStringLiteral("missing.kar")));
    QCOMPARE(missing.problems.size(), 1);
    QVERIFY(missing.problems[0].contains(QStringLiteral("Не удалось открыть файл")));
    QVERIFY(!missing.words.hasWords());

    // A damaged file: the words that are there, and a word about the rest.
    const QByteArray whole = karWithWords();
    // The cut falls after the "k" of the last syllable and takes the tempo track away too. Half of
    // the syllable is still expected, along with a problem.
    const QString cut =
        writeFile(dir.path(), QStringLiteral("cut.kar"), whole.left(whole.lastIndexOf("ka") + 1));
    const LoadedSong damaged = load(cut);
    QCOMPARE(describe(damaged.words), QStringLiteral("\\Kalink"));
    QVERIFY(!damaged.problems.isEmpty());

    // A folder is no LRC file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.lrc")));
    writeFile(dir.path(), QStringLiteral("folder.wav"), wav);
    QVERIFY(lrcFileFor(dir.filePath(QStringLiteral("folder.wav"))).isEmpty());
}

void TestSongLoader::theCallersEncoding() {
    QTemporaryDir dir;
    const QString path = writeFile(dir.path(), QStringLiteral("song.ogg"), "OggS");
    // The text is written as KOI8-R bytes. The encoding passed to load() has to reach the LRC
    // reader and come back in the result.
    writeFile(dir.path(), QStringLiteral("song.lrc"),
              "[00:01.00]" + encoded(QStringLiteral("Ля-ля"), "KOI8-R"));
    const LoadedSong koi8 = load(path, Encoding::Koi8R);
    QCOMPARE(koi8.encoding, Encoding::Koi8R);
    QCOMPARE(describe(koi8.words), QStringLiteral("\\Ля-ля"));
}

void TestSongLoader::manyLoadsAtOnce() {
    QTemporaryDir dir;
    const QString kar = writeFile(dir.path(), QStringLiteral("big.kar"), largeKar(20000));
    const QString mp3 = writeFile(dir.path(), QStringLiteral("song.mp3"), "ID3\3");
    writeFile(dir.path(), QStringLiteral("song.lrc"), sampleLrc());
    // Both songs are first loaded on this thread alone, to have something to compare the parallel
    // loads with. Index 0 is the KAR file and index 1 the MP3 with its LRC file.
    const QString expected[] = {describe(load(kar).words), describe(load(mp3).words)};
    // Without these checks two empty results would compare equal below and the test would prove
    // nothing.
    QVERIFY(expected[0].size() > 1000);
    QVERIFY(expected[1].size() > 50);

    // The threads only count mismatches. QCOMPARE reports a failure by returning from the function
    // it stands in, so it is left to the main thread.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest is shared by
        // reference. As t + i picks the file, threads 0 and 1 start on different ones and each
        // thread alternates.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                if (describe(load((t + i) % 2 ? mp3 : kar).words) != expected[(t + i) % 2])
                    ++wrong;
        });
    }
    // The joins must come before the count is read, and before the folder and the strings the
    // threads use are destroyed.
    for (std::thread& t : threads) t.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestSongLoader)
#include "test_song_loader.moc"
