// How well the karaoke screen's clock keeps to the sound: a KAR file whose every syllable has
// one short note under it, at distinct and uneven times across tempo changes, played through
// the program's own sound path (AudioSystem: SDL to a PulseAudio null sink this benchmark
// starts), its words read after the start as the program reads them. A thread reads the
// PlaybackClock about once a millisecond and notes when it crosses each syllable's start (the
// moment the screen colours it); parec records the sink's monitor, and each note's onset is
// stamped when its samples arrive. The figure is highlight minus heard, per syllable.
//
// The same song rendered by the engine alone, with no device, shows what the notes add by
// themselves: the synthesizer starts a note on its next 64-sample block, and a note takes a
// moment to rise to the loudness taken for its onset. That part is no error of the clock.
//
//   bench_karaoke_sync [songs [presses]]   (default 3 songs of 40 syllables, about 15 s each,
//                                           and 30 presses of each kind)
//
// Every process it starts (pulseaudio, pactl, parec) is ended by its process id.

#include "app/karaoke_session.h"
#include "app/playback_clock.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/engine_module.h"
#include "entries/entry_table.h"
#include "lyrics/song_loader.h"
#include "sound_client/sound_player.h"
#include "support/lyrics_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;
constexpr int syllablesPerSong = 40;
constexpr int ticksPerQuarter = 480;
constexpr int woodBlock = 76;  // percussion: a hard attack and a short ring
// An onset: the first sample this loud with 60 ms below half of it before the note's rise (a
// note peaks near 0.2, and its ring stays under 0.03).
constexpr float loud = 0.08f;
constexpr float quiet = loud / 2;
constexpr int quietFrames = rate * 60 / 1000;
constexpr int riseFrames = rate * 5 / 1000;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// ------------------------------------------------------------------------------------------
// The song and its onsets

// Syllables 165 to 470 ms apart, across two tempo changes, so that neither a fixed period nor
// a wrong tempo map can pass for keeping time.
QString writeSong(const QString& dir) {
    using TestLyrics::encoded;
    TestLyrics::MidiWriter kar(ticksPerQuarter);
    const int header = kar.addTrack("Soft Karaoke");
    kar.text(header, 0, "@KMIDI KARAOKE FILE");
    const int words = kar.addTrack("Words");
    kar.text(words, 0, encoded(QStringLiteral("@TПроверка такта"), "windows-1251"));
    const int melody = kar.addTrack("Melody");
    kar.tempo(melody, 0, 500000);
    const QStringList syllables = {
        QStringLiteral("Раз "),  QStringLiteral("два "), QStringLiteral("три "),
        QStringLiteral("че"),    QStringLiteral("ты"),   QStringLiteral("ре "),
        QStringLiteral("пять "),
    };
    qint64 tick = ticksPerQuarter;  // the first after half a second
    for (int i = 0; i < syllablesPerSong; ++i) {
        if (i == 14)
            kar.tempo(melody, tick, 375000);
        if (i == 28)
            kar.tempo(melody, tick, 650000);
        QString text = syllables[i % syllables.size()];
        if (i % syllables.size() == 0)
            text.prepend(i % 14 == 0 ? u'\\' : u'/');
        kar.text(words, tick, encoded(text, "windows-1251"));
        kar.note(melody, tick, woodBlock, ticksPerQuarter / 8, 9);
        tick += ticksPerQuarter * (220 + (i * 37) % 270) / 500;
    }
    return TestLyrics::writeFile(dir, QStringLiteral("такт.kar"), kar.bytes());
}

// A song for presses: a piano note at firstTick (at once, or later), and 12,000 syllables of
// words (about 200 KB) whose reading takes a few milliseconds.
QString writePressSong(const QString& dir, const QString& name, qint64 firstTick) {
    using TestLyrics::encoded;
    TestLyrics::MidiWriter kar(ticksPerQuarter);
    const int words = kar.addTrack("Words");
    const int melody = kar.addTrack("Melody");
    const QByteArray syllables[] = {encoded(QStringLiteral("Ка"), "windows-1251"),
                                    encoded(QStringLiteral("лин"), "windows-1251"),
                                    encoded(QStringLiteral("ка "), "windows-1251"),
                                    encoded(QStringLiteral("/мо"), "windows-1251"),
                                    encoded(QStringLiteral("я! "), "windows-1251")};
    for (int i = 0; i < 12000; ++i) {
        kar.text(words, i * 120, syllables[i % 5]);
        if (i * 120 >= firstTick)
            kar.note(melody, i * 120, 60 + i % 12, 100);
    }
    return TestLyrics::writeFile(dir, name, kar.bytes());
}

