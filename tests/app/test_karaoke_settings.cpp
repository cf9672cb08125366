// The section "karaoke" as its one reader and writer sees it: every key it holds, each stored
// text read and written back value by value (the bad ones as their defaults, costing only
// themselves), every entry's settings kept apart, the reset that leaves the encodings, the
// volume's bounds, and the microphone's settings (the nearest within bounds for its numbers).

#include "app/karaoke_settings.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Joins each pair as key=text and keeps the list's order, so one comparison covers the keys, their
// texts and the order they are written in. With string lists QCOMPARE can also name the index of
// the first difference.
QStringList lines(const QList<SettingsStore::Value>& values) {
    QStringList out;
    for (const auto& [key, text] : values) out << key + u'=' + text;
    return out;
}

// Good values of entry 2 that stand beside the value a row is about.
const QList<SettingsStore::Value> neighbours{
    {QStringLiteral("encoding2"), QStringLiteral("UTF-8")},
    {QStringLiteral("key2"), QStringLiteral("3")},
    {QStringLiteral("tempo2"), QStringLiteral("80")},
    {QStringLiteral("melody2"), QStringLiteral("0")},
};

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for its namesake, which then runs once per row.
class TestKaraokeSettings : public QObject {
    Q_OBJECT
private slots:
    void everyKeyOfTheSection();
    void eachStoredValue_data();
    void eachStoredValue();
    void everyEntryKeepsItsOwn();
    void resetLeavesTheEncodings();
    void volumeStaysInBounds();
    void everyMicrophoneLevelReadsBack_data();
    void everyMicrophoneLevelReadsBack();
};

// Fixes the whole layout of the section: which keys exist, their order and their default texts. A
// key added to or moved in the settings has to be added or moved here as well.
void TestKaraokeSettings::everyKeyOfTheSection() {
    // The defaults, as a file that never had the section is written: nothing but the screen's
    // two switches, off.
    QStringList expected{"screen=0", "geometry=", "smooth=0"};
    // The keys go stem by stem, not entry by entry: encoding1, encoding2 and on to the last entry,
    // then key1 and so on. An empty text stands for a value left at its default.
    for (const char* stem : {"encoding", "key", "tempo", "melody"})
        for (int n = 1; n <= EntryTable::count; ++n)
            expected << QStringLiteral("%1%2=").arg(QString::fromLatin1(stem)).arg(n);
    expected << QStringLiteral("volume=") << QStringLiteral("micHearSelf=0")
             << QStringLiteral("micEcho=") << QStringLiteral("micVolume=")
             << QStringLiteral("micDevice=") << QStringLiteral("micRecord=0");
    QCOMPARE(lines(KaraokeSettings().values()), expected);

    QTemporaryDir dir;
    // Nothing has been written at this path, so the read has to fall back to the same defaults a
    // fresh object holds.
    const SettingsStore empty(dir.filePath(QStringLiteral("none.ini")));
    QCOMPARE(lines(KaraokeSettings::read(empty).values()), expected);
}

