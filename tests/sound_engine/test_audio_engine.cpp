// The engine rendered with no device: what comes out after a press, a replay, a replacement and
// a stop, which files are refused before they reach it, and how files of many channels come
// out in two.

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_track.h"
#include "support/sound_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fluidsynth.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace TestAudio;

namespace {

// Ten milliseconds in frames, the longest a press may take to sound; at a rate of 48000 that is
// 480.
constexpr int tenMs = rate / 100;

// A failed opening writes its reason to the test log and returns null, so a test that fails later
// on the missing track can be traced to its file.
std::unique_ptr<AudioTrack> openTrack(const QString& path) {
    QString error;
    auto track = AudioTrack::open(path, &error);
    if (!track)
        qWarning("cannot open %s: %s", qPrintable(path), qPrintable(error));
    return track;
}

// A MIDI file with no notes, lasting a few seconds.
QString writeSilentMidi(const QString& dir) {
    // The only event is the end of the track, after a delay of 83 60, which is 3 * 128 + 96 = 480
    // ticks. At 96 ticks a quarter note and the default 120 beats a minute that makes five
    // quarters, or 2.5 s. The length 27 is passed because the bytes hold zeros.
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x05\x83\x60\xFF\x2F\x00", 27);
    const QString path = dir + QStringLiteral("/silent.mid");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// A RIFF MIDI file around a standard MIDI file.
QByteArray rmid(const QByteArray& midi) {
    // RIFF sizes are stored lowest byte first, so 27 becomes 1B 00 00 00.
    const auto le32 = [](quint32 value) {
        QByteArray bytes;
        for (int shift : {0, 8, 16, 24}) bytes += char(value >> shift);
        return bytes;
    };
    // RIFF chunks are padded to an even length, but the pad byte is not counted in the chunk's own
    // size. The outer size counts everything after itself, the four letters of RMID included: 27
    // bytes of MIDI give a data chunk of 8 + 27 + 1 = 36 bytes and an outer size of 40.
    QByteArray data = "data" + le32(quint32(midi.size())) + midi;
    if (midi.size() % 2)
        data += '\0';
    return "RIFF" + le32(quint32(data.size() + 4)) + "RMID" + data;
}

// A sound file of the given channels with a sine tone of the given level on some of them
// (all when channel is -1), or a full-scale square wave when level is 1, which the
// channel map of a WAVEX file names as libsndfile writes it.
QString writeChannels(const QString& dir, int channels, int format, int channel, float level) {
    // Each call overwrites the same file, whatever its format, so a track has to be opened and
    // read before the next one is written.
    const QString path = dir + QStringLiteral("/channels.snd");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        qWarning("cannot write %s: %s", qPrintable(path), sf_strerror(nullptr));
    const int frames = rate / 2;
    // The samples start at zero, so channels that are passed over below stay silent.
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        // The square wave changes sign every 50 frames: frames 0 to 49 are at 1, 50 to 99 at -1.
        // All channels then hold full scale together, which a sine would only touch at its crests.
        const float value =
            level >= 1.0f ? ((i / 50) % 2 ? -1.0f : 1.0f) : level * float(std::sin(i * 0.06));
        for (int c = 0; c < channels; ++c)
            if (channel < 0 || c == channel)
                samples[size_t(i) * size_t(channels) + size_t(c)] = value;
    }
    // The count is in frames, not in single samples.
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// The loudest sample of each side of a whole file read as the engine reads it.
std::pair<float, float> sidePeaks(AudioTrack& track) {
    std::vector<float> block(size_t(AudioTrack::maxReadFrames) * 2);
    float left = 0, right = 0;
    // A read of no frames is the end of the file and ends the loop.
    while (const int got = track.readStereo(block.data(), AudioTrack::maxReadFrames)) {
        for (int i = 0; i < got; ++i) {
            left = std::max(left, std::fabs(block[size_t(2 * i)]));
            right = std::max(right, std::fabs(block[size_t(2 * i + 1)]));
        }
    }
    return {left, right};
}

}  // namespace

// The tests share one engine, with its soundfont loaded once, since loading it for each row would
// be repeated work. Those that need an engine without a soundfont, without output or before any
// file make their own.
class TestAudioEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before every row, so that nothing the previous row played is still sounding in the
    // shared engine.
    void init() { engine.stop(); }

