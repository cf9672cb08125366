// A song's key, tempo, melody line and level changed in the engine: measured in what it renders,
// from MIDI files and sound files written on the spot.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_track.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace TestAudio;

Q_DECLARE_METATYPE(SongAdjust)

namespace {

// At 96 ticks a quarter note and the default 120 beats a minute: 192 ticks a second.
constexpr int ticksPerSecond = 192;
constexpr int piano = 0;
constexpr int ocarina = 79;      // nearly a sine: its fundamental is its loudest partial
constexpr int churchOrgan = 19;  // holds its level while the key is down
constexpr int percussion = 9;

struct Note {
    int channel;
    int key;
    int on;   // ticks
    int off;  // ticks
};

// A one-track MIDI file of the notes, each channel but the percussion on program, ending at
// the last note-off.
QByteArray song(const std::vector<Note>& notes, int program = ocarina) {
    struct Event {
        int order;  // twice the tick, and one more for a note-on: offs go first at a tick
        int status, key, velocity;
    };
    std::vector<Event> events;
    std::vector<int> channels;
    for (const Note& note : notes) {
        if (note.channel != percussion &&
            std::find(channels.begin(), channels.end(), note.channel) == channels.end())
            channels.push_back(note.channel);
        events.push_back({note.off * 2, 0x80 | note.channel, note.key, 64});
        events.push_back({note.on * 2 + 1, 0x90 | note.channel, note.key, 100});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.order < b.order; });
    QByteArray track;
    for (int channel : channels) track += midiEvent(0, {0xC0 | channel, program});
    int at = 0;
    for (const Event& event : events) {
        track += midiEvent(event.order / 2 - at, {event.status, event.key, event.velocity});
        at = event.order / 2;
    }
    track += midiEvent(0, {0xFF, 0x2F, 0x00});
    return midiHeader(0, 1) + midiTrack(track);
}

int seconds(double s) {
    return int(std::lround(s * rate));
}

}  // namespace

class TestSongAdjust : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void keyShiftsEveryNote_data();
    void keyShiftsEveryNote();
    void notesBeyondTheKeyboardAreDropped_data();
    void notesBeyondTheKeyboardAreDropped();
    void percussionKeepsItsKeys();
    void keyChangeLeavesNoNoteHanging_data();
    void keyChangeLeavesNoNoteHanging();
    void heldNotesGoOnAtTheNewKey_data();
    void heldNotesGoOnAtTheNewKey();
    void quickChangesLeaveTheEngineConsistent();
    void tempoScalesTheLength_data();
    void tempoScalesTheLength();
    void melodyOffSilencesJustItsChannel_data();
    void melodyOffSilencesJustItsChannel();
    void melodyOnSoundsItsNextNotes();
    void volumeScalesEverySong_data();
    void volumeScalesEverySong();
    void volumeChangeGlides();
    void soundFileKeyShifts_data();
    void soundFileKeyShifts();
    void soundFileTempoScalesTheLength_data();
    void soundFileTempoScalesTheLength();
    void soundFileAtTheOriginalIsUntouched_data();
    void soundFileAtTheOriginalIsUntouched();
    void soundFileClockFollowsTheSong();
    void soundFileChangesHaveNoBreak();
    void soundFileQuickChangesWithADevice();
    void songThatWaitsStartsAtItsAdjust_data();
    void songThatWaitsStartsAtItsAdjust();

private:
    std::unique_ptr<AudioTrack> track(const QByteArray& midi);
    std::unique_ptr<AudioTrack> open(const QString& path);
    // The whole of a song rendered alone from its start, for comparison.
    std::vector<float> renderAlone(const QByteArray& midi, const SongAdjust& adjust, int frames);

    QTemporaryDir dir;
    AudioEngine engine;
    int files = 0;
};

void TestSongAdjust::initTestCase() {
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, soundFont());
}

void TestSongAdjust::init() {
    engine.stop();
    engine.setVolume(100);
}

std::unique_ptr<AudioTrack> TestSongAdjust::open(const QString& path) {
    QString error;
    auto opened = AudioTrack::open(path, &error);
    if (!opened)
        qWarning("%s", qPrintable(error));
    return opened;
}

std::unique_ptr<AudioTrack> TestSongAdjust::track(const QByteArray& midi) {
    return open(writeFile(dir.path(), QStringLiteral("song%1.mid").arg(++files), midi));
}

std::vector<float> TestSongAdjust::renderAlone(const QByteArray& midi, const SongAdjust& adjust,
                                               int frames) {
    // A synthesizer of its own: the voices' phases and the chorus of one that has played before
    // depend on what it played.
    AudioEngine alone;
    alone.setOutputState(AudioEngine::Output::Offline);
    alone.loadSoundFont(rate, soundFont());
    alone.play(track(midi), adjust);
    return render(alone, frames);
}