// Each row gives one key, a text for it in the file and the text expected after reading. Where the
// last column is empty, the value was read as its default, and for these keys a default is written
// as no text.
void TestKaraokeSettings::eachStoredValue_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");   // the text in the file
    QTest::addColumn<QString>("written");  // the text written back once it is read
    const QString none;
    QTest::newRow("screen open") << "screen"
                                 << "1"
                                 << "1";
    QTest::newRow("screen closed") << "screen"
                                   << "0"
                                   << "0";
    QTest::newRow("screen neither") << "screen"
                                    << "yes"
                                    << "0";
    // The switch is matched against the exact text, with no trimming. The numbers further down do
    // allow blanks around them.
    QTest::newRow("screen 1 with a blank") << "screen"
                                           << " 1"
                                           << "0";
    QTest::newRow("smooth") << "smooth"
                            << "1"
                            << "1";
    // Here 2 counts as off, while the microphone's switches below take 2 as the nearest bound, 1.
    QTest::newRow("smooth neither") << "smooth"
                                    << "2"
                                    << "0";
    QTest::newRow("geometry") << "geometry"
                              << "AdnQywADAAA="
                              << "AdnQywADAAA=";
    QTest::newRow("encoding Windows-1251") << "encoding1"
                                           << "windows-1251"
                                           << "windows-1251";
    QTest::newRow("encoding KOI8-R") << "encoding1"
                                     << "KOI8-R"
                                     << "KOI8-R";
    // The name is found whatever its case, but written back in its standard spelling, so koi8-r
    // becomes KOI8-R.
    QTest::newRow("encoding in another case") << "encoding1"
                                              << "koi8-r"
                                              << "KOI8-R";
    QTest::newRow("encoding CP866") << "encoding1"
                                    << "IBM866"
                                    << "IBM866";
    QTest::newRow("encoding UTF-8, last entry") << "encoding10"
                                                << "UTF-8"
                                                << "UTF-8";
    QTest::newRow("encoding Latin-1") << "encoding1"
                                      << "windows-1252"
                                      << "windows-1252";
    QTest::newRow("encoding auto") << "encoding1"
                                   << "AUTO" << none;
    // Only the stored name IBM866 is understood. The menu's label for the same encoding reads as
    // the default.
    QTest::newRow("encoding as the menu says it") << "encoding1"
                                                  << "CP866" << none;
    QTest::newRow("encoding unknown") << "encoding1"
                                      << "KOI8R" << none;
    // Unlike the numbers, an encoding's name is not trimmed, so a single leading blank makes it
    // unknown.
    QTest::newRow("encoding with a blank") << "encoding1"
                                           << " KOI8-R" << none;
    QTest::newRow("key at -12") << "key1"
                                << "-12"
                                << "-12";
    // Blanks and a plus sign are accepted on reading and dropped on writing, so the file ends up
    // with the plain number.
    QTest::newRow("key +12 with blanks") << "key1"
                                         << " +12 "
                                         << "12";
    QTest::newRow("key, last entry") << "key10"
                                     << "5"
                                     << "5";
    // A key out of bounds is dropped, not moved to the bound: 13 gives the default, not 12.
    QTest::newRow("key above +12") << "key1"
                                   << "13" << none;
    QTest::newRow("key below -12") << "key1"
                                   << "-13" << none;
    QTest::newRow("key not a number") << "key1"
                                      << "выше" << none;
    QTest::newRow("key a fraction") << "key1"
                                    << "1.5" << none;
    // Zero is the default, so it is written as no text. A file cannot tell a key set to 0 from one
    // never set.
    QTest::newRow("key at the original") << "key1"
                                         << "0" << none;
    QTest::newRow("tempo at 50") << "tempo1"
                                 << "50"
                                 << "50";
    QTest::newRow("tempo at 150") << "tempo10"
                                  << "150"
                                  << "150";
    // The tempo follows the key's rule: 45 becomes the default, not the lower bound 50.
    QTest::newRow("tempo below 50") << "tempo1"
                                    << "45" << none;
    QTest::newRow("tempo above 150") << "tempo1"
                                     << "151" << none;
    QTest::newRow("tempo in per cent") << "tempo1"
                                       << "90%" << none;
    QTest::newRow("tempo at the original") << "tempo1"
                                           << "100" << none;
    QTest::newRow("melody off") << "melody1"
                                << "0"
                                << "0";
    QTest::newRow("melody off with blanks") << "melody10"
                                            << " 0 "
                                            << "0";
    // On is the default, so 0 is the only melody text that is ever written back.
    QTest::newRow("melody on") << "melody1"
                               << "1" << none;
    QTest::newRow("melody neither 0 nor 1") << "melody1"
                                            << "2" << none;
    QTest::newRow("volume 0") << "volume"
                              << "0"
                              << "0";
    QTest::newRow("volume 30") << "volume"
                               << "30"
                               << "30";
    // The constructor of Volume would turn 101 into 100, as volumeStaysInBounds shows, yet a
    // stored 101 has to give the default. The range must therefore be checked before a Volume is
    // made from the number.
    QTest::newRow("volume above 100") << "volume"
                                      << "101" << none;
    QTest::newRow("volume below 0") << "volume"
                                    << "-10" << none;
    QTest::newRow("volume not a number") << "volume"
                                         << "тихо" << none;
    // The microphone: its numbers out of bounds read as the nearest within them.
    QTest::newRow("hear self on") << "micHearSelf"
                                  << "1"
                                  << "1";
    QTest::newRow("hear self off") << "micHearSelf"
                                   << "0"
                                   << "0";
    QTest::newRow("hear self above 1") << "micHearSelf"
                                       << "2"
                                       << "1";
    QTest::newRow("hear self below 0") << "micHearSelf"
                                       << "-1"
                                       << "0";
    // The nearest bound applies to numbers only. A text that is no number gives the default, which
    // is off.
    QTest::newRow("hear self neither") << "micHearSelf"
                                       << "да"
                                       << "0";
    QTest::newRow("echo none") << "micEcho"
                               << "0"
                               << "0";
    QTest::newRow("echo hall") << "micEcho"
                               << " 2 "
                               << "2";
    QTest::newRow("echo cathedral") << "micEcho"
                                    << "3"
                                    << "3";
    // The default echo is 1, not 0, so 1 is written as no text while 0 has to be written out.
    // Leaving 0 out would turn no echo into the default one.
    QTest::newRow("echo room, the default") << "micEcho"
                                            << "1" << none;
    QTest::newRow("echo above the last") << "micEcho"
                                         << "7"
                                         << "3";
    QTest::newRow("echo below the first") << "micEcho"
                                          << "-1"
                                          << "0";
    QTest::newRow("echo by its name") << "micEcho"
                                      << "Зал" << none;
    QTest::newRow("mic volume 200") << "micVolume"
                                    << "200"
                                    << "200";
    QTest::newRow("mic volume 50") << "micVolume"
                                   << "50"
                                   << "50";
    // The gain moves in steps, and 140 is not the level of any of them, so it lands on 126 and
    // that is what gets written.
    QTest::newRow("mic volume between steps") << "micVolume"
                                              << "140"
                                              << "126";
    QTest::newRow("mic volume 0, silent") << "micVolume"
                                          << "0"
                                          << "0";
    QTest::newRow("mic volume 3, the lowest heard") << "micVolume"
                                                    << "3"
                                                    << "3";
    // By plain distance 1 is closer to 0 than to 3, yet it reads as 3: a level above zero must not
    // turn into silence.
    QTest::newRow("mic volume 1, nearest the lowest heard") << "micVolume"
                                                            << "1"
                                                            << "3";
    QTest::newRow("mic volume 100, the default") << "micVolume"
                                                 << "100" << none;
    QTest::newRow("mic volume above 200") << "micVolume"
                                          << "500"
                                          << "200";
    // The number does not fit a 32-bit int, so a plain conversion would fail as it does for a word
    // and give the default. The expected 200 means that too large a number is told apart from a
    // text that is no number.
    QTest::newRow("mic volume beyond any int") << "micVolume"
                                               << "99999999999"
                                               << "200";
    QTest::newRow("mic volume below 0") << "micVolume"
                                        << "-20"
                                        << "0";
    QTest::newRow("mic volume not a number") << "micVolume"
                                             << "громко" << none;
    QTest::newRow("mic device") << "micDevice"
                                << "alsa_input.usb-Mic_1-00.mono-fallback"
                                << "alsa_input.usb-Mic_1-00.mono-fallback";
    // Letters outside Latin-1 and a blank inside the name have to survive the trip through the
    // file unchanged.
    QTest::newRow("mic device, Cyrillic and blanks") << "micDevice"
                                                     << "Микрофон 2"
                                                     << "Микрофон 2";
    QTest::newRow("record on") << "micRecord"
                               << "1"
                               << "1";
    QTest::newRow("record above 1") << "micRecord"
                                    << "3"
                                    << "1";
    QTest::newRow("record neither") << "micRecord"
                                    << "yes"
                                    << "0";
    // No such entry exists, so the key matches nothing in the expected list and the last column
    // goes unused. The row checks that a stray key leaves every other value as it was.
    QTest::newRow("entry 0") << "key0"
                             << "5" << none;
    QTest::newRow("entry 11") << "tempo11"
                              << "60" << none;
}