    void silentBeforeAnyFile();
    void soundSoonAfterPlay_data();
    void soundSoonAfterPlay();
    void replayStartsAtTheBeginning_data();
    void replayStartsAtTheBeginning();
    void stopAndReplacementSilenceAtOnce_data();
    void stopAndReplacementSilenceAtOnce();
    void midiWaitsForTheSoundFont();
    void midiWithoutSoundFontIsReported();
    void waitingTrackIsDroppedWithoutOutput();
    void unplayableFilesAreRefused_data();
    void unplayableFilesAreRefused();
    void channelCountsAndFormats_data();
    void channelCountsAndFormats();
    void midiCheckAgreesWithTheSynthesizer_data();
    void midiCheckAgreesWithTheSynthesizer();
    void channelsMixDownToTheirSide_data();
    void channelsMixDownToTheirSide();
    void fullScaleChannelsDoNotClip_data();
    void fullScaleChannelsDoNotClip();
    void positionFollowsWhatIsRendered_data();
    void positionFollowsWhatIsRendered();

private:
    // FluidSynth's own verdict on MIDI bytes: whether its player, given them, makes a sound.
    bool synthesizerPlays(const QByteArray& midi);

    // Shared by all tests and rows, which write over each other's files of the same name.
    QTemporaryDir dir;
    AudioEngine engine;
    // A synthesizer apart from the engine's, used only by synthesizerPlays(), so that FluidSynth's
    // verdict does not depend on the code under test.
    fluid_settings_t* bareSettings = nullptr;
    fluid_synth_t* bareSynth = nullptr;
};

void TestAudioEngine::initTestCase() {
    // If this fails, Qt Test runs none of the tests, and the missing soundfont is named as the
    // cause instead of a row of silent results.
    QVERIFY(QFile::exists(soundFont()));
    // Offline, the engine has no device pulling sound from it: time moves on only when a test
    // calls render().
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, soundFont());
    bareSettings = new_fluid_settings();
    // The rate has to be set before the synthesizer is made, because it is read from the settings
    // at that point.
    fluid_settings_setnum(bareSettings, "synth.sample-rate", rate);
    bareSynth = new_fluid_synth(bareSettings);
    QVERIFY(fluid_synth_sfload(bareSynth, QFile::encodeName(soundFont()).constData(), 1) !=
            FLUID_FAILED);
}

void TestAudioEngine::cleanupTestCase() {
    // The synthesizer goes before the settings it was made from.
    delete_fluid_synth(bareSynth);
    delete_fluid_settings(bareSettings);
}

// Plays the bytes for a fifth of a second and tells whether anything was heard. The player is
// driven by the synthesizer's rendering, so a file is read and its notes are sent only during
// fluid_synth_write_float().
bool TestAudioEngine::synthesizerPlays(const QByteArray& midi) {
    fluid_player_t* player = new_fluid_player(bareSynth);
    fluid_player_add_mem(player, midi.constData(), size_t(midi.size()));
    fluid_player_play(player);
    std::vector<float> out(size_t(rate / 5) * 2);
    // Both sides go into one buffer, left from index 0 and right from index 1, each in steps of
    // two, which gives interleaved stereo.
    fluid_synth_write_float(bareSynth, rate / 5, out.data(), 0, 2, out.data(), 1, 2);
    delete_fluid_player(player);
    // The synthesizer serves every row, so it is reset, its voices are cut on all channels (-1),
    // and another fifth of a second is rendered and thrown away. Otherwise the tail of one row's
    // note could make the next row's refused file look playable.
    fluid_synth_system_reset(bareSynth);
    fluid_synth_all_sounds_off(bareSynth, -1);
    std::vector<float> rest(size_t(rate / 5) * 2);
    fluid_synth_write_float(bareSynth, rate / 5, rest.data(), 0, 2, rest.data(), 1, 2);
    return peak(out) > 1e-3f;
}