void TestSongAdjust::keyShiftsEveryNote_data() {
    QTest::addColumn<int>("semitones");
    QTest::addColumn<bool>("whilePlaying");  // changed between two notes, not at the press
    QTest::addColumn<int>("kept");           // the key within its bounds
    QTest::addColumn<double>("frequency");
    for (bool whilePlaying : {false, true}) {
        const char* when = whilePlaying ? ", while it plays" : ", at the press";
        const auto row = [&](const char* name, int semitones, int kept, double frequency) {
            QTest::newRow(qPrintable(QString::fromLatin1(name) + QString::fromLatin1(when)))
                << semitones << whilePlaying << kept << frequency;
        };
        row("original", 0, 0, 440.0);
        row("an octave up", 12, 12, 880.0);
        row("an octave down", -12, -12, 220.0);
        row("a tone up", 2, 2, 493.88);
        row("a semitone down", -1, -1, 415.30);
        row("beyond an octave up: an octave", 20, 12, 880.0);
        row("beyond an octave down: an octave", -30, -12, 220.0);
    }
}

void TestSongAdjust::keyShiftsEveryNote() {
    QFETCH(int, semitones);
    QFETCH(bool, whilePlaying);
    QFETCH(int, kept);
    QFETCH(double, frequency);
    // A4 twice: for half a second, then from 0.75 s to 2 s.
    const QByteArray midi = song({{0, 69, 0, 96}, {0, 69, 144, 384}});
    const SongAdjust adjust{semitones, 100, true};
    engine.play(track(midi), whilePlaying ? SongAdjust{} : adjust);
    render(engine, seconds(0.25));
    if (whilePlaying)
        engine.setAdjust(adjust);
    QCOMPARE(engine.adjust().semitones(), kept);
    render(engine, seconds(0.75));
    const double heard = pitch(render(engine, seconds(0.5)));
    QVERIFY2(std::fabs(heard - frequency) <= 0.01 * frequency,
             qPrintable(QStringLiteral("%1 Hz").arg(heard)));
}

void TestSongAdjust::notesBeyondTheKeyboardAreDropped_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<bool>("sounds");
    QTest::newRow("126 three up: beyond 127") << 126 << 3 << false;
    QTest::newRow("2 three down: below 0") << 2 << -3 << false;
    // Within the keyboard, and where the soundfont has a sound (none above 108).
    QTest::newRow("100 three up") << 100 << 3 << true;
    QTest::newRow("5 three down") << 5 << -3 << true;
}

void TestSongAdjust::notesBeyondTheKeyboardAreDropped() {
    QFETCH(int, key);
    QFETCH(int, semitones);
    QFETCH(bool, sounds);
    // The note on channel 0 while another channel's note sounds; a dropped note leaves exactly
    // the other one, not a note folded into the keyboard (2 down 3 to 127, silent here; 126 up
    // 3 to 1) nor one held at its end (0).
    const Note other{1, 60, 0, 192};
    const auto alone = renderAlone(song({other}, piano), {semitones, 100, true}, rate);
    const auto both =
        renderAlone(song({{0, key, 0, 192}, other}, piano), {semitones, 100, true}, rate);
    float difference = 0;
    for (size_t i = 0; i < both.size(); ++i)
        difference = std::max(difference, std::fabs(both[i] - alone[i]));
    QVERIFY(peak(alone) > 0.01f);
    if (sounds)
        QVERIFY2(difference > 1e-3f, qPrintable(QString::number(difference)));
    else
        QVERIFY2(difference < 1e-6f, qPrintable(QString::number(difference)));
}

void TestSongAdjust::percussionKeepsItsKeys() {
    // A snare and a hi-hat: shifted, they would be other drums.
    const QByteArray drums = song({{percussion, 38, 0, 48}, {percussion, 42, 96, 144}});
    const auto original = renderAlone(drums, {}, rate);
    QVERIFY(peak(original) > 0.01f);
    for (int semitones : {5, -12, 12}) {
        const auto shifted = renderAlone(drums, {semitones, 100, true}, rate);
        QVERIFY2(shifted == original, qPrintable(QString::number(semitones)));
    }
    // Nor does a change while they sound cut them short.
    AudioEngine alone;
    alone.setOutputState(AudioEngine::Output::Offline);
    alone.loadSoundFont(rate, soundFont());
    alone.play(track(drums));
    auto changed = render(alone, 2000);
    alone.setAdjust({3, 100, true});
    const auto rest = render(alone, rate - 2000);
    changed.insert(changed.end(), rest.begin(), rest.end());
    QVERIFY(changed == original);
}