std::vector<qint64> syllableStarts(const Lyrics::SongWords& words) {
    std::vector<qint64> starts;
    for (const Lyrics::Line& line : words.lines)
        for (const Lyrics::Syllable& syllable : line.syllables) starts.push_back(syllable.startMs);
    return starts;
}

// The onsets in level (the louder channel of each frame) from from on.
std::vector<qsizetype> onsets(const std::vector<float>& level, qsizetype from) {
    std::vector<qsizetype> found;
    for (qsizetype i = std::max(from, qsizetype(quietFrames)); i < qsizetype(level.size()); ++i) {
        if (level[size_t(i)] < loud)
            continue;
        qsizetype j = i - riseFrames;
        while (j > i - quietFrames && level[size_t(j)] < quiet) --j;
        if (j == i - quietFrames) {
            found.push_back(i);
            i += quietFrames;
        }
    }
    return found;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void summary(const char* what, const std::vector<double>& values, bool signedValues = true) {
    if (values.empty()) {
        std::printf("%s: nothing measured\n", what);
        return;
    }
    double worst = 0;
    for (double v : values) worst = std::max(worst, std::fabs(v));
    const double low = *std::min_element(values.begin(), values.end());
    const double high = *std::max_element(values.begin(), values.end());
    if (signedValues)
        std::printf("%-52s median %+6.2f ms  min %+6.2f  max %+6.2f  worst %5.2f ms  (n=%zu)\n",
                    what, median(values), low, high, worst, values.size());
    else
        std::printf("%-52s median %6.2f ms  min %6.2f  max %6.2f  (n=%zu)\n", what, median(values),
                    low, high, values.size());
}

// The engine alone: where each note's onset lies after its syllable's time in the rendered
// samples, over three songs in a row (the synthesizer's blocks fall differently each time).
std::vector<double> renderedOnsets(const QString& path) {
    const Lyrics::LoadedSong song = Lyrics::load(path);
    const std::vector<qint64> starts = syllableStarts(song.words);
    AudioEngine engine;
    engine.setOutputState(AudioEngine::Output::Offline);
    engine.loadSoundFont(rate, AudioSystem::soundFontPaths());
    std::vector<double> offsets;
    std::vector<float> block(2 * 256);
    for (int run = 0; run < 3; ++run) {
        QString error;
        engine.play(AudioTrack::open(path, &error));
        std::vector<float> level;
        while (engine.isPlaying() && level.size() < size_t(rate) * 60) {
            engine.render(block.data(), 256);
            for (int i = 0; i < 256; ++i)
                level.push_back(std::max(std::fabs(block[2 * i]), std::fabs(block[2 * i + 1])));
        }
        const std::vector<qsizetype> heard = onsets(level, 0);
        for (size_t k = 0; k < std::min(heard.size(), starts.size()); ++k)
            offsets.push_back(heard[k] * 1000.0 / rate - double(starts[k]));
        if (heard.size() != starts.size())
            std::printf("engine alone: %zu syllables, %zu onsets\n", starts.size(), heard.size());
        engine.stop();
    }
    return offsets;
}

// ------------------------------------------------------------------------------------------
// Processes of our own, ended by their id

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output, when asked for
};