void TestAudioEngine::silentBeforeAnyFile() {
    AudioEngine fresh;
    fresh.loadSoundFont(rate, soundFont());
    QCOMPARE(peak(render(fresh, rate / 2)), 0.0f);
    QVERIFY(!fresh.isPlaying());
}

void TestAudioEngine::soundSoonAfterPlay_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("fileRate");
    QTest::newRow("midi") << "midi" << 0;
    // Whatever the engine's rate is, at least two of these three differ from it and have to be
    // converted.
    QTest::newRow("wav 22.05 kHz") << "wav" << 22050;
    QTest::newRow("wav 44.1 kHz") << "wav" << 44100;
    QTest::newRow("wav 48 kHz") << "wav" << 48000;
}

void TestAudioEngine::soundSoonAfterPlay() {
    QFETCH(QString, kind);
    QFETCH(int, fileRate);
    const QString path = kind == u"midi"
                             ? writeMidi(dir.path(), QStringLiteral("note.mid"))
                             : writeWav(dir.path(), QStringLiteral("tone.wav"), fileRate);
    QCOMPARE(engine.play(openTrack(path)), AudioEngine::PlayResult::Started);
    // A fifth of a second is rendered, well beyond the limit, so that a late start shows its place
    // in the failure message. A negative result means that no sound was found at all.
    const auto samples = render(engine, rate / 5);
    const int first = firstSound(samples);
    QVERIFY2(first >= 0 && first < tenMs, qPrintable(QString::number(first)));
    QVERIFY(engine.isPlaying());
}

void TestAudioEngine::replayStartsAtTheBeginning_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("wav") << "wav";
    QTest::newRow("midi") << "midi";
}

void TestAudioEngine::replayStartsAtTheBeginning() {
    QFETCH(QString, kind);
    if (kind == u"wav") {
        // Half way through the ramp the level is near 0.45; a replay starts again near 0.
        const QString path = writeRamp(dir.path(), 48000, 1.0);
        // The engine takes the track over, so every press opens the file anew.
        engine.play(openTrack(path));
        const auto before = render(engine, rate / 2);
        QVERIFY(std::fabs(before[before.size() - 1]) > 0.4f);
        engine.play(openTrack(path));
        // From the start, 64 frames bring the ramp to about 0.9 * 64 / 48000 = 0.0012, while
        // playing on from the middle would give more than 0.4.
        const auto after = render(engine, 64);
        QVERIFY(peak(after) < 0.01f);
    } else {
        // The note ends after 4 s; once it has died away, a replay sounds it again at once.
        const QString path = writeMidi(dir.path(), QStringLiteral("note.mid"));
        engine.play(openTrack(path));
        render(engine, rate * 6);
        // Exact silence is asked for here, so that the sound found after the replay cannot be the
        // rest of the first note.
        QCOMPARE(peak(render(engine, rate / 10)), 0.0f);
        engine.play(openTrack(path));
        const int first = firstSound(render(engine, rate / 10));
        QVERIFY(first >= 0 && first < tenMs);
    }
}

void TestAudioEngine::stopAndReplacementSilenceAtOnce_data() {
    QTest::addColumn<QString>("playing");
    QTest::addColumn<QString>("then");
    QTest::newRow("midi, stop") << "midi"
                                << "stop";
    QTest::newRow("wav, stop") << "wav"
                               << "stop";
    QTest::newRow("midi replaced by a file with no notes") << "midi"
                                                           << "silent";
    QTest::newRow("wav replaced by a file with no notes") << "wav"
                                                          << "silent";
}

void TestAudioEngine::stopAndReplacementSilenceAtOnce() {
    QFETCH(QString, playing);
    QFETCH(QString, then);
    // The tone lasts 5 s and the note 4 s, while the test renders one second in all, so neither
    // can fall silent by simply ending.
    const QString path = playing == u"midi"
                             ? writeMidi(dir.path(), QStringLiteral("note.mid"))
                             : writeWav(dir.path(), QStringLiteral("tone.wav"), rate, 5.0);
    engine.play(openTrack(path));
    // The song has to be heard first, or the silence afterwards would prove nothing.
    QVERIFY(peak(render(engine, rate / 2)) > 0.01f);
    // No release tail, no reverb tail: the very next block is silent (below -60 dB while the
    // synthesizer runs the new song's empty track).
    if (then == u"stop") {
        engine.stop();
        QCOMPARE(peak(render(engine, rate / 2)), 0.0f);
    } else {
        engine.play(openTrack(writeSilentMidi(dir.path())));
        QVERIFY(peak(render(engine, rate / 2)) < 1e-3f);
    }
}