void TestSongAdjust::keyChangeLeavesNoNoteHanging_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<double>("goesOnAt");  // the held note's pitch after the change; 0: cut
    QTest::addColumn<double>("notAt");     // a semitone beside it, where the old key would be
    QTest::newRow("a semitone up") << "up" << 277.18 << 261.63;
    // Not beside the old key's octave, which is the new one's second harmonic.
    QTest::newRow("an octave down") << "octave down" << 130.81 << 138.59;
    QTest::newRow("the melody switched off") << "melody off" << 0.0 << 0.0;
    QTest::newRow("the melody off and on again") << "melody off and on" << 0.0 << 0.0;
    QTest::newRow("up, then back to the original") << "up and back" << 261.63 << 277.18;
}

void TestSongAdjust::keyChangeLeavesNoNoteHanging() {
    QFETCH(QString, change);
    QFETCH(double, goesOnAt);
    QFETCH(double, notAt);
    // An organ, which sounds as long as its key is down, from the start to 1 s, on the melody's
    // channel; the change comes half way.
    engine.play(track(song({{0, 60, 0, 192}}, churchOrgan)));
    engine.setMelodyChannel(0);
    const float before = peak(render(engine, seconds(0.5)));
    QVERIFY(before > 0.01f);
    if (change == u"up") {
        engine.setAdjust({1, 100, true});
    } else if (change == u"octave down") {
        engine.setAdjust({-12, 100, true});
    } else if (change == u"melody off") {
        engine.setAdjust({0, 100, false});
    } else if (change == u"melody off and on") {
        engine.setAdjust({0, 100, false});
        engine.setAdjust({0, 100, true});
    } else {
        engine.setAdjust({1, 100, true});
        engine.setAdjust({0, 100, true});
    }
    render(engine, seconds(0.3));
    const auto held = render(engine, seconds(0.2));
    if (goesOnAt > 0) {
        // A new key: the held note goes on at it until the file's note-off.
        const double left = notAt;
        QVERIFY2(peak(held) > before / 3 && toneLevel(held, goesOnAt) > 3 * toneLevel(held, left),
                 qPrintable(QStringLiteral("%1: %2 at %3 Hz, %4 at %5 Hz")
                                .arg(peak(held))
                                .arg(toneLevel(held, goesOnAt))
                                .arg(goesOnAt)
                                .arg(toneLevel(held, left))
                                .arg(left)));
    } else {
        // The melody switched off: released at once, not at the file's note-off.
        const float released = peak(held);
        QVERIFY2(released < before / 10,
                 qPrintable(QStringLiteral("%1 %2").arg(before).arg(released)));
    }
    // And silent after the file's note-off has passed: no note left sounding.
    render(engine, seconds(1.0));
    const float after = peak(render(engine, seconds(0.5)));
    QVERIFY2(after < 1e-4f, qPrintable(QString::number(after)));
}

void TestSongAdjust::heldNotesGoOnAtTheNewKey_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<double>("frequency");  // of the note after the change
    QTest::newRow("a tone up") << 0 << 2 << 493.88;
    QTest::newRow("an octave down") << 0 << -12 << 220.0;
    QTest::newRow("a fifth up, on another channel") << 5 << 7 << 659.26;
}

void TestSongAdjust::heldNotesGoOnAtTheNewKey() {
    QFETCH(int, channel);
    QFETCH(int, semitones);
    QFETCH(double, frequency);
    // One A4 from the start to 2 s, nearly a sine; the key changes at 0.5 s.
    engine.play(track(song({{channel, 69, 0, 384}})));
    std::vector<float> heard = render(engine, seconds(0.5));
    QVERIFY(std::fabs(pitch(frames(heard, seconds(0.25))) - 440.0) < 4.4);
    engine.setAdjust({semitones, 100, true});
    const auto after = render(engine, seconds(1.0));
    heard.insert(heard.end(), after.begin(), after.end());
    const double at = pitch(frames(after, seconds(0.25), seconds(0.5)));
    QVERIFY2(std::fabs(at - frequency) <= 0.01 * frequency, qPrintable(QString::number(at)));
    // No gap: around the change, every 2 ms holds sound (the old key's release overlaps the
    // new key's attack).
    const int window = rate / 500;
    const float loud = peak(frames(heard, seconds(0.3), seconds(0.2)));
    for (int from = seconds(0.45); from < seconds(0.6); from += window) {
        const float level = peak(frames(heard, from, window));
        QVERIFY2(
            level > loud / 20,
            qPrintable(
                QStringLiteral("%1 of %2 at %3 s").arg(level).arg(loud).arg(double(from) / rate)));
    }
    // The note-off finds the note at its new key: nothing sounds after it has faded.
    render(engine, seconds(1.5));
    QVERIFY(peak(render(engine, seconds(0.3))) < 1e-4f);
}

