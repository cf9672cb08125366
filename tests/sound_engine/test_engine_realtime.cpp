// The engine's realtime side: the command queue under a storm from two producers, the end of
// a song told once, a large MIDI file prepared off the realtime side and dropped at once for a
// newer press, and a MIDI song that outlasts the unloading of idle samples.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/command_queue.h"
#include "sound_engine/sound_output.h"
#include "support/sound_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace TestAudio;

namespace {

struct Stamp {
    int producer;
    int sequence;
};

// An output that a test renders for itself, as a device's callback would.
class RenderedByTheTest : public SoundOutput {
public:
    void request() override {}
    void renew() override {}
};

std::unique_ptr<AudioTrack> openTrack(const QString& path) {
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track)
        qWarning("%s", qPrintable(error));
    return track;
}

// A one-track MIDI file of count events: short notes on channel 0 a tick apart at a quick
// tempo (192 ticks a millisecond), then, back at 120 beats a minute, one C5 lasting a second.
QByteArray manyNotes(int count) {
    QByteArray track;
    track.reserve(count * 8 + 64);
    track += midiEvent(0, {0xFF, 0x51, 0x03, 0x00, 0x01, 0xF4});  // 500 us a quarter
    for (int i = 0; i < count / 2; ++i) {
        track += midiEvent(i == 0 ? 0 : 1, {0x90, 40 + i % 20, 1});
        track += midiEvent(0, {0x80, 40 + i % 20, 0});
    }
    track += midiEvent(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 us
    track += midiEvent(0, {0x90, 72, 100});
    track += midiEvent(192, {0x80, 72, 0});
    track += midiEvent(0, {0xFF, 0x2F, 0x00});
    return midiHeader(0, 1) + midiTrack(track);
}

}  // namespace

class TestEngineRealtime : public QObject {
    Q_OBJECT
private slots:
    void queueKeepsEachProducersOrder_data();
    void queueKeepsEachProducersOrder();
    void endIsToldOnceAtANaturalEnd_data();
    void endIsToldOnceAtANaturalEnd();
    void largeMidiFileIsDroppedForANewerPress();
    void midiSongOutlastsTheSamplesUnload();

private:
    QTemporaryDir dir;
};

void TestEngineRealtime::queueKeepsEachProducersOrder_data() {
    QTest::addColumn<int>("commands");  // from each producer
    QTest::newRow("a few, never full") << 100;
    QTest::newRow("a storm, full again and again") << 200000;
}

void TestEngineRealtime::queueKeepsEachProducersOrder() {
    QFETCH(int, commands);
    CommandQueue<Stamp, 64> queue;
    std::atomic<int> pushed[2] = {{0}, {0}};
    const auto produce = [&](int producer) {
        for (int i = 0; i < commands; ++i) {
            while (!queue.push({producer, i})) std::this_thread::yield();
            pushed[producer].store(i + 1, std::memory_order_release);
        }
    };
    int next[2] = {0, 0};
    int wrong = 0;
    // A wait: a command already pushed that the consumer could not have at once.
    int waits = 0;
    std::thread first(produce, 0), second(produce, 1);
    while (next[0] + next[1] < 2 * commands) {
        const int published =
            pushed[0].load(std::memory_order_acquire) + pushed[1].load(std::memory_order_acquire);
        Stamp stamp;
        if (!queue.pop(stamp)) {
            if (next[0] + next[1] < published)
                ++waits;
            continue;
        }
        if (stamp.producer < 0 || stamp.producer > 1 || stamp.sequence != next[stamp.producer])
            ++wrong;
        else
            ++next[stamp.producer];
    }
    first.join();
    second.join();
    QCOMPARE(wrong, 0);
    QCOMPARE(waits, 0);
    QCOMPARE(next[0], commands);
    QCOMPARE(next[1], commands);
    Stamp rest;
    QVERIFY(!queue.pop(rest));
}

void TestEngineRealtime::endIsToldOnceAtANaturalEnd_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("then");  // what happens to the song
    for (const char* kind : {"midi", "wav"}) {
        const QString k = QString::fromLatin1(kind);
        QTest::newRow(qPrintable(k + QStringLiteral(", played to its end"))) << k << "end";
        QTest::newRow(qPrintable(k + QStringLiteral(", stopped"))) << k << "stop";
        QTest::newRow(qPrintable(k + QStringLiteral(", replaced"))) << k << "replace";
    }
}