void TestAudioEngine::midiWaitsForTheSoundFont() {
    AudioEngine late;
    late.setOutputState(AudioEngine::Output::Offline);
    // A MIDI press before the soundfont is kept, not refused, and already counts as playing.
    QCOMPARE(late.play(openTrack(writeMidi(dir.path(), QStringLiteral("note.mid")))),
             AudioEngine::PlayResult::Waiting);
    QVERIFY(late.isPlaying());
    // Loading the soundfont starts the waiting track without another press, and from its
    // beginning: the note sounds within the first ten milliseconds rendered.
    late.loadSoundFont(rate, soundFont());
    const int first = firstSound(render(late, rate / 10));
    QVERIFY(first >= 0 && first < tenMs);
}

void TestAudioEngine::midiWithoutSoundFontIsReported() {
    AudioEngine broken;
    QString reportedPath;
    broken.setErrorHandler([&](const QString& path, const QString&) { reportedPath = path; });
    const QString midi = writeMidi(dir.path(), QStringLiteral("note.mid"));
    QCOMPARE(broken.play(openTrack(midi)), AudioEngine::PlayResult::Waiting);
    // The handler is called from within this call, as the path is checked right after it, and it
    // gets the path of the track that was waiting.
    broken.loadSoundFont(rate, dir.filePath(QStringLiteral("no-such.sf2")));
    QCOMPARE(reportedPath, midi);
    QVERIFY(!broken.isPlaying());
    // Afterwards MIDI is refused at once, while sound files still play.
    QCOMPARE(broken.play(openTrack(midi)), AudioEngine::PlayResult::NoSoundFont);
    QCOMPARE(broken.play(openTrack(writeWav(dir.path(), QStringLiteral("tone.wav"), rate))),
             AudioEngine::PlayResult::Started);
    QVERIFY(peak(render(broken, rate / 10)) > 0.01f);
}

void TestAudioEngine::waitingTrackIsDroppedWithoutOutput() {
    AudioEngine noDevice;
    int reports = 0;
    noDevice.setErrorHandler([&](const QString&, const QString&) { ++reports; });
    // Neither the output nor the rate is known to this engine yet, so even a sound file has to
    // wait.
    noDevice.play(openTrack(writeWav(dir.path(), QStringLiteral("tone.wav"), rate)));
    // Once it is known that there will be no output, the waiting track is given up and reported
    // exactly once.
    noDevice.setOutputState(AudioEngine::Output::None);
    QCOMPARE(reports, 1);
    QVERIFY(!noDevice.isPlaying());
}