void TestSongAdjust::quickChangesLeaveTheEngineConsistent() {
    // Two channels of short overlapping organ notes for two seconds, rendered by a thread of
    // its own as a device would while the keys are pressed a hundred times.
    std::vector<Note> notes;
    for (int i = 0; i < 24; ++i) {
        notes.push_back({0, 60 + i % 5, i * 16, i * 16 + 24});
        notes.push_back({1, 67 - i % 7, i * 16 + 8, i * 16 + 40});
    }
    engine.play(track(song(notes, churchOrgan)));
    engine.setMelodyChannel(1);
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> block(512);
        while (!done.load()) engine.render(block.data(), 256);
    });
    SongAdjust adjust;
    for (int press = 0; press < 100; ++press) {
        switch (press % 4) {
            case 0:
                adjust.setSemitones(adjust.semitones() + 3);  // beyond the bounds too
                break;
            case 1:
                adjust.setTempoPercent(adjust.tempoPercent() + (press % 8 == 1 ? 35 : -15));
                break;
            case 2:
                adjust.setMelody(!adjust.melody());
                break;
            default:
                adjust.setSemitones(adjust.semitones() - 1);
                break;
        }
        adjust = adjust;
        engine.setAdjust(adjust);
        QTest::qSleep(press % 3);
    }
    done.store(true);
    device.join();
    QCOMPARE(engine.adjust(), adjust);
    // The song ends at 2 s at the slowest: nothing sounds on after it.
    render(engine, seconds(5.0));
    QVERIFY(!engine.isPlaying());
    QCOMPARE(peak(render(engine, seconds(0.5))), 0.0f);
}

void TestSongAdjust::tempoScalesTheLength_data() {
    QTest::addColumn<int>("tempo");
    QTest::addColumn<bool>("whilePlaying");  // changed at 1 s, not at the press
    QTest::newRow("50 %") << 50 << false;
    QTest::newRow("150 %") << 150 << false;
    QTest::newRow("the original") << 100 << false;
    QTest::newRow("75 %, changed while it plays") << 75 << true;
    QTest::newRow("150 %, changed while it plays") << 150 << true;
    QTest::newRow("20 %: 50 %") << 20 << false;
    QTest::newRow("300 %: 150 %") << 300 << false;
}

void TestSongAdjust::tempoScalesTheLength() {
    QFETCH(int, tempo);
    QFETCH(bool, whilePlaying);
    const int kept = std::clamp(tempo, 50, 150);
    // A note from 2 s to 4 s of the song. Its sound ends when it has faded after its note-off,
    // which takes as long at any tempo: the original's fade is taken off.
    const QByteArray midi = song({{0, 69, 384, 768}});
    const auto noteOf = [](const std::vector<float>& heard) {
        const float loud = peak(heard);
        int last = int(heard.size() / 2) - 1;
        while (last > 0 && std::fabs(heard[size_t(last) * 2]) < loud / 3) --last;
        return std::pair{double(firstSound(heard)) / rate, double(last) / rate};
    };
    const double fade = noteOf(renderAlone(midi, {}, seconds(5.0))).second - 4.0;

    engine.play(track(midi), whilePlaying ? SongAdjust{} : SongAdjust{0, tempo, true});
    std::vector<float> heard = render(engine, rate);
    if (whilePlaying)
        engine.setAdjust({0, tempo, true});
    QCOMPARE(engine.adjust().tempoPercent(), kept);
    // The tick follows the tempo, which the clock maps to the song's time.
    const qint64 tick = engine.position().midiTick;
    const qint64 expectedTick = whilePlaying ? ticksPerSecond : ticksPerSecond * kept / 100;
    QVERIFY2(qAbs(tick - expectedTick) <= 2, qPrintable(QString::number(tick)));
    while (engine.isPlaying() && heard.size() < size_t(2 * 30 * rate)) {
        const auto block = render(engine, 256);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    QVERIFY(!engine.isPlaying());
    const auto [start, end] = noteOf(heard);
    const double changed = whilePlaying ? 1.0 : 0.0;
    const auto songTime = [&](double s) { return changed + (s - changed) * 100 / kept; };
    QVERIFY2(std::fabs(start - songTime(2.0)) <= 0.01 * songTime(2.0),
             qPrintable(QStringLiteral("the note at %1 s").arg(start)));
    QVERIFY2(std::fabs(end - fade - songTime(4.0)) <= 0.01 * songTime(4.0),
             qPrintable(QStringLiteral("its end at %1 s, %2 s of it the fade").arg(end).arg(fade)));
}

void TestSongAdjust::melodyOffSilencesJustItsChannel_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("silenced");
    QTest::newRow("off at the press") << "press" << true;
    QTest::newRow("off while it plays") << "playing" << true;
    QTest::newRow("its channel named after the switch") << "channel later" << true;
    QTest::newRow("no melody channel known") << "unknown" << false;
    QTest::newRow("a new press forgets the channel") << "new press" << false;
}