void TestEngineRealtime::endIsToldOnceAtANaturalEnd() {
    QFETCH(QString, kind);
    QFETCH(QString, then);
    AudioEngine engine;
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, soundFont());
    std::atomic<int> ends{0};
    engine.setEndHandler([&] { ends.fetch_add(1); });
    // Half a second of sound.
    const QString path =
        kind == u"midi" ? writeFile(dir.path(), QStringLiteral("short.mid"),
                                    midiHeader(0, 1) + midiTrack(midiEvent(0, {0x90, 69, 100}) +
                                                                 midiEvent(96, {0x80, 69, 0}) +
                                                                 midiEvent(0, {0xFF, 0x2F, 0x00})))
                        : writeWav(dir.path(), QStringLiteral("short.wav"), rate, 0.5);
    engine.play(openTrack(path));
    render(engine, rate / 4);
    if (then == u"stop")
        engine.stop();
    else if (then == u"replace")
        engine.play(openTrack(writeWav(dir.path(), QStringLiteral("long.wav"), rate, 10.0)));
    // Well past the end of the first song (a MIDI song's reverb tail included).
    for (int i = 0; i < 20 && (then != u"end" || engine.isPlaying()); ++i) render(engine, rate / 4);
    QCOMPARE(engine.isPlaying(), then == u"replace");
    // The service thread tells the end; give it the time it takes, then some.
    if (then == u"end")
        QTRY_COMPARE_WITH_TIMEOUT(ends.load(), 1, 5000);
    QTest::qWait(100);
    render(engine, rate / 4);
    QTest::qWait(50);
    QCOMPARE(ends.load(), then == u"end" ? 1 : 0);
}

void TestEngineRealtime::largeMidiFileIsDroppedForANewerPress() {
    // As a device's callback, the test renders; the engine prepares on its worker.
    RenderedByTheTest output;
    AudioEngine engine;
    engine.attachOutput(&output);
    engine.setOutputState(AudioEngine::Output::Device);
    engine.loadSoundFont(rate, soundFont());
    const QString large = writeFile(dir.path(), QStringLiteral("large.mid"), manyNotes(1'000'000));
    const QString small = writeMidi(dir.path(), QStringLiteral("small.mid"), 69);

    // The large file plays: its last note, after a million short ones, sounds at C5.
    engine.play(openTrack(large));
    QVERIFY(engine.isPlaying());
    QVERIFY(QTest::qWaitFor([&] { return !engine.isPreparing(); }, 30000));
    std::vector<float> heard;
    for (int i = 0; i < 40 && engine.position().midiTick < 500'000 + 48; ++i)
        render(engine, rate / 4);
    QVERIFY2(engine.position().midiTick >= 500'000 + 48,
             qPrintable(QString::number(engine.position().midiTick)));
    const double last = pitch(render(engine, rate / 4));
    QVERIFY2(std::fabs(last - 523.25) < 5.3, qPrintable(QString::number(last)));

    // Pressed again while it is being read, and then a smaller song: the smaller one plays,
    // from its beginning, and nothing of the large one is heard.
    engine.play(openTrack(large));
    engine.stop();
    QVERIFY(!engine.isPlaying());
    engine.play(openTrack(large));
    engine.play(openTrack(small));
    QVERIFY(QTest::qWaitFor([&] { return !engine.isPreparing(); }, 30000));
    const auto first = render(engine, rate / 2);
    QVERIFY(engine.position().midiTick <= 100);
    const double heardPitch = pitch(frames(first, rate / 10));
    QVERIFY2(std::fabs(heardPitch - 440.0) < 4.4, qPrintable(QString::number(heardPitch)));
    engine.attachOutput(nullptr);
}

// The samples of a MIDI song's presets go once no MIDI song has played for a while; a song
// that plays longer than that goes on sounding.
void TestEngineRealtime::midiSongOutlastsTheSamplesUnload() {
    RenderedByTheTest output;
    AudioEngine engine;
    engine.attachOutput(&output);
    engine.setOutputState(AudioEngine::Output::Device);
    engine.loadSoundFont(rate, soundFont());
    AudioEngine::setSampleUnloadDelay(std::chrono::milliseconds(100));
    // An organ's A4, held for 5 s (96 ticks a quarter at 120 beats a minute).
    const QString held =
        writeFile(dir.path(), QStringLiteral("held.mid"),
                  midiHeader(0, 1) +
                      midiTrack(midiEvent(0, {0xC0, 19}) + midiEvent(0, {0x90, 69, 100}) +
                                midiEvent(960, {0x80, 69, 0}) + midiEvent(0, {0xFF, 0x2F, 0x00})));
    engine.play(openTrack(held));
    QVERIFY(QTest::qWaitFor([&] { return !engine.isPreparing(); }, 10000));
    const auto first = render(engine, rate / 4);
    QVERIFY(peak(first) > 0.01f);
    // Well past the delay, measured from when the song was made ready.
    QTest::qWait(400);
    const auto later = render(engine, rate / 4);
    AudioEngine::setSampleUnloadDelay(std::chrono::seconds(30));
    engine.attachOutput(nullptr);
    QVERIFY(engine.isPlaying());
    QVERIFY2(peak(later) > 0.01f, qPrintable(QString::number(peak(later))));
    // The same note goes on (an organ: its lowest strong partial is an octave down).
    const double before = pitch(first), after = pitch(later);
    QVERIFY2(std::fabs(after - before) < before * 0.01,
             qPrintable(QStringLiteral("%1 Hz, then %2 Hz").arg(before).arg(after)));
}

QTEST_GUILESS_MAIN(TestEngineRealtime)
#include "test_engine_realtime.moc"