Child spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            bool readOutput) {
    // Everything the child needs is made before the fork: it only redirects and execs.
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& mine) { return mine.rfind(name, 0) == 0; }))
            environment.push_back(entry);
    }
    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args(arguments);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (readOutput && ::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(readOutput ? pipeFds[1] : null, 1);
        ::dup2(null, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (readOutput)
        ::close(pipeFds[1]);
    return {pid, readOutput ? pipeFds[0] : -1};
}

// Waits up to timeoutMs for the child to end by itself; its exit code, or -1.
int reap(Child& child, int timeoutMs) {
    int status = 0;
    for (int waited = 0; child.pid > 0 && waited <= timeoutMs; waited += 10) {
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void stop(Child& child) {
    if (child.pid <= 0)
        return;
    ::kill(child.pid, SIGTERM);
    if (reap(child, 3000) == -1 && child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
}

// Runs a short command to its end (5 s at most); its output, and *code its exit code.
std::string run(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                int* code = nullptr) {
    Child child = spawn(arguments, env, true);
    std::string output;
    char buffer[4096];
    ::fcntl(child.out, F_SETFL, O_NONBLOCK);
    int exitCode = -1;
    for (int waited = 0; waited < 5000; waited += 5) {
        for (ssize_t got; (got = ::read(child.out, buffer, sizeof buffer)) > 0;)
            output.append(buffer, size_t(got));
        int status = 0;
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            for (ssize_t got; (got = ::read(child.out, buffer, sizeof buffer)) > 0;)
                output.append(buffer, size_t(got));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop(child);
    ::close(child.out);
    if (code)
        *code = exitCode;
    return output;
}

// The sink's monitor as it arrives: the louder channel of every frame, and when each read
// brought its frames (the frame count after the read, and the time).
struct Recording {
    std::mutex mutex;
    std::vector<float> level;
    std::vector<std::pair<qsizetype, Clock::time_point>> arrivals;

    Clock::time_point arrivalOf(qsizetype frame) const {
        const auto it =
            std::upper_bound(arrivals.begin(), arrivals.end(), frame,
                             [](qsizetype f, const std::pair<qsizetype, Clock::time_point>& a) {
                                 return f < a.first;
                             });
        return it == arrivals.end() ? Clock::time_point{} : it->second;
    }
};

void record(int fd, Recording& recording) {
    std::vector<char> buffer(8 * 1024);
    size_t kept = 0;  // bytes of an unfinished frame
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0)
            return;
        const auto now = Clock::now();
        const size_t bytes = kept + size_t(got);
        const size_t frames = bytes / (2 * sizeof(float));
        {
            std::lock_guard lock(recording.mutex);
            for (size_t i = 0; i < frames; ++i) {
                float pair[2];
                std::memcpy(pair, buffer.data() + i * sizeof pair, sizeof pair);
                recording.level.push_back(std::max(std::fabs(pair[0]), std::fabs(pair[1])));
            }
            recording.arrivals.emplace_back(qsizetype(recording.level.size()), now);
        }
        kept = bytes - frames * 2 * sizeof(float);
        std::memmove(buffer.data(), buffer.data() + frames * 2 * sizeof(float), kept);
    }
}

// What the sound server says of the song's stream and the sink while it plays.
std::string serverLatencies(const std::vector<std::string>& env) {
    const QString inputs = QString::fromStdString(run({"pactl", "list", "sink-inputs"}, env));
    const QString sinks = QString::fromStdString(run({"pactl", "list", "sinks"}, env));
    const auto usec = [](const QString& text, const char* pattern) {
        const QRegularExpressionMatch m =
            QRegularExpression(QString::fromLatin1(pattern)).match(text);
        return m.hasMatch() ? QString::number(m.captured(1).toDouble() / 1000, 'f', 2)
                            : QStringLiteral("?");
    };
    return QStringLiteral("server, mid-song: stream buffer %1 ms, sink %2 ms (configured %3 ms)")
        .arg(usec(inputs, "Buffer Latency: (\\d+) usec"), usec(inputs, "Sink Latency: (\\d+) usec"),
             usec(sinks, "configured (\\d+) usec"))
        .toStdString();
}

// Press to sound at the sink through the Player, as the program presses: the file opened on
// a worker, then the engine. With words, every start goes to the program's KaraokeSession,
// which reads the song's words in the background. With one pool thread (a single-core
// machine), each measured press comes as soon as another song with as many words started (its
// first note two seconds in, so the sink stays silent), while that song's words are read.
enum class Words { None, Read, ReadOnePoolThread };

std::vector<double> pressToSound(AudioEngine& engine, Recording& recording, const QString& path,
                                 const QString& quietPath, Words words, int presses) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    if (words == Words::ReadOnePoolThread)
        pool->setMaxThreadCount(1);
    SoundPlayer player;
    player.attach(std::make_unique<EngineModule>(engine));
    EntryTable entries;
    KaraokeSession session(player, entries);
    bool started = false;
    QObject::connect(&player, &SoundPlayer::started, [&](const QString& file) {
        started = true;
        if (words != Words::None)
            session.songStarted(1, file);
    });
    const auto play = [&](const QString& file) {
        started = false;
        player.play(file);
        const auto press = Clock::now();
        while (!started && Clock::now() - press < std::chrono::seconds(2))
            QCoreApplication::processEvents();
    };
    std::vector<double> delays;
    for (int i = 0; i < presses; ++i) {
        player.stop();
        pool->waitForDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the sink is silent
        if (words == Words::ReadOnePoolThread)
            play(quietPath);
        qsizetype mark;
        {
            std::lock_guard lock(recording.mutex);
            mark = qsizetype(recording.level.size());
        }
        const auto press = Clock::now();
        play(path);
        std::optional<Clock::time_point> heard;
        while (!heard && Clock::now() - press < std::chrono::seconds(1)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(recording.mutex);
            for (qsizetype f = mark; f < qsizetype(recording.level.size()) && !heard; ++f)
                if (recording.level[size_t(f)] > 1e-3f)
                    heard = recording.arrivalOf(f);
        }
        if (heard)
            delays.push_back(ms(*heard - press));
    }
    player.stop();
    session.songStopped();
    pool->waitForDone();
    QCoreApplication::processEvents();
    pool->setMaxThreadCount(threads);
    return delays;
}

// ------------------------------------------------------------------------------------------
// Through the device

int measure(const QString& dir, int songs, int presses) {
    const QString path = writeSong(dir);
    const std::vector<double> own = renderedOnsets(path);
    summary("engine alone: the note's onset after its syllable", own);

    const std::string runtime = QFile::encodeName(dir + QStringLiteral("/pulse")).toStdString();
    QDir().mkpath(QFile::decodeName(runtime.c_str()));
    const std::string socket = runtime + "/native";
    const std::vector<std::string> serverEnv = {"XDG_RUNTIME_DIR=" + runtime,
                                                "PULSE_RUNTIME_PATH=" + runtime, "HOME=" + runtime};
    std::vector<std::string> clientEnv = serverEnv;
    clientEnv.push_back("PULSE_SERVER=unix:" + socket);
    Child server = spawn(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
         "--load=module-null-sink sink_name=lirovane_sync rate=48000", "--load=module-always-sink"},
        serverEnv, false);
    int code = -1;
    for (int i = 0; i < 100 && code != 0; ++i) {
        run({"pactl", "info"}, clientEnv, &code);
        if (code != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (code != 0) {
        std::printf("pulseaudio did not come up: no device figures\n");
        stop(server);
        return 1;
    }
    run({"pactl", "set-default-sink", "lirovane_sync"}, clientEnv);

    // The recorder first, given two seconds: a new recording stream delivers its first
    // seconds late, which would be taken for the clock's error.
    Child recorder = spawn({"parec", "--raw", "--format=float32le", "--channels=2", "--rate=48000",
                            "--latency-msec=2", "--device=lirovane_sync.monitor"},
                           clientEnv, true);
    Recording recording;
    std::thread reader(record, recorder.out, std::ref(recording));
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // The program's sound, brought up as the program brings it up.
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    int result = 0;
    {
        AudioSystem audio;
        AudioEngine& engine = audio.engine();
        audio.startInBackground();
        // Ready once a MIDI song starts rather than waits for the soundfont.
        bool ready = false;
        for (int i = 0; i < 500 && !ready; ++i) {
            QString error;
            ready = engine.output() == AudioEngine::Output::Device &&
                    engine.play(AudioTrack::open(path, &error)) == AudioEngine::PlayResult::Started;
            engine.stop();
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ready) {
            std::printf("no sound output or no soundfont: no device figures\n");
            result = 1;
        } else {
            std::printf("device: %d Hz; the clock takes %d ms for what the device holds\n",
                        engine.sampleRate(), engine.position().latencyMs);
        }

        std::vector<double> errors, firsts;
        std::string server;
        for (int s = 0; ready && s < songs; ++s) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the sink is quiet
            qsizetype mark;
            {
                std::lock_guard lock(recording.mutex);
                mark = qsizetype(recording.level.size());
            }
            QString error;
            const auto press = Clock::now();
            engine.play(AudioTrack::open(path, &error));
            // The words are read after the start, as the program reads them.
            const Lyrics::LoadedSong song = Lyrics::load(path);
            SoundPlayer sound;
            sound.attach(std::make_unique<EngineModule>(engine));
            PlaybackClock clock(sound, song.tempo);
            const std::vector<qint64> starts = syllableStarts(song.words);
            std::thread asking;
            if (s == 0)
                asking = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    server = serverLatencies(clientEnv);
                });
            std::vector<Clock::time_point> highlighted;
            auto next = Clock::now();
            while (highlighted.size() < starts.size() &&
                   Clock::now() - press < std::chrono::seconds(60)) {
                const qint64 at = clock.positionMs();
                const auto now = Clock::now();
                while (highlighted.size() < starts.size() && at >= starts[highlighted.size()])
                    highlighted.push_back(now);
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
            if (asking.joinable())
                asking.join();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last note
            engine.stop();

            std::lock_guard lock(recording.mutex);
            std::vector<Clock::time_point> heard;
            for (qsizetype at : onsets(recording.level, mark))
                heard.push_back(recording.arrivalOf(at));
            // Each syllable against the note heard nearest its highlight: a note lost at the
            // sink costs one syllable, not the pairing of every later one.
            size_t paired = 0;
            for (size_t k = 0; k < highlighted.size(); ++k) {
                double nearest = 1e9;
                for (const Clock::time_point& onset : heard)
                    if (std::fabs(ms(highlighted[k] - onset)) < std::fabs(nearest))
                        nearest = ms(highlighted[k] - onset);
                if (std::fabs(nearest) > 150)
                    continue;
                ++paired;
                (k == 0 ? firsts : errors).push_back(nearest);
            }
            if (paired != starts.size() || heard.size() != starts.size() ||
                int(starts.size()) != syllablesPerSong)
                std::printf(
                    "song %d: %zu syllables, %zu highlighted, %zu notes heard, %zu paired\n", s + 1,
                    starts.size(), highlighted.size(), heard.size(), paired);
        }
        if (ready) {
            std::printf("%s\n", server.c_str());
            summary("highlight minus heard, every syllable but the first", errors);
            summary("highlight minus heard, each song's first syllable", firsts);
            std::vector<double> clockOnly = errors;
            for (double& e : clockOnly) e += median(own);
            summary("the same, less the note's own onset (engine alone)", clockOnly);

            const QString press = writePressSong(dir, QStringLiteral("нажатие.kar"), 0);
            const QString quiet = writePressSong(dir, QStringLiteral("тихое.kar"), 2 * 960);
            QElapsedTimer reading;
            reading.start();
            Lyrics::load(press);
            std::printf("words of the press song: %.1f ms to read\n", reading.nsecsElapsed() / 1e6);
            const struct {
                const char* what;
                Words words;
            } kinds[] = {
                {"press to sound via the Player, no words read", Words::None},
                {"the same, the words read on every start", Words::Read},
                {"the same, one pool thread, the last words still read", Words::ReadOnePoolThread},
            };
            // In rounds of a few presses of each kind, so that a change in the machine's load
            // falls on every kind alike.
            std::vector<double> delays[std::size(kinds)];
            for (int done = 0; done < presses; done += 5)
                for (size_t k = 0; k < std::size(kinds); ++k) {
                    const std::vector<double> round =
                        pressToSound(engine, recording, press, quiet, kinds[k].words,
                                     std::min(5, presses - done));
                    delays[k].insert(delays[k].end(), round.begin(), round.end());
                }
            for (size_t k = 0; k < std::size(kinds); ++k) summary(kinds[k].what, delays[k], false);
        }
    }
    stop(recorder);
    reader.join();
    ::close(recorder.out);
    stop(server);
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    return measure(dir.path(), argc > 1 ? std::max(1, std::atoi(argv[1])) : 3,
                   argc > 2 ? std::max(1, std::atoi(argv[2])) : 30);
}