void TestSongAdjust::melodyOffSilencesJustItsChannel() {
    QFETCH(QString, how);
    QFETCH(bool, silenced);
    // The melody A4 on channel 2, an accompaniment C4 on channel 0, for 3 s.
    const QByteArray midi = song({{2, 69, 0, 576}, {0, 60, 0, 576}});
    const SongAdjust off{0, 100, false};
    if (how == u"press") {
        engine.play(track(midi), off);
        engine.setMelodyChannel(2);
    } else if (how == u"playing") {
        engine.play(track(midi));
        engine.setMelodyChannel(2);
        render(engine, seconds(0.5));
        engine.setAdjust(off);
    } else if (how == u"channel later") {
        engine.play(track(midi), off);
        render(engine, seconds(0.5));
        engine.setMelodyChannel(2);
    } else if (how == u"unknown") {
        engine.play(track(midi), off);
    } else {
        engine.play(track(midi), off);
        engine.setMelodyChannel(2);
        engine.play(track(midi), off);
    }
    render(engine, seconds(1.0));
    const auto heard = render(engine, seconds(1.0));
    const double melody = toneLevel(heard, 440.0);
    const double accompaniment = toneLevel(heard, 261.63);
    QVERIFY(accompaniment > 0.005);
    if (silenced)
        QVERIFY2(melody < accompaniment / 100,
                 qPrintable(QStringLiteral("%1 %2").arg(melody).arg(accompaniment)));
    else
        QVERIFY2(melody > accompaniment / 3,
                 qPrintable(QStringLiteral("%1 %2").arg(melody).arg(accompaniment)));
}

void TestSongAdjust::melodyOnSoundsItsNextNotes() {
    // The melody's notes from 0 to 1 s and from 1.5 s to 3 s; off at 0.25 s, on at 1.2 s: the
    // note that was cut stays silent, the next one sounds.
    engine.play(track(song({{2, 69, 0, 192}, {2, 69, 288, 576}, {0, 60, 0, 576}})));
    engine.setMelodyChannel(2);
    render(engine, seconds(0.25));
    engine.setAdjust({0, 100, false});
    render(engine, seconds(0.45));
    const auto cut = render(engine, seconds(0.25));
    engine.setAdjust({0, 100, true});
    render(engine, seconds(0.25));
    const auto cutStill = render(engine, seconds(0.25));
    render(engine, seconds(0.5));
    const auto next = render(engine, seconds(0.5));
    QVERIFY(toneLevel(cut, 440.0) < toneLevel(cut, 261.63) / 100);
    QVERIFY(toneLevel(cutStill, 440.0) < toneLevel(cutStill, 261.63) / 100);
    QVERIFY(toneLevel(next, 440.0) > toneLevel(next, 261.63) / 3);
}

void TestSongAdjust::volumeScalesEverySong_data() {
    QTest::addColumn<bool>("midi");
    QTest::addColumn<int>("volume");
    for (bool midi : {true, false}) {
        const QString kind = midi ? QStringLiteral("MIDI, ") : QStringLiteral("sound file, ");
        for (int volume : {50, 0, 30, 100})
            QTest::newRow(qPrintable(kind + QString::number(volume) + u'%')) << midi << volume;
    }
}

void TestSongAdjust::volumeScalesEverySong() {
    QFETCH(bool, midi);
    QFETCH(int, volume);
    const QString path =
        midi ? writeFile(dir.path(), QStringLiteral("level.mid"), song({{0, 69, 0, 192}}))
             : writeWav(dir.path(), QStringLiteral("level.wav"), rate, 1.0);
    // Each in an engine of its own, so that the synthesizer renders the same twice. Set before
    // the press, the volume holds from the song's first sample.
    const auto renderAt = [&](int level) {
        AudioEngine alone;
        alone.setOutputState(AudioEngine::Output::Offline);
        alone.loadSoundFont(rate, soundFont());
        alone.setVolume(level);
        alone.play(open(path));
        return render(alone, seconds(0.5));
    };
    const auto full = renderAt(100);
    QVERIFY(peak(full) > 0.05f);
    const auto heard = renderAt(volume);
    float worst = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        worst = std::max(worst, std::fabs(heard[i] - full[i] * float(volume) / 100));
    QVERIFY2(worst < 1e-6f, qPrintable(QString::number(worst)));
    if (volume == 100)
        QVERIFY(heard == full);  // the samples as rendered, untouched
}