// Writes the row's value beside the good neighbours, then compares the whole section, so a bad
// value that disturbs any other key fails the row too.
void TestKaraokeSettings::eachStoredValue() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, written);
    // Declared before the stores, so it is destroyed after them and the folder is removed only
    // once they are gone.
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Lirovane.ini")));
    // The neighbours all belong to entry 2. A row about one of their keys would put that key into
    // the list twice, so the rows use other entries.
    QVERIFY(store.write(QString::fromLatin1(KaraokeSettings::section),
                        neighbours + QList<SettingsStore::Value>{{key, stored}}));

    // Starting from the defaults means that every key the file does not mention is expected at its
    // default.
    QList<SettingsStore::Value> expected = KaraokeSettings().values();
    // The binding is by reference, so the texts are replaced in place and the keys keep the order
    // in which the settings write them.
    for (auto& [k, text] : expected) {
        for (const auto& [neighbour, good] : neighbours)
            if (k == neighbour)
                text = good;
        if (k == key)
            text = written;
    }
    const KaraokeSettings read = KaraokeSettings::read(store);
    QCOMPARE(lines(read.values()), lines(expected));

    // Written and read again, it stays what it was read as.
    SettingsStore again(dir.filePath(QStringLiteral("again.ini")));
    // What is written has to be a fixed point. A stored mic volume of 140 reads as 126, and 126
    // must then read as 126 again rather than drift further.
    QVERIFY(again.write(QString::fromLatin1(KaraokeSettings::section), read.values()));
    QCOMPARE(lines(KaraokeSettings::read(again).values()), lines(expected));
}

