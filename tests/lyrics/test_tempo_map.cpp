// The tempo map: tempo events of any track, the default tempo before the first, SMPTE time,
// and times that never run backwards, however far out.

#include "lyrics/midi_file.h"
#include "lyrics/tempo_map.h"
#include "support/lyrics_fixtures.h"

#include <QTest>

#include <limits>

using namespace Lyrics;
using namespace TestLyrics;

// The exact times of chosen ticks come first, then the rules that hold for any map, and last the
// maps built without a file.
class TestTempoMap : public QObject {
    Q_OBJECT
private slots:
    void songTimeOfTicks_data();
    void songTimeOfTicks();
    void timeRunsForwardAndBackTheSameWay_data();
    void timeRunsForwardAndBackTheSameWay();
    void noMapIsTimeZero();
};

void TestTempoMap::songTimeOfTicks_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<qint64>>("ticks");
    QTest::addColumn<QList<qint64>>("ms");

    // Takes a copy of the writer and gives it tracks 0 and 1, the numbers that the tempo() calls
    // below refer to.
    auto twoTracks = [](MidiWriter writer) {
        writer.addTrack("tempo");
        writer.addTrack("notes");
        return writer;
    };

    MidiWriter plain = twoTracks(MidiWriter(480));
    QTest::newRow("120 a minute before any tempo")
        << plain.bytes() << QList<qint64>{0, 480, 960, 1} << QList<qint64>{0, 500, 1000, 1};

    // The first 960 ticks at 1 s a quarter take 2000 ms, and the next 480 at a quarter of a second
    // take 250 more.
    MidiWriter other = twoTracks(MidiWriter(480));
    other.tempo(0, 0, 1000000).tempo(1, 960, 250000);
    QTest::newRow("a change in another track")
        << other.bytes() << QList<qint64>{480, 960, 1440} << QList<qint64>{1000, 2000, 2250};

    // The changes have to be put in order of tick across both tracks: 500 + 1000 + 250 + 500 =
    // 2250 ms at tick 1920.
    MidiWriter interleaved = twoTracks(MidiWriter(480));
    interleaved.tempo(1, 480, 1000000).tempo(0, 960, 250000).tempo(1, 1440, 500000);
    QTest::newRow("changes in turn in two tracks")
        << interleaved.bytes() << QList<qint64>{480, 960, 1440, 1920}
        << QList<qint64>{500, 1500, 1750, 2250};

    // From tick 480 the quarter lasts 1 s, which gives 1500 at tick 960. With the first track's
    // tempo it would be 750.
    MidiWriter same = twoTracks(MidiWriter(480));
    same.tempo(0, 480, 250000).tempo(1, 480, 1000000);
    QTest::newRow("two at one tick: the later track's")
        << same.bytes() << QList<qint64>{480, 960} << QList<qint64>{500, 1500};

    // Fractions are cut off, not rounded: tick 288 is at 999.999 ms and reads 999. They are not
    // lost between ticks either, as tick 289 at 1003.47 shows.
    MidiWriter odd = twoTracks(MidiWriter(96));
    odd.tempo(0, 0, 0).tempo(0, 0, 333333);
    QTest::newRow("zero tempo ignored, 1/3 s a quarter")
        << odd.bytes() << QList<qint64>{1, 96, 288, 289} << QList<qint64>{3, 333, 999, 1003};

    MidiWriter smpte25 = twoTracks(MidiWriter().smpte(25, 40));
    smpte25.tempo(0, 0, 1000000);
    QTest::newRow("SMPTE 25 x 40: a tick a ms, tempo ignored")
        << smpte25.bytes() << QList<qint64>{1, 1000, 60000} << QList<qint64>{1, 1000, 60000};
    // 24 * 4 = 96 ticks a second, so tick 48 is half a second.
    QTest::newRow("SMPTE 24 x 4") << twoTracks(MidiWriter().smpte(24, 4)).bytes()
                                  << QList<qint64>{96, 48} << QList<qint64>{1000, 500};
    // 3000 ticks are 30 frames, which take 1001 ms at 30000/1001 frames a second; at an even 30 it
    // would be 1000.
    QTest::newRow("SMPTE 29.97 x 100")
        << twoTracks(MidiWriter().smpte(29, 100)).bytes() << QList<qint64>{3000, 300000}
        << QList<qint64>{1001, 100100};
    QTest::newRow("zero division: 96 a quarter")
        << twoTracks(MidiWriter().division(0)).bytes() << QList<qint64>{96, 192}
        << QList<qint64>{500, 1000};
}