void TestAudioEngine::unplayableFilesAreRefused_data() {
    QTest::addColumn<QString>("path");
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // The fixed seed gives the same junk in every run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray junk(64 * 1024, Qt::Uninitialized);
    for (char& c : junk) c = char(random());
    QFile midi(writeMidi(dir.path(), QStringLiteral("whole.mid")));
    midi.open(QIODevice::ReadOnly);
    const QByteArray whole = midi.readAll();
    // Opening a pipe for reading normally blocks until somebody writes to it, and nobody does
    // here, so an opener that does not look at the kind of file first would hang.
    const QString fifo = dir.filePath(QStringLiteral("pipe.mid"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);

    QTest::newRow("missing") << dir.filePath(QStringLiteral("missing.mid"));
    QTest::newRow("empty") << write("empty.wav", {});
    QTest::newRow("folder") << dir.path();
    QTest::newRow("junk named .mid") << write("junk.mid", junk);
    QTest::newRow("junk named .wav") << write("junk.wav", junk);
    QTest::newRow("MIDI cut short") << write("cut.mid", whole.left(whole.size() - 6));
    // The 14 bytes are the whole header: its name, its length and six bytes of data.
    QTest::newRow("MIDI header only") << write("header.mid", whole.left(14));
    // The file ends right after the name of the format chunk, before its size.
    QTest::newRow("WAV header cut") << write("cut.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
    QTest::newRow("fifo") << fifo;
    // This one never ends, so reading it whole to look at it would not finish.
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
}

void TestAudioEngine::unplayableFilesAreRefused() {
    QFETCH(QString, path);
    QString error;
    QVERIFY(!AudioTrack::open(path, &error));
    QVERIFY(!error.isEmpty());
}

void TestAudioEngine::channelCountsAndFormats_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::newRow("mono 16 bit") << 1 << (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QTest::newRow("5.1 float") << 6 << (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    QTest::newRow("stereo FLAC") << 2 << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    QTest::newRow("stereo OGG") << 2 << (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

void TestAudioEngine::channelCountsAndFormats() {
    QFETCH(int, channels);
    QFETCH(int, format);
    // The same name is used for every format, so the extension gives no hint of what is inside.
    const QString path = dir.filePath(QStringLiteral("tone.snd"));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // Stops the row with libsndfile's own reason when it cannot write the format.
    QVERIFY2(file, sf_strerror(nullptr));
    std::vector<float> samples(size_t(rate) * size_t(channels));
    for (int i = 0; i < rate; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] = float(0.5 * std::sin(i * 0.06));
    sf_writef_float(file, samples.data(), rate);
    sf_close(file);

    engine.play(openTrack(path));
    const auto out = render(engine, rate / 2);
    QVERIFY(peak(out) > 0.3f);
    // Both channels carry the tone.
    float left = 0, right = 0;
    // The rendered samples are interleaved, left at even indexes and right at odd ones. The 0.5
    // tone only has to pass 0.3 on each side, which leaves room for lossy coding and the mix-down.
    for (size_t i = 0; i < out.size(); i += 2) {
        left = std::max(left, std::fabs(out[i]));
        right = std::max(right, std::fabs(out[i + 1]));
    }
    QVERIFY(left > 0.3f && right > 0.3f);
}

void TestAudioEngine::midiCheckAgreesWithTheSynthesizer_data() {
    // Every file holds a note at its start, so FluidSynth sounds exactly when it takes it.
    QTest::addColumn<QByteArray>("midi");
    QTest::addColumn<bool>("wrapped");   // in a RIFF (RMID) file, unwrapped before FluidSynth
    QTest::addColumn<bool>("playable");  // what FluidSynth 2.3 does with it
    const QByteArray song = midiHeader(0, 1) + midiTrack(noteEvents());
    const QByteArray note = noteEvents();
    QByteArray longTrack = midiTrack(note);
    // A chunk's length is in bytes 4 to 7, highest first, so byte 7 alone changes it to 100.
    longTrack[7] = char(100);  // the length says 100 bytes, 16 are there
    QByteArray longHeader = midiHeader(0, 1);
    // The header says 10 bytes instead of 6, and the four zeros added below make that true, so
    // only the unusual length is at fault.
    longHeader[7] = 10;
    longHeader += QByteArray(4, '\0');

    QTest::newRow("a song") << song << false << true;
    QTest::newRow("karaoke text after the last track")
        << song + "\r\n@KMIDI KARAOKE FILE, downloaded from the internet\r\n"
        << false << true;
    QTest::newRow("zero padding after the last track")
        << song + QByteArray(512, '\0') << false << true;
    QTest::newRow("RMID wrapper") << song << true << true;
    QTest::newRow("RMID wrapper, text after the track inside")
        << song + "Lyrics by nobody" << true << true;
    QTest::newRow("last track's length runs past the end")
        << midiHeader(0, 1) + longTrack << false << true;
    QTest::newRow("no time division") << midiHeader(0, 1, 0) + midiTrack(note) << false << true;
    // Unlike the row where only the length is wrong, the events themselves are missing here: 10 of
    // the 16 bytes remain, without the end of the track.
    QTest::newRow("track cut short") << song.left(song.size() - 6) << false << false;
    QTest::newRow("no MTrk") << midiHeader(0, 1) << false << false;
    // The chunk is complete, with a length of 4 and four bytes of content, and only its name is
    // not that of a track.
    QTest::newRow("no MTrk, another chunk instead")
        << midiHeader(0, 1) + "XYZW" + QByteArray("\0\0\0\x04", 4) + note.left(4) << false << false;
    QTest::newRow("an unknown chunk before the track")
        << midiHeader(0, 1) + "XYZW" + QByteArray(4, '\0') + midiTrack(note) << false << false;
    QTest::newRow("fewer tracks than the header counts")
        << midiHeader(1, 2) + midiTrack(note) << false << false;
    QTest::newRow("wrong header: format 3") << midiHeader(3, 1) + midiTrack(note) << false << false;
    QTest::newRow("wrong header: 10 bytes long") << longHeader + midiTrack(note) << false << false;
    // The highest bit of the time division is set, which marks SMPTE time instead of ticks per
    // quarter note.
    QTest::newRow("wrong header: SMPTE time")
        << midiHeader(0, 1, 0xE728) + midiTrack(note) << false << false;
    QTest::newRow("wrong header: no tracks")
        << midiHeader(0, 0) + midiTrack(note) << false << false;
}

void TestAudioEngine::midiCheckAgreesWithTheSynthesizer() {
    QFETCH(QByteArray, midi);
    QFETCH(bool, wrapped);
    QFETCH(bool, playable);
    // FluidSynth gets the bare MIDI even in the wrapped rows, as the wrapper is taken off before
    // it in the program too.
    const bool synthesizer = synthesizerPlays(midi);
    // The table is checked against the library first, so that a FluidSynth which behaves
    // differently shows up here and not as a mistake of AudioTrack::open().
    QCOMPARE(synthesizer, playable);

    QString error;
    auto track = AudioTrack::open(
        writeFile(dir.path(), QStringLiteral("song.kar"), wrapped ? rmid(midi) : midi), &error);
    // Both directions matter: a file let through that FluidSynth refuses would play as silence,
    // and one refused that it takes would be a song lost.
    QCOMPARE(bool(track), synthesizer);
    if (!track) {
        QCOMPARE(error, QStringLiteral("MIDI-файл повреждён."));
        return;
    }
    QCOMPARE(engine.play(std::move(track)), AudioEngine::PlayResult::Started);
    QVERIFY(peak(render(engine, rate / 5)) > 0.01f);
}

void TestAudioEngine::channelsMixDownToTheirSide_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("toneOn");
    QTest::addColumn<QString>("heard");
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // libsndfile writes WAVEX files of four channels with the speaker mask of front and rear
    // pairs, and reports it as their channel map; plain WAV files carry no map.
    const int wavex = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    // The usual order in a 5.1 file is front left, front right, centre, low frequencies, rear
    // left, rear right, which makes channel 2 the centre and 4 and 5 the rear pair.
    QTest::newRow("5.1, centre") << 6 << wav << 2 << "both";
    QTest::newRow("5.1, rear left") << 6 << wav << 4 << "left";
    QTest::newRow("5.1, rear right") << 6 << wav << 5 << "right";
    QTest::newRow("5.1 WAVEX, centre") << 6 << wavex << 2 << "both";
    QTest::newRow("5.1 FLAC, rear right")
        << 6 << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 5 << "right";
    QTest::newRow("7.1, side left") << 8 << wav << 6 << "left";
    QTest::newRow("3.0, centre") << 3 << wav << 2 << "both";
    // Channel 2 is the centre in the 3.0 and 5.1 rows but rear left here, so the count of channels
    // alone does not tell where a channel belongs.
    QTest::newRow("quad WAVEX, rear left") << 4 << wavex << 2 << "left";
    QTest::newRow("quad WAVEX, rear right") << 4 << wavex << 3 << "right";
}

void TestAudioEngine::channelsMixDownToTheirSide() {
    QFETCH(int, channels);
    QFETCH(int, format);
    QFETCH(int, toneOn);
    QFETCH(QString, heard);
    auto track = openTrack(writeChannels(dir.path(), channels, format, toneOn, 0.5f));
    QVERIFY(track);
    const auto [left, right] = sidePeaks(*track);
    if (heard == u"both") {
        // A centre channel has to come out equally loud on both sides, up to rounding.
        QVERIFY2(left > 0.1f && std::fabs(left - right) < 1e-4f,
                 qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    } else {
        QVERIFY2((heard == u"left" ? left : right) > 0.1f,
                 qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        // Nothing at all may leak to the other side, hence the comparison with exact zero.
        QCOMPARE(heard == u"left" ? right : left, 0.0f);
    }
}

void TestAudioEngine::fullScaleChannelsDoNotClip_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    // The files hold floats, so full scale is stored as exactly 1 and -1.
    QTest::newRow("3.0") << 3 << (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    QTest::newRow("quad WAVEX") << 4 << (SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    QTest::newRow("5.1") << 6 << (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    QTest::newRow("7.1") << 8 << (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

void TestAudioEngine::fullScaleChannelsDoNotClip() {
    QFETCH(int, channels);
    QFETCH(int, format);
    // Every channel at full scale, in phase: the worst case for a sum.
    auto track = openTrack(writeChannels(dir.path(), channels, format, -1, 1.0f));
    QVERIFY(track);
    const auto [left, right] = sidePeaks(*track);
    // Adding left and centre of the 3.0 file unscaled would reach 2. The small allowance is for
    // rounding, and the lower limit below catches a mix that avoids clipping by being far too
    // quiet.
    QVERIFY2(left <= 1.0f + 1e-6f && right <= 1.0f + 1e-6f,
             qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    QVERIFY(left > 0.5f && right > 0.5f);
}

void TestAudioEngine::positionFollowsWhatIsRendered_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("midi") << "midi";
    QTest::newRow("wav") << "wav";
}

void TestAudioEngine::positionFollowsWhatIsRendered() {
    QFETCH(QString, kind);
    using Kind = AudioEngine::Position::Kind;
    const bool midi = kind == u"midi";
    const QString path = midi ? writeMidi(dir.path(), QStringLiteral("position.mid"))
                              : writeWav(dir.path(), QStringLiteral("position.wav"), rate, 3.0);
    // Holds because init() has stopped the engine before this row.
    QCOMPARE(engine.position().kind, Kind::Nothing);
    QCOMPARE(engine.play(openTrack(path)), AudioEngine::PlayResult::Started);
    // The kind is known from the press on, before anything has been rendered, with the position
    // still at nought.
    QCOMPARE(engine.position().kind, midi ? Kind::Midi : Kind::Sampled);
    QCOMPARE(engine.position().midiTick, 0);
    QCOMPARE(engine.position().sampledMs, 0);

    // Half a second: at 96 ticks a quarter note and the default 120 beats a minute, 96 ticks.
    render(engine, rate / 2);
    const AudioEngine::Position half = engine.position();
    // The milliseconds count for MIDI too. The ticks may be off by two, about 10 ms at 96 ticks in
    // half a second.
    QCOMPARE(half.sampledMs, 500);
    if (midi)
        QVERIFY2(qAbs(half.midiTick - 96) <= 2, qPrintable(QString::number(half.midiTick)));

    // Paused, it holds.
    engine.setPaused(true);
    // Rendering goes on during the pause, as a device would have it, but must not move the
    // position.
    render(engine, rate / 2);
    QCOMPARE(engine.position().sampledMs, 500);
    QCOMPARE(engine.position().midiTick, half.midiTick);
    QVERIFY(engine.position().paused);
    engine.setPaused(false);
    render(engine, rate / 2);
    // Half a second before the pause and half a second after it; the half second rendered in
    // between is not counted.
    QCOMPARE(engine.position().sampledMs, 1000);

    // A new press starts again from nought; a stop leaves nothing to follow.
    QCOMPARE(engine.play(openTrack(path)), AudioEngine::PlayResult::Started);
    QCOMPARE(engine.position().sampledMs, 0);
    engine.stop();
    QCOMPARE(engine.position().kind, Kind::Nothing);
}

// The test needs no display, only an application without a GUI.
QTEST_GUILESS_MAIN(TestAudioEngine)
#include "test_audio_engine.moc"