// Gives neighbouring entries different values, so a value read into the wrong entry shows up.
void TestKaraokeSettings::everyEntryKeepsItsOwn() {
    KaraokeSettings settings;
    for (int n = 1; n <= EntryTable::count; ++n) {
        SongSettings& song = settings.song(n);
        // With ten entries the first number runs from -5 to 4 and the second from 60 to 150. The
        // last one sits right on the tempo's upper bound, so a longer table would need another
        // formula to stay within it.
        song.adjust = SongAdjust(n - 6, 50 + 10 * n, n % 2 == 0);
        // The remainder keeps the index inside the list whatever its length. Entries share an
        // encoding once the list runs out.
        song.encoding = Lyrics::allEncodings[size_t(n) % Lyrics::allEncodings.size()];
    }
    settings.volume = Volume(70);
    // The length is given explicitly, and the byte 0xFF can never occur in UTF-8, so the geometry
    // only comes back whole if it is stored in some encoded form.
    settings.screen = {true, QByteArray("\x01\x02\xFF", 3), true};
    // The gain is made from a step, so its level is one the file can give back exactly. A per cent
    // between steps would be moved on reading.
    settings.microphone = {true, Echo::Cathedral, MicGain::fromStep(-4),
                           QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo")};
    settings.record = true;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Lirovane.ini")));
    QVERIFY(store.write(QString::fromLatin1(KaraokeSettings::section), settings.values()));

    const KaraokeSettings read = KaraokeSettings::read(store);
    for (int n = 1; n <= EntryTable::count; ++n) {
        QCOMPARE(read.song(n).adjust, settings.song(n).adjust);
        QCOMPARE(read.song(n).encoding, settings.song(n).encoding);
    }
    QCOMPARE(read.volume.percent(), 70);
    QCOMPARE(read.screen.open, true);
    QCOMPARE(read.screen.geometry, settings.screen.geometry);
    QCOMPARE(read.screen.smoothPicture, true);
    // Compares all the microphone's fields at once, so a failure here does not say which of them
    // differs.
    QVERIFY(read.microphone == settings.microphone);
    QCOMPARE(read.record, true);
}

void TestKaraokeSettings::resetLeavesTheEncodings() {
    KaraokeSettings settings;
    settings.screen.open = true;
    settings.volume = Volume(40);
    // Entry 3 gets both an adjustment and an encoding, so the reset has to clear one and keep the
    // other within the same entry.
    settings.song(3).adjust = SongAdjust(2, 90, false);
    settings.song(3).encoding = Lyrics::Encoding::Koi8R;
    // The last entry is changed too, which catches a reset that stops one short.
    settings.song(10).adjust = SongAdjust(-1, 100);
    // Kept as a separate constant, so the check after the reset compares with the values as they
    // were set.
    const MicrophoneSettings microphone{true, Echo::None, MicGain(200), QStringLiteral("usb")};
    settings.microphone = microphone;
    settings.record = true;
    settings.resetSongs();
    for (int n = 1; n <= EntryTable::count; ++n) QCOMPARE(settings.song(n).adjust, SongAdjust());
    QCOMPARE(settings.song(3).encoding, Lyrics::Encoding::Koi8R);
    // An entry that was never given an encoding must not gain one from the reset.
    QCOMPARE(settings.song(4).encoding, Lyrics::Encoding::Auto);
    QCOMPARE(settings.volume.percent(), 40);
    QVERIFY(settings.screen.open);
    // The microphone and the recording are the program's, as the volume is.
    QVERIFY(settings.microphone == microphone);
    QVERIFY(settings.record);
}

void TestKaraokeSettings::volumeStaysInBounds() {
    QCOMPARE(Volume(101).percent(), 100);
    QCOMPARE(Volume(-1).percent(), 0);
    // One step is ten per cent: 30 goes down to 20.
    QCOMPARE(Volume(30).stepped(-1).percent(), 20);
    // Four steps down from 30 would be -10, so the result stops at 0.
    QCOMPARE(Volume(30).stepped(-4).percent(), 0);
    QCOMPARE(Volume().stepped(1).percent(), 100);
}

// Makes a row for each step from silence up to the loudest, both ends included. The row's name
// carries the step and its per cent, so a failure shows the level at once.
void TestKaraokeSettings::everyMicrophoneLevelReadsBack_data() {
    QTest::addColumn<int>("step");
    for (int step = MicGain::silentStep; step <= MicGain::maxStep; ++step)
        QTest::addRow("step %d, %d %%", step, MicGain::fromStep(step).percent()) << step;
}

// The file holds the per cent, not the step. If two steps were rounded to the same per cent, one
// of them would come back as the other and its row would fail.
void TestKaraokeSettings::everyMicrophoneLevelReadsBack() {
    // Each level the menu's steps reach is the level the next start begins at.
    QFETCH(int, step);
    KaraokeSettings settings;
    settings.microphone.gain = MicGain::fromStep(step);
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Lirovane.ini")));
    QVERIFY(store.write(QString::fromLatin1(KaraokeSettings::section), settings.values()));
    // Compares steps rather than per cents, because equal per cents would hide two steps that had
    // merged.
    QCOMPARE(KaraokeSettings::read(store).microphone.gain.step(), step);
}

// Starts the tests with a core application only, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestKaraokeSettings)
#include "test_karaoke_settings.moc"