void TestSongAdjust::volumeChangeGlides() {
    // The ramp's level rises by 0.9 a second, a step of 2e-5 a sample: a jump of the level
    // would show as one large step.
    engine.play(open(writeRamp(dir.path(), rate, 2.0)));
    render(engine, rate);
    const auto maxStep = [](const std::vector<float>& samples, float last) {
        float step = 0;
        for (size_t i = 0; i < samples.size(); i += 2) {
            step = std::max(step, std::fabs(samples[i] - last));
            last = samples[i];
        }
        return step;
    };
    float last = render(engine, 1).front();
    for (int volume : {0, 100, 40, 40, 90}) {
        engine.setVolume(volume);
        const auto glide = render(engine, seconds(0.02));
        QVERIFY2(maxStep(glide, last) < 0.01f, qPrintable(QString::number(volume)));
        last = glide[glide.size() - 2];
        // Reached within the glide.
        QVERIFY2(std::fabs(last - 0.9f * float(engine.position().sampledMs) / 2000 * volume / 100) <
                     0.01f,
                 qPrintable(QStringLiteral("%1 at %2").arg(last).arg(volume)));
    }
    engine.setVolume(-5);
    QCOMPARE(engine.volume(), 0);
    engine.setVolume(250);
    QCOMPARE(engine.volume(), 100);
}

void TestSongAdjust::soundFileKeyShifts_data() {
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<bool>("whilePlaying");
    QTest::addColumn<double>("frequency");
    QTest::newRow("an octave up") << rate << 12 << false << 880.0;
    QTest::newRow("an octave down") << rate << -12 << false << 220.0;
    QTest::newRow("a tone up") << rate << 2 << false << 493.88;
    QTest::newRow("a tone up, while it plays") << rate << 2 << true << 493.88;
    QTest::newRow("an octave down, while it plays") << rate << -12 << true << 220.0;
    QTest::newRow("a 48 kHz file a fifth up") << 48000 << 7 << false << 659.26;
    QTest::newRow("beyond an octave: an octave") << rate << 19 << false << 880.0;
}

void TestSongAdjust::soundFileKeyShifts() {
    QFETCH(int, fileRate);
    QFETCH(int, semitones);
    QFETCH(bool, whilePlaying);
    QFETCH(double, frequency);
    const QString path = writeWav(dir.path(), QStringLiteral("a4.wav"), fileRate, 3.0);
    const SongAdjust adjust{semitones, 100, true};
    engine.play(open(path), whilePlaying ? SongAdjust{} : adjust);
    // Sound from the first block, at the new key too.
    const auto first = render(engine, 256);
    QVERIFY(peak(first) > 0.1f);
    render(engine, seconds(0.25));
    if (whilePlaying)
        engine.setAdjust(adjust);
    render(engine, seconds(0.25));
    const double heard = pitch(render(engine, seconds(0.5)));
    QVERIFY2(std::fabs(heard - frequency) <= 0.01 * frequency,
             qPrintable(QStringLiteral("%1 Hz").arg(heard)));
}

void TestSongAdjust::soundFileTempoScalesTheLength_data() {
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("semitones");
    QTest::addColumn<bool>("whilePlaying");  // changed at 0.5 s, not at the press
    QTest::newRow("50 %") << 50 << 0 << false;
    QTest::newRow("150 %") << 150 << 0 << false;
    QTest::newRow("50 %, a fourth down") << 50 << -5 << false;
    QTest::newRow("150 %, an octave up") << 150 << 12 << false;
    QTest::newRow("70 %, changed while it plays") << 70 << 0 << true;
    QTest::newRow("130 %, two up, changed while it plays") << 130 << 2 << true;
}