void TestTempoMap::songTimeOfTicks() {
    QFETCH(QByteArray, file);
    QFETCH(QList<qint64>, ticks);
    QFETCH(QList<qint64>, ms);
    const TempoMap map(readMidi(file));
    QVERIFY(map.isValid());
    for (int i = 0; i < ticks.size(); ++i) {
        QCOMPARE(map.msAtTick(ticks[i]), ms[i]);
        // Several ticks can share a millisecond and tickAtMs() gives the last of them, so the tick
        // may come back larger but its time must be the same.
        QVERIFY(map.tickAtMs(ms[i]) >= ticks[i]);
        QCOMPARE(map.msAtTick(map.tickAtMs(ms[i])), ms[i]);
    }
}

void TestTempoMap::timeRunsForwardAndBackTheSameWay_data() {
    QTest::addColumn<QByteArray>("file");
    MidiWriter changes(7);
    const int t = changes.addTrack();
    // The ticks grow as 3 * i * i, up to 7203, and the tempos jump between 1 and at most 16447777,
    // which fits the event's three bytes. At 1 microsecond a quarter, several ticks share one
    // time.
    for (int i = 0; i < 50; ++i) changes.tempo(t, i * i * 3, quint32(1 + (i * 7919 % 97) * 171331));
    changes.tempo(t, 8000, 0xFFFFFF);
    QTest::newRow("many odd changes") << changes.bytes();
    QTest::newRow("SMPTE 29.97 x 255") << MidiWriter().smpte(29, 255).bytes();
    QTest::newRow("SMPTE 30 x 1") << MidiWriter().smpte(30, 1).bytes();
}

void TestTempoMap::timeRunsForwardAndBackTheSameWay() {
    QFETCH(QByteArray, file);
    const TempoMap map(readMidi(file));
    QVERIFY(map.isValid());

    // Starts below zero so that tick 0 at time 0 passes the first check.
    qint64 last = -1;
    for (qint64 tick = 0; tick < 12000; ++tick) {
        const qint64 us = map.usAtTick(tick);
        QVERIFY2(us >= last, qPrintable(QString::number(tick)));
        last = us;
        // The inverse gives the last tick at that time: never before this one, and no later
        // one that is already past it.
        const qint64 back = map.tickAtUs(us);
        QVERIFY(back >= tick);
        QCOMPARE(map.usAtTick(back), us);
        // One tick further has to be later, which proves that `back` is the last tick at that
        // time.
        QVERIFY(map.usAtTick(back + 1) > us);
    }

    // Far out, times stop growing rather than wrap around.
    const qint64 far[] = {qint64(1) << 40, qint64(1) << 50, qint64(1) << 60,
                          std::numeric_limits<qint64>::max()};
    qint64 previous = map.msAtTick(12000);
    for (qint64 tick : far) {
        const qint64 ms = map.msAtTick(tick);
        QVERIFY(ms >= previous);
        QVERIFY(map.tickAtMs(ms) >= 0);
        previous = ms;
    }
    // The largest time there is must still give a tick no lower than an ordinary one does.
    QVERIFY(map.tickAtMs(std::numeric_limits<qint64>::max()) >= map.tickAtMs(1 << 30));
    // Negative ticks and times count as zero.
    QCOMPARE(map.msAtTick(-5), 0);
    QCOMPARE(map.tickAtMs(-5), 0);
}

void TestTempoMap::noMapIsTimeZero() {
    const TempoMap none;
    QVERIFY(!none.isValid());
    QCOMPARE(none.msAtTick(1000), 0);
    QCOMPARE(none.tickAtMs(1000), 0);
    // The map can also be made from a division and a list of tick and tempo. Before tick 480 the
    // default 500 ms a quarter holds, so tick 960 is at 500 + 250 = 750.
    const TempoMap direct(480, {{480, 250000}});
    QCOMPARE(direct.msAtTick(960), 750);
    QCOMPARE(direct.tickAtMs(750), 961);  // 961 is at 750.52 ms
}

QTEST_GUILESS_MAIN(TestTempoMap)
#include "test_tempo_map.moc"