void TestSongAdjust::soundFileTempoScalesTheLength() {
    QFETCH(int, tempo);
    QFETCH(int, semitones);
    QFETCH(bool, whilePlaying);
    // Two seconds of A4; the key stays whatever the tempo.
    engine.play(open(writeWav(dir.path(), QStringLiteral("a4.wav"), rate, 2.0)),
                whilePlaying ? SongAdjust{} : SongAdjust{semitones, tempo, true});
    std::vector<float> heard = render(engine, seconds(0.5));
    if (whilePlaying)
        engine.setAdjust({semitones, tempo, true});
    const double changed = whilePlaying ? 0.5 : 0.0;
    const auto wallTime = [&](double s) { return changed + (s - changed) * 100 / tempo; };
    // The song's clock is the song's time, whatever the tempo; the stretch's sound runs up to
    // 30 ms ahead of or behind the tempo's time as it settles, and the clock says so.
    const auto more = render(engine, seconds(wallTime(1.0) - 0.5));
    heard.insert(heard.end(), more.begin(), more.end());
    const qint64 songMs = engine.position().sampledMs;
    QVERIFY2(qAbs(songMs - 1000) <= 30, qPrintable(QString::number(songMs)));
    const auto tone = render(engine, seconds(0.3));
    heard.insert(heard.end(), tone.begin(), tone.end());
    const double pitchAt = pitch(tone);
    const double frequency = 440.0 * std::pow(2.0, semitones / 12.0);
    QVERIFY2(std::fabs(pitchAt - frequency) <= 0.01 * frequency,
             qPrintable(QStringLiteral("%1 Hz").arg(pitchAt)));
    while (engine.isPlaying() && heard.size() < size_t(2 * 10 * rate)) {
        const auto block = render(engine, 256);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    QVERIFY(!engine.isPlaying());
    // As long as the tempo makes it, but for the stretch's lead where it comes in (up to 30 ms
    // of the song: 60 ms at half the tempo).
    int last = int(heard.size() / 2) - 1;
    while (last > 0 && std::fabs(heard[size_t(last) * 2]) < 0.1f) --last;
    const double end = double(last) / rate;
    QVERIFY2(std::fabs(end - wallTime(2.0)) <= 0.02 * wallTime(2.0),
             qPrintable(QStringLiteral("the end at %1 s").arg(end)));
    QVERIFY(std::abs(engine.position().sampledMs - 2000) <= 15);
}

void TestSongAdjust::soundFileAtTheOriginalIsUntouched_data() {
    QTest::addColumn<SongAdjust>("adjust");
    QTest::newRow("the original") << SongAdjust{};
    QTest::newRow("the original with the melody off") << SongAdjust{0, 100, false};
}

void TestSongAdjust::soundFileAtTheOriginalIsUntouched() {
    QFETCH(SongAdjust, adjust);
    // The file's own samples, at the output's rate, as libsndfile reads them.
    const QString path = writeWav(dir.path(), QStringLiteral("a4.wav"), rate, 1.0);
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    std::vector<float> samples(size_t(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    engine.play(open(path), adjust);
    // A change to the same key and tempo keeps the samples as they are.
    engine.setAdjust({0, 100, !adjust.melody()});
    engine.setAdjust(adjust);
    const auto heard = render(engine, int(info.frames));
    QVERIFY(heard == samples);
}

void TestSongAdjust::soundFileClockFollowsTheSong() {
    // The ramp's level tells where in the song the sound is: 0.9 at its end, 4 s. Whatever the
    // key and tempo did, the clock says the song's time of what was heard, and nothing was
    // skipped or heard twice.
    const double length = 4.0;
    engine.play(open(writeRamp(dir.path(), rate, length)));
    const std::vector<std::pair<SongAdjust, double>> steps = {
        {{}, 0.5}, {{2, 100, true}, 0.5}, {{0, 50, true}, 1.0}, {{-3, 150, true}, 0.5},
        {{}, 0.3}, {{0, 120, true}, 0.3}, {{0, 80, true}, 0.3}, {{}, 0.2},
    };
    qint64 before = 0;
    for (const auto& [adjust, wall] : steps) {
        engine.setAdjust(adjust);
        const auto heard = render(engine, seconds(wall));
        const qint64 ms = engine.position().sampledMs;
        QVERIFY2(ms > before, qPrintable(QString::number(ms)));
        before = ms;
        // The last 10 ms, against the time the clock gives for them.
        const auto end = frames(heard, int(heard.size() / 2) - rate / 100);
        float level = 0;
        for (size_t i = 0; i < end.size(); i += 2) level += end[i];
        level /= float(end.size() / 2);
        const double expected = 0.9 * (double(ms) - 5) / 1000 / length;
        QVERIFY2(std::fabs(level - expected) < 0.9 * 0.015 / length,
                 qPrintable(QStringLiteral("%1 heard at %2 ms, %3 expected, at %4 semitones %5 %")
                                .arg(level)
                                .arg(ms)
                                .arg(expected)
                                .arg(adjust.semitones())
                                .arg(adjust.tempoPercent())));
    }
}

void TestSongAdjust::soundFileChangesHaveNoBreak() {
    // A steady tone through changes of key and tempo, into the stretch and out of it: every
    // 5 ms of it sounds, and no sample jumps by more than a tone's own steepest step allows.
    engine.play(open(writeWav(dir.path(), QStringLiteral("a4.wav"), rate, 4.0)));
    std::vector<float> heard;
    const auto add = [&](int frames) {
        const auto block = render(engine, frames);
        heard.insert(heard.end(), block.begin(), block.end());
    };
    add(seconds(0.3));
    for (const SongAdjust& adjust : std::vector<SongAdjust>{
             {1, 100, true}, {}, {0, 90, true}, {-2, 90, true}, {}, {3, 120, true}, {}}) {
        engine.setAdjust(adjust);
        add(seconds(0.2));
    }
    const int window = rate / 200;
    for (int at = 0; at + window <= int(heard.size() / 2); at += window) {
        const float level = peak(frames(heard, at, window));
        QVERIFY2(level > 0.25f,
                 qPrintable(QStringLiteral("%1 at %2 s").arg(level).arg(double(at) / rate)));
    }
    // A sine of 0.5 at 880 Hz (an octave up at most) changes by 0.063 a sample at its steepest.
    float step = 0;
    for (size_t i = 2; i < heard.size(); i += 2)
        step = std::max(step, std::fabs(heard[i] - heard[i - 2]));
    QVERIFY2(step < 0.1f, qPrintable(QString::number(step)));
}

void TestSongAdjust::soundFileQuickChangesWithADevice() {
    // With a device, the stretch runs on a thread of its own; a hundred quick presses while a
    // thread renders as the device does leave the song playing to its end, in step.
    AudioEngine device;
    device.setOutputState(AudioEngine::Output::Device);
    device.loadSoundFont(rate, QString());
    device.play(open(writeWav(dir.path(), QStringLiteral("a4.wav"), rate, 1.5)));
    std::atomic<bool> done{false};
    std::atomic<qint64> rendered{0};
    std::thread callback([&] {
        std::vector<float> block(512);
        while (!done.load()) {
            device.render(block.data(), 256);
            rendered += 256;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    SongAdjust adjust;
    for (int press = 0; press < 100; ++press) {
        switch (press % 5) {
            case 0:
                adjust.setSemitones(adjust.semitones() + 1);
                break;
            case 1:
                adjust.setTempoPercent(adjust.tempoPercent() - 5);
                break;
            case 2:
                adjust = {};
                break;
            case 3:
                adjust.setSemitones(adjust.semitones() - 2);
                break;
            default:
                adjust.setTempoPercent(adjust.tempoPercent() + 10);
                break;
        }
        adjust = adjust;
        device.setAdjust(adjust);
        QTest::qSleep(press % 3);
    }
    QCOMPARE(device.adjust(), adjust);
    QVERIFY(QTest::qWaitFor([&] { return !device.isPlaying(); }, 30000));
    done.store(true);
    callback.join();
    QVERIFY2(qAbs(device.position().sampledMs - 1500) <= 20,
             qPrintable(QString::number(device.position().sampledMs)));
}

void TestSongAdjust::songThatWaitsStartsAtItsAdjust_data() {
    QTest::addColumn<bool>("midi");
    QTest::addColumn<bool>("changedWhileWaiting");
    QTest::newRow("MIDI, waiting for the soundfont") << true << false;
    QTest::newRow("MIDI, changed while it waits") << true << true;
    QTest::newRow("sound file, waiting for the output rate") << false << false;
    QTest::newRow("sound file, changed while it waits") << false << true;
}

void TestSongAdjust::songThatWaitsStartsAtItsAdjust() {
    QFETCH(bool, midi);
    QFETCH(bool, changedWhileWaiting);
    AudioEngine late;
    late.setOutputState(AudioEngine::Output::Offline);
    auto waiting = midi ? track(song({{0, 69, 0, 384}}))
                        : open(writeWav(dir.path(), QStringLiteral("a4.wav"), rate, 2.0));
    QCOMPARE(late.play(std::move(waiting), {12, 100, true}), AudioEngine::PlayResult::Waiting);
    if (changedWhileWaiting)
        late.setAdjust({-12, 100, true});
    late.loadSoundFont(rate, soundFont());
    render(late, seconds(0.25));
    const double expected = changedWhileWaiting ? 220.0 : 880.0;
    const double heard = pitch(render(late, seconds(0.5)));
    QVERIFY2(std::fabs(heard - expected) <= 0.01 * expected,
             qPrintable(QStringLiteral("%1 Hz").arg(heard)));
}

QTEST_GUILESS_MAIN(TestSongAdjust)
#include "test_song_adjust.moc"
