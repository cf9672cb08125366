#include "sound_engine/audio_engine.h"

#include "sound_engine/audio_track.h"
#include "sound_engine/command_queue.h"
#include "sound_engine/midi_sequence.h"
#include "sound_engine/sampled_song.h"
#include "sound_engine/sound_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("AudioEngine", text);
}

// What was wrong with a soundfont that did not load, as the end of a sentence.
QString soundFontFault(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return tr("файл не найден");
    if (info.isDir())
        return tr("это папка, а не файл");
    if (!info.isReadable())
        return tr("нет доступа к файлу");
    return tr("это не звуковой шрифт SoundFont, или файл повреждён");
}

void quietFluidSynth() {
    // FluidSynth reports every missing preset and unknown event on stderr; the program keeps
    // no log, and a song with an odd event still plays.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

using SoundFileSong = SampledSong;

constexpr int percussion = 9;
// FluidSynth renders in blocks of this many frames and its own player sends events once a
// block; the sequencer does the same, so a song's timing is the one FluidSynth's player gives.
constexpr int synthBlock = 64;
// While a device renders, the realtime side is its callback; a thread that needs a command
// applied takes the part itself only when the callback has not come for this long.
constexpr qint64 renderGapNs = 40'000'000;
// How long the samples of the presets of the last MIDI song stay loaded after it.
constexpr int unloadAfterMs = 30'000;
// The service thread's look at the replies while songs are out with the realtime side.
constexpr int serviceLookMs = 10;

// A synthesizer and its settings, which live and die together.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int soundFont = -1;
    void destroy() {
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
        synth = nullptr;
        settings = nullptr;
    }
};

}  // namespace

struct AudioEngine::MidiSong {
    std::unique_ptr<MidiSequence> sequence;
    fluid_synth_t* synth = nullptr;
    int rate = 44100;
    size_t next = 0;
    qint64 frames = 0;  // rendered of it
    double startMs = 0;
    double startTick = 0;
    double msPerTick = 0;  // 0: the time stands still (a file with no time division)
    uint32_t tempo = 500000;
    int tempoPercent = 100;
    qint64 tick = 0;
    bool lastSent = false;
    bool eventsDone = false;  // as FluidSynth's player's end: a block after the last event
    int quietFrames = 0;
    bool done = false;

    void updateTempo() {
        msPerTick = sequence->division > 0
                        ? double(tempo) / 1000.0 / sequence->division * 100.0 / tempoPercent
                        : 0.0;
    }
    double nowMs() const { return double(frames * 1000 / rate); }
    void rebase() {
        startMs = nowMs();
        startTick = double(tick);
    }
};

struct AudioEngine::Command {
    enum Type : quint8 { Play, Stop, Park, Adjust, Melody, Pause, Volume, RetireSynth };
    Type type = Stop;
    bool flag = false;  // Adjust: melody; Pause: paused
    qint8 semitones = 0;
    qint16 tempoPercent = 100;
    int value = 0;       // Melody: the channel; Volume: per cent; Play: the melody channel
    quint64 number = 0;  // Play: the generation; Park: the ticket
    MidiSong* midi = nullptr;
    SoundFileSong* sampled = nullptr;
    fluid_synth_t* synth = nullptr;  // RetireSynth
    fluid_settings_t* settings = nullptr;
};

struct AudioEngine::Reply {
    enum Type : quint8 { FreeMidi, FreeSampled, FreeSynth, Ended };
    Type type = Ended;
    quint64 generation = 0;
    MidiSong* midi = nullptr;
    SoundFileSong* sampled = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_settings_t* settings = nullptr;
};

// The realtime side's own state: touched only by whoever holds realtimeBusy_.
struct AudioEngine::Realtime {
    CommandQueue<Command, 256> commands;
    CommandQueue<Reply, 1024, true> replies;
    // Replies the full queue could not take, sent with the next render.
    std::array<Reply, 32> unsent;
    int unsentCount = 0;

    fluid_synth_t* synth = nullptr;  // held from a MIDI song's start until it is parked
    fluid_synth_t* retiring = nullptr;
    fluid_settings_t* retiringSettings = nullptr;
    int synthPhase = 0;  // frames into the synthesizer's block
    MidiSong* midi = nullptr;
    SoundFileSong* sampled = nullptr;
    quint64 generation = 0;
    bool ended = false;
    SongAdjust adjust;
    int melodyChannel = -1;
    bool paused = false;
    int volume = 100;
    float gain = 1.0f;
    int rate = 44100;
    // The key each sounding MIDI note sounds at, by channel and the file's key (-1: not
    // sounding), and its velocity, so that its note-off finds it and a new key strikes it
    // again whatever the key is now.
    std::array<std::array<qint8, 128>, 16> sounding;
    std::array<std::array<quint8, 128>, 16> velocity;
};

struct AudioEngine::Request {
    quint64 generation = 0;
    std::unique_ptr<AudioTrack> track;
    SongAdjust adjust;
};

// The control side: the window thread, the worker, the service thread and loadSoundFont()'s
// caller. The realtime side never takes these locks.
struct AudioEngine::Control {
    std::mutex mutex;  // what follows up to the worker
    SoundOutput* output = nullptr;
    std::function<void()> endHandler;
    std::function<void(const QString&, const QString&)> errorHandler;
    bool soundFontTried = false;
    QString soundFontProblem;
    Synth synth;
    SongAdjust adjust;
    int melodyChannel = -1;
    std::unique_ptr<AudioTrack> waiting;  // a track that waits for loadSoundFont()
    SoundFileSong* sampled = nullptr;     // the sound file handed over last, for setAdjust()
    QString playingPath;
    quint64 generation = 0;
    std::atomic<quint64> parkTicket{0};
    std::atomic<quint64> midiHandedAt{0};  // parkTicket when the last MIDI song was handed over

    // One preparer at a time (the worker, or play() with the Offline output), and the pins it
    // made on the synthesizer.
    std::mutex prepareMutex;
    std::vector<int> pinned;
    bool unloadDue = false;

    std::mutex workMutex;
    std::condition_variable workWake;
    std::optional<Request> pending;
    std::atomic<bool> cancel{false};
    std::atomic<bool> preparing{false};
    bool quit = false;
    std::thread worker;

    std::mutex serviceMutex;
    std::condition_variable serviceWake;
    std::atomic<int> handedOver{0};  // songs and synthesizers out with the realtime side
    bool serviceQuit = false;
    std::thread service;
};

AudioEngine::AudioEngine()
    : control_(std::make_unique<Control>()), rt_(std::make_unique<Realtime>()) {
    quietFluidSynth();
    for (auto& channel : rt_->sounding) channel.fill(-1);
    control_->worker = std::thread([this] { runWorker(); });
    control_->service = std::thread([this] { runService(); });
}

AudioEngine::~AudioEngine() {
    {
        std::lock_guard lock(control_->workMutex);
        control_->quit = true;
        control_->cancel.store(true);
    }
    control_->workWake.notify_all();
    control_->worker.join();
    {
        std::lock_guard lock(control_->serviceMutex);
        control_->serviceQuit = true;
    }
    control_->serviceWake.notify_all();
    control_->service.join();
    playingGeneration_.store(0);
    // The output is detached or closed by now: this thread is the realtime side to the end.
    while (realtimeBusy_.exchange(true)) std::this_thread::yield();
    applyCommands();
    endSong(false);
    silenceSynth();
    if (rt_->retiring)
        reply({Reply::FreeSynth, 0, nullptr, nullptr, rt_->retiring, rt_->retiringSettings});
    rt_->synth = nullptr;
    realtimeBusy_.store(false);
    freeReplies();
    control_->waiting.reset();
    control_->synth.destroy();
}

QString AudioEngine::noSoundFontReason() {
    return tr(
        "Для MIDI-файлов нужен звуковой шрифт General MIDI (soundfont), а он не найден. "
        "Установите пакет fluid-soundfont-gm.");
}

QString AudioEngine::noOutputReason() {
    return tr("Нет вывода звука: звуковое устройство не найдено.");
}

QString AudioEngine::soundFontProblem() const {
    std::lock_guard lock(control_->mutex);
    return control_->soundFontProblem.isEmpty() ? noSoundFontReason() : control_->soundFontProblem;
}

void AudioEngine::setOutputState(Output output) {
    std::function<void(const QString&, const QString&)> handler;
    QString failedPath;
    {
        std::lock_guard lock(control_->mutex);
        output_.store(output);
        if (output == Output::None && isPlaying()) {
            failedPath = control_->playingPath;
            stopControl(true);
            handler = control_->errorHandler;
        }
    }
    if (handler)
        handler(failedPath, noOutputReason());
}

void AudioEngine::attachOutput(SoundOutput* output) {
    std::lock_guard lock(control_->mutex);
    control_->output = output;
}

bool AudioEngine::requestOutput() {
    std::lock_guard lock(control_->mutex);
    if (!control_->output)
        return output_.load() != Output::None;
    requestOutputLocked();
    return true;
}

void AudioEngine::renewOutput() {
    SoundOutput* output;
    {
        std::lock_guard lock(control_->mutex);
        output = control_->output;
    }
    if (output)
        output->renew();
}

void AudioEngine::setEndHandler(std::function<void()> handler) {
    std::lock_guard lock(control_->mutex);
    control_->endHandler = std::move(handler);
}

void AudioEngine::requestOutputLocked() {
    if (!control_->output)
        return;
    Output expected = Output::None;
    output_.compare_exchange_strong(expected, Output::Starting);
    control_->output->request();
}

void AudioEngine::setErrorHandler(
    std::function<void(const QString& path, const QString& reason)> handler) {
    std::lock_guard lock(control_->mutex);
    control_->errorHandler = std::move(handler);
}

int AudioEngine::sampleRate() const {
    return sampleRate_.load();
}

void AudioEngine::loadSoundFont(int sampleRate, const QString& soundFontPath) {
    loadSoundFont(sampleRate, soundFontPath.isEmpty() ? QStringList() : QStringList{soundFontPath});
}

void AudioEngine::loadSoundFont(int sampleRate, const QStringList& soundFonts) {
    std::optional<Request> ready;
    {
        std::lock_guard lock(control_->mutex);
        sampleRate_.store(sampleRate);
        positionRate_.store(sampleRate);
        if (control_->waiting && control_->waiting->kind() == AudioTrack::Kind::Sampled)
            ready = Request{control_->generation, std::move(control_->waiting), control_->adjust};
    }
    if (ready) {
        handOff(std::move(*ready));
        ready.reset();
    }

    // The soundfont is loaded into a synthesizer of its own, off to the side, so that the
    // output goes on rendering meanwhile; the finished synthesizer is then put in place.
    Synth fresh;
    fresh.settings = new_fluid_settings();
    fluid_settings_setnum(fresh.settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(fresh.settings, "synth.gain", 0.5);
    // One thread at a time owns it: the realtime side, or a preparer while it is parked.
    fluid_settings_setint(fresh.settings, "synth.threadsafe-api", 0);
    // Only the presets a song uses are read, on the worker, before the song is handed over.
    fluid_settings_setint(fresh.settings, "synth.dynamic-sample-loading", 1);
    fresh.synth = new_fluid_synth(fresh.settings);
    bool loaded = false;
    QStringList faults;
    bool anyFound = false;
    for (const QString& path : soundFonts) {
        if (!fresh.synth)
            break;
        fresh.soundFont = fluid_synth_sfload(fresh.synth, QFile::encodeName(path).constData(), 1);
        loaded = fresh.soundFont != FLUID_FAILED;
        if (loaded)
            break;
        anyFound = anyFound || QFileInfo::exists(path);
        faults << tr("Звуковой шрифт «%1» не загружен: %2.").arg(path, soundFontFault(path));
    }
    QString problem;
    if (!loaded) {
        // Installing the package helps only when no soundfont is there at all.
        if (!anyFound)
            faults << noSoundFontReason();
        problem = faults.join(u' ');
        fresh.destroy();
    }

    std::function<void(const QString&, const QString&)> handler;
    QString failedPath;
    {
        // Between two preparations, so that none readies the synthesizer that goes.
        std::lock_guard prepareLock(control_->prepareMutex);
        std::lock_guard lock(control_->mutex);
        std::swap(control_->synth, fresh);
        control_->pinned.clear();
        control_->soundFontTried = true;
        control_->soundFontProblem = problem;
        if (control_->waiting && control_->waiting->kind() == AudioTrack::Kind::Midi) {
            if (control_->synth.synth) {
                ready =
                    Request{control_->generation, std::move(control_->waiting), control_->adjust};
            } else {
                failedPath = control_->waiting->path();
                control_->waiting.reset();
                playingGeneration_.store(0);
                positionKind_.store(int(Position::Kind::Nothing));
                handler = control_->errorHandler;
            }
        }
        // A second loadSoundFont() replaces the first synthesizer: it goes once the realtime
        // side has let it go.
        if (fresh.synth) {
            Command retire;
            retire.type = Command::RetireSynth;
            retire.synth = fresh.synth;
            retire.settings = fresh.settings;
            control_->handedOver.fetch_add(1);
            send(retire);
            fresh = {};
        }
    }
    fresh.destroy();
    if (ready)
        handOff(std::move(*ready));
    if (handler)
        handler(failedPath, problem);
}

AudioEngine::PlayResult AudioEngine::play(std::unique_ptr<AudioTrack> track,
                                          const SongAdjust& adjust) {
    std::unique_lock lock(control_->mutex);
    stopControl(true);
    control_->adjust = adjust;
    control_->melodyChannel = -1;
    std::optional<Request> request;
    const PlayResult result = startControl(std::move(track), adjust, request);
    if (result != PlayResult::NoSoundFont)
        requestOutputLocked();
    lock.unlock();
    if (request)
        handOff(std::move(*request));
    return result;
}

AudioEngine::PlayResult AudioEngine::startControl(std::unique_ptr<AudioTrack> track,
                                                  const SongAdjust& adjust,
                                                  std::optional<Request>& request) {
    const quint64 generation = ++control_->generation;
    const bool midi = track->kind() == AudioTrack::Kind::Midi;
    control_->playingPath = track->path();
    if (midi && !control_->synth.synth && control_->soundFontTried)
        return PlayResult::NoSoundFont;
    playingGeneration_.store(generation);
    midiTick_.store(0);
    songFrames_.store(0);
    renderedAtNs_.store(steadyNs());
    positionRate_.store(sampleRate_.load() > 0 ? sampleRate_.load() : 44100);
    tempoPercent_.store(adjust.tempoPercent());
    positionKind_.store(int(midi ? Position::Kind::Midi : Position::Kind::Sampled));
    if (midi ? !control_->synth.synth : sampleRate_.load() <= 0) {
        control_->waiting = std::move(track);
        return PlayResult::Waiting;
    }
    request = Request{generation, std::move(track), adjust};
    return PlayResult::Started;
}

void AudioEngine::handOff(Request request) {
    bool inline_;
    {
        std::lock_guard lock(control_->mutex);
        inline_ = output_.load() == Output::Offline || !control_->output;
    }
    if (inline_) {
        // Rendered by whoever calls render(), with no device to keep up with: prepared here,
        // so that the next render has the song.
        prepare(std::move(request), nullptr);
        return;
    }
    {
        std::lock_guard lock(control_->workMutex);
        control_->pending = std::move(request);
        control_->cancel.store(true);  // the one being prepared, if any, is abandoned
    }
    control_->workWake.notify_one();
}

void AudioEngine::stop() {
    std::lock_guard lock(control_->mutex);
    stopControl(true);
    paused_.store(false);
    Command pause;
    pause.type = Command::Pause;
    pause.flag = false;
    send(pause);
}

void AudioEngine::stopControl(bool dropWaiting) {
    {
        std::lock_guard lock(control_->workMutex);
        control_->pending.reset();
        control_->cancel.store(true);
    }
    if (dropWaiting)
        control_->waiting.reset();
    ++control_->generation;  // a song still being prepared is not handed over
    control_->sampled = nullptr;
    playingGeneration_.store(0);
    positionKind_.store(int(Position::Kind::Nothing));
    Command stop;
    stop.type = Command::Stop;
    stop.number = control_->parkTicket.fetch_add(1) + 1;
    send(stop);
}

void AudioEngine::setPaused(bool paused) {
    std::lock_guard lock(control_->mutex);
    if (paused_.exchange(paused) == paused)
        return;
    Command pause;
    pause.type = Command::Pause;
    pause.flag = paused;
    send(pause);
    // The device may have closed during the pause.
    if (!paused && isPlaying())
        requestOutputLocked();
}

SongAdjust AudioEngine::adjust() const {
    std::lock_guard lock(control_->mutex);
    return control_->adjust;
}

int AudioEngine::melodyChannel() const {
    std::lock_guard lock(control_->mutex);
    return control_->melodyChannel;
}

void AudioEngine::setAdjust(const SongAdjust& adjust) {
    std::lock_guard lock(control_->mutex);
    if (adjust == control_->adjust)
        return;
    control_->adjust = adjust;
    tempoPercent_.store(adjust.tempoPercent());
    if (control_->sampled)
        control_->sampled->setAdjust(adjust);
    Command change;
    change.type = Command::Adjust;
    change.semitones = qint8(adjust.semitones());
    change.tempoPercent = qint16(adjust.tempoPercent());
    change.flag = adjust.melody();
    send(change);
}

void AudioEngine::setMelodyChannel(int channel) {
    if (channel < -1 || channel > 15)
        channel = -1;
    std::lock_guard lock(control_->mutex);
    if (channel == control_->melodyChannel)
        return;
    control_->melodyChannel = channel;
    Command melody;
    melody.type = Command::Melody;
    melody.value = channel;
    send(melody);
}

void AudioEngine::setVolume(int percent) {
    std::lock_guard lock(control_->mutex);
    volume_.store(std::clamp(percent, 0, 100));
    Command volume;
    volume.type = Command::Volume;
    volume.value = volume_.load();
    send(volume);
}

bool AudioEngine::isPlaying() const {
    const quint64 playing = playingGeneration_.load();
    return playing != 0 && endedGeneration_.load() != playing;
}

bool AudioEngine::isPreparing() const {
    std::lock_guard lock(control_->workMutex);
    return control_->pending.has_value() || control_->preparing.load();
}

qint64 AudioEngine::steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AudioEngine::Position AudioEngine::position() const {
    Position position;
    position.kind = Position::Kind(positionKind_.load());
    const bool current = positionGeneration_.load() == playingGeneration_.load();
    position.midiTick = current ? midiTick_.load() : 0;
    const int rate = positionRate_.load();
    position.sampledMs = current ? songFrames_.load() * 1000 / rate : 0;
    position.renderedAtNs = renderedAtNs_.load();
    position.latencyMs = int(qint64(latencyFrames_.load()) * 1000 / rate);
    position.tempoPercent = tempoPercent_.load();
    position.paused = paused_.load();
    return position;
}

void AudioEngine::setOutputLatency(int frames) {
    latencyFrames_.store(frames);
}

// The worker: one song at a time, the newest request first; a request replaced while it is
// prepared is abandoned.
void AudioEngine::runWorker() {
    Control& c = *control_;
    for (;;) {
        std::optional<Request> request;
        bool unload = false;
        {
            std::unique_lock lock(c.workMutex);
            const auto ready = [&] { return c.quit || c.pending.has_value(); };
            if (c.unloadDue) {
                if (!c.workWake.wait_for(lock, std::chrono::milliseconds(unloadAfterMs), ready))
                    unload = true;
            } else {
                c.workWake.wait(lock, ready);
            }
            if (c.quit)
                return;
            if (c.pending) {
                request.swap(c.pending);
                c.cancel.store(false);
                c.preparing.store(true);
            }
        }
        if (request) {
            prepare(std::move(*request), &c.cancel);
            c.preparing.store(false);
            continue;
        }
        if (unload) {
            // No MIDI song for a while: the samples of its presets go, the soundfont's
            // structure stays.
            std::lock_guard prepareLock(c.prepareMutex);
            c.unloadDue = false;
            if (c.synth.synth && !c.pinned.empty() && parkSynth(&c.cancel)) {
                for (int channel = 0; channel < 16; ++channel)
                    fluid_synth_unset_program(c.synth.synth, channel);
                for (int preset : c.pinned)
                    fluid_synth_unpin_preset(c.synth.synth, c.synth.soundFont, preset >> 7,
                                             preset & 0x7F);
                c.pinned.clear();
            }
        }
    }
}

void AudioEngine::prepare(Request request, const std::atomic<bool>* cancel) {
    std::lock_guard lock(control_->prepareMutex);
    if (request.track->kind() == AudioTrack::Kind::Midi)
        prepareMidi(std::move(request), cancel);
    else
        prepareSampled(std::move(request));
}

void AudioEngine::prepareMidi(Request request, const std::atomic<bool>* cancel) {
    Control& c = *control_;
    auto song = std::make_unique<MidiSong>();
    song->sequence = readMidiSequence(request.track->midiData(), cancel);
    if (!song->sequence)
        return;
    fluid_synth_t* synth = c.synth.synth;
    if (!synth || !parkSynth(cancel))
        return;
    // The synthesizer is the preparer's now. Every preset the song may select, and those a
    // reset selects, have their samples read here, so that none is read while it renders.
    std::vector<int> wanted = {0, 128 << 7};
    for (int preset : song->sequence->presets) {
        wanted.push_back(preset);
        wanted.push_back(preset & 0x7F);  // where the bank lacks it, FluidSynth takes bank 0's
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (int preset : wanted)
        if (!std::binary_search(c.pinned.begin(), c.pinned.end(), preset))
            fluid_synth_pin_preset(synth, c.synth.soundFont, preset >> 7, preset & 0x7F);
    // Every channel back to its default preset, so that those no longer wanted can go.
    // fluid_synth_system_reset(synth);
    // fluid_synth_all_sounds_off(synth, -1);
    for (int preset : c.pinned)
        if (!std::binary_search(wanted.begin(), wanted.end(), preset))
            fluid_synth_unpin_preset(synth, c.synth.soundFont, preset >> 7, preset & 0x7F);
    c.pinned = wanted;
    {
        std::lock_guard work(c.workMutex);
        c.unloadDue = true;
    }

    song->synth = synth;
    song->rate = std::max(1, sampleRate_.load());
    song->updateTempo();
    std::lock_guard lock(c.mutex);
    if (request.generation != c.generation)
        return;
    song->tempoPercent = c.adjust.tempoPercent();
    song->updateTempo();
    Command play;
    play.type = Command::Play;
    play.number = request.generation;
    play.midi = song.release();
    c.midiHandedAt.store(c.parkTicket.load());
    play.semitones = qint8(c.adjust.semitones());
    play.tempoPercent = qint16(c.adjust.tempoPercent());
    play.flag = c.adjust.melody();
    play.value = c.melodyChannel;
    c.handedOver.fetch_add(1);
    send(play);
    std::lock_guard service(c.serviceMutex);
    c.serviceWake.notify_one();
}

void AudioEngine::prepareSampled(Request request) {
    Control& c = *control_;
    const SongAdjust adjust = request.adjust;
    auto song = std::make_unique<SoundFileSong>(
        std::move(request.track), std::max(1, sampleRate_.load()), adjust,
        output_.load() == Output::Offline ? SoundFileSong::Threading::Inline
                                          : SoundFileSong::Threading::Worker);
    song->start();
    std::lock_guard lock(c.mutex);
    if (request.generation != c.generation)
        return;
    if (c.adjust != adjust)
        song->setAdjust(c.adjust);
    c.sampled = song.get();
    Command play;
    play.type = Command::Play;
    play.number = request.generation;
    play.sampled = song.release();
    play.semitones = qint8(c.adjust.semitones());
    play.tempoPercent = qint16(c.adjust.tempoPercent());
    play.flag = c.adjust.melody();
    play.value = c.melodyChannel;
    c.handedOver.fetch_add(1);
    send(play);
    std::lock_guard service(c.serviceMutex);
    c.serviceWake.notify_one();
}

bool AudioEngine::parkSynth(const std::atomic<bool>* cancel) {
    // A stop after the last MIDI song was handed over has parked it already: a press, which
    // stops first, then needs no hand-over of its own.
    if (parkedTicket_.load() > control_->midiHandedAt.load())
        return true;
    const quint64 ticket = control_->parkTicket.fetch_add(1) + 1;
    Command park;
    park.type = Command::Park;
    park.number = ticket;
    send(park);
    while (parkedTicket_.load() < ticket) {
        if (cancel && cancel->load())
            return false;
        if (!actAsRealtime(false))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void AudioEngine::send(const Command& command) {
    while (!rt_->commands.push(command))
        if (!actAsRealtime(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool AudioEngine::actAsRealtime(bool evenIfRendering) {
    if (!evenIfRendering && output_.load() == Output::Device &&
        steadyNs() - lastRenderNs_.load() < renderGapNs)
        return false;
    if (realtimeBusy_.exchange(true, std::memory_order_acquire))
        return false;
    applyCommands();
    realtimeBusy_.store(false, std::memory_order_release);
    return true;
}

// The service thread: frees what the realtime side let go and calls the end handler. It
// sleeps while no song is out with the realtime side.
void AudioEngine::runService() {
    Control& c = *control_;
    for (;;) {
        {
            std::unique_lock lock(c.serviceMutex);
            const auto woken = [&] { return c.serviceQuit; };
            if (c.handedOver.load() > 0)
                c.serviceWake.wait_for(lock, std::chrono::milliseconds(serviceLookMs), woken);
            else
                c.serviceWake.wait(lock, [&] { return c.serviceQuit || c.handedOver.load() > 0; });
            if (c.serviceQuit)
                return;
        }
        freeReplies();
    }
}

void AudioEngine::forgetSampled(SoundFileSong* song) {
    {
        // setAdjust() reaches the song that plays under this lock.
        std::lock_guard lock(control_->mutex);
        if (control_->sampled == song)
            control_->sampled = nullptr;
    }
    delete song;
    control_->handedOver.fetch_sub(1);
}

void AudioEngine::freeReplies() {
    Reply message;
    while (rt_->replies.pop(message)) {
        switch (message.type) {
            case Reply::FreeMidi:
                delete message.midi;
                control_->handedOver.fetch_sub(1);
                break;
            case Reply::FreeSampled:
                forgetSampled(message.sampled);
                break;
            case Reply::FreeSynth:
                delete_fluid_synth(message.synth);
                delete_fluid_settings(message.settings);
                control_->handedOver.fetch_sub(1);
                break;
            case Reply::Ended: {
                // The song that ended by itself comes back with its end.
                if (message.midi) {
                    delete message.midi;
                    control_->handedOver.fetch_sub(1);
                }
                if (message.sampled)
                    forgetSampled(message.sampled);
                std::function<void()> handler;
                {
                    std::lock_guard lock(control_->mutex);
                    if (message.generation == playingGeneration_.load())
                        handler = control_->endHandler;
                }
                if (handler)
                    handler();
                break;
            }
        }
    }
}

// The realtime side from here on: no lock, no allocation, no file, no log.

void AudioEngine::flushReplies() {
    Realtime& r = *rt_;
    while (r.unsentCount > 0 && r.replies.push(r.unsent[0])) {
        std::move(r.unsent.begin() + 1, r.unsent.begin() + r.unsentCount, r.unsent.begin());
        --r.unsentCount;
    }
}

void AudioEngine::reply(const Reply& message) {
    Realtime& r = *rt_;
    // Those that waited go first, so that the order holds.
    flushReplies();
    if (r.unsentCount == 0 && r.replies.push(message))
        return;
    if (r.unsentCount < int(r.unsent.size()))
        r.unsent[size_t(r.unsentCount++)] = message;
    // Beyond that the service thread has stopped: what is lost is a leak, not a wait.
}

void AudioEngine::applyCommands() {
    Command command;
    while (rt_->commands.pop(command)) apply(command);
}

void AudioEngine::apply(const Command& command) {
    Realtime& r = *rt_;
    switch (command.type) {
        case Command::Play: {
            endSong(false);
            r.generation = command.number;
            r.ended = false;
            r.adjust = SongAdjust{command.semitones, command.tempoPercent, command.flag};
            r.melodyChannel = command.value;
            // From silence a song may start at its level at once.
            r.gain = float(r.volume) / 100.0f;
            if (command.midi) {
                r.midi = command.midi;
                r.rate = r.midi->rate;
                if (r.synth != r.midi->synth) {
                    silenceSynth();
                    r.synth = r.midi->synth;
                }
                // The song's first events go with the synthesizer's next block.
                if (r.synthPhase != 0) {
                    float discard[2 * synthBlock];
                    fluid_synth_write_float(r.synth, synthBlock - r.synthPhase, discard, 0, 2,
                                            discard, 1, 2);
                    r.synthPhase = 0;
                }
            } else {
                silenceSynth();
                r.synth = nullptr;
                r.sampled = command.sampled;
                r.rate = std::max(1, sampleRate_.load(std::memory_order_relaxed));
            }
            break;
        }
        case Command::Stop:
            endSong(false);
            silenceSynth();
            r.synth = nullptr;
            parkedTicket_.store(command.number);
            break;
        case Command::Park:
            endSong(false);
            silenceSynth();
            r.synth = nullptr;
            parkedTicket_.store(command.number);
            break;
        case Command::Adjust: {
            const SongAdjust before = r.adjust;
            const bool mutedBefore = muted(r.melodyChannel);
            r.adjust = SongAdjust{command.semitones, command.tempoPercent, command.flag};
            if (!r.midi || r.ended)
                break;
            if (r.adjust.semitones() != before.semitones())
                resoundNotes();
            if (!mutedBefore && muted(r.melodyChannel))
                releaseNotes(r.melodyChannel);
            if (r.adjust.tempoPercent() != before.tempoPercent()) {
                r.midi->rebase();
                r.midi->tempoPercent = r.adjust.tempoPercent();
                r.midi->updateTempo();
            }
            break;
        }
        case Command::Melody:
            r.melodyChannel = command.value;
            if (r.midi && !r.ended && muted(r.melodyChannel))
                releaseNotes(r.melodyChannel);
            break;
        case Command::Pause:
            r.paused = command.flag;
            break;
        case Command::Volume:
            r.volume = command.value;
            break;
        case Command::RetireSynth:
            if (command.synth == r.synth) {
                // It goes when the song on it does.
                r.retiring = command.synth;
                r.retiringSettings = command.settings;
            } else {
                reply({Reply::FreeSynth, 0, nullptr, nullptr, command.synth, command.settings});
            }
            break;
    }
}

// Lets the song go: at a natural end it is done with, otherwise it is stopped or replaced.
void AudioEngine::endSong(bool natural) {
    Realtime& r = *rt_;
    if (natural) {
        r.ended = true;
        endedGeneration_.store(r.generation);
        reply({Reply::Ended, r.generation, r.midi, r.sampled});
        r.midi = nullptr;
        r.sampled = nullptr;
        return;
    }
    if (r.midi)
        reply({Reply::FreeMidi, r.generation, r.midi, nullptr});
    if (r.sampled)
        reply({Reply::FreeSampled, r.generation, nullptr, r.sampled});
    r.midi = nullptr;
    r.sampled = nullptr;
    r.ended = true;
    for (auto& channel : r.sounding) channel.fill(-1);
}

void AudioEngine::silenceSynth() {
    Realtime& r = *rt_;
    if (!r.synth)
        return;
    // Notes ring on in their release, and the reverb keeps its tail; programs and controllers
    // left by the last song must not colour the next one. These requests reach the voices only
    // when it renders, so it renders one short block here, which nobody hears.
    // The order matters: a reset after the sounds-off would let the voices ring on.
    fluid_synth_system_reset(r.synth);
    fluid_synth_all_sounds_off(r.synth, -1);
    // They are taken at the start of a block: the rest of the one begun first.
    float discard[2 * synthBlock];
    if (r.synthPhase != 0)
        fluid_synth_write_float(r.synth, synthBlock - r.synthPhase, discard, 0, 2, discard, 1, 2);
    fluid_synth_write_float(r.synth, synthBlock, discard, 0, 2, discard, 1, 2);
    r.synthPhase = 0;
    for (auto& channel : r.sounding) channel.fill(-1);
    if (r.retiring == r.synth) {
        reply({Reply::FreeSynth, 0, nullptr, nullptr, r.retiring, r.retiringSettings});
        r.retiring = nullptr;
        r.synth = nullptr;
    }
}

bool AudioEngine::muted(int channel) const {
    return channel >= 0 && channel == rt_->melodyChannel && !rt_->adjust.melody();
}

void AudioEngine::releaseNotes(int channel) {
    Realtime& r = *rt_;
    auto& keys = r.sounding[size_t(channel)];
    for (qint8& key : keys) {
        if (key >= 0)
            fluid_synth_noteoff(r.synth, channel, key);
        key = -1;
    }
}

void AudioEngine::resoundNotes() {
    Realtime& r = *rt_;
    // Every sounding note is released at the key it sounds at first, then struck again at the
    // new one: released one by one, a note moved onto another's old key would be cut by it.
    bool struck[16][128] = {};
    for (int channel = 0; channel < 16; ++channel) {
        if (channel == percussion)
            continue;
        for (int key = 0; key < 128; ++key) {
            qint8& sounding = r.sounding[size_t(channel)][size_t(key)];
            if (sounding < 0)
                continue;
            fluid_synth_noteoff(r.synth, channel, sounding);
            sounding = -1;
            struck[channel][key] = true;
        }
    }
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            if (struck[channel][key])
                noteOn(channel, key, r.velocity[size_t(channel)][size_t(key)]);
}

void AudioEngine::noteOn(int channel, int key, int velocity) {
    Realtime& r = *rt_;
    if (muted(channel))
        return;
    const int shifted = channel == percussion ? key : key + r.adjust.semitones();
    if (shifted < 0 || shifted > 127)
        return;  // beyond the keyboard: not played at all
    r.sounding[size_t(channel)][size_t(key)] = qint8(shifted);
    r.velocity[size_t(channel)][size_t(key)] = quint8(velocity);
    fluid_synth_noteon(r.synth, channel, shifted, velocity);
}

void AudioEngine::midiEvent(MidiSong& song, const MidiSequenceEvent& event) {
    Realtime& r = *rt_;
    fluid_synth_t* synth = r.synth;
    if (event.status == MidiSequenceEvent::SysEx) {
        fluid_synth_sysex(synth, song.sequence->sysex.data() + event.value, int(event.length()),
                          nullptr, nullptr, nullptr, 0);
        return;
    }
    const int channel = event.status & 0x0F;
    auto& keys = r.sounding[size_t(channel)];
    switch (event.status & 0xF0) {
        case 0x80:
        case 0x90:
            if ((event.status & 0xF0) == 0x80 || event.data2 == 0) {
                const int sounding = keys[event.data1];
                if (sounding < 0)
                    return;  // dropped, released already, or never started
                keys[event.data1] = -1;
                fluid_synth_noteoff(synth, channel, sounding);
                return;
            }
            // A note struck again on its key releases the one before at its own key.
            if (keys[event.data1] >= 0)
                fluid_synth_noteoff(synth, channel, keys[event.data1]);
            keys[event.data1] = -1;
            noteOn(channel, event.data1, event.data2);
            return;
        case 0xA0:
            if (keys[event.data1] >= 0)
                fluid_synth_key_pressure(synth, channel, keys[event.data1], event.data2);
            return;
        case 0xB0:
            // All sound off and all notes off end what sounds on the channel.
            if (event.data1 == 120 || event.data1 == 123)
                keys.fill(-1);
            fluid_synth_cc(synth, channel, event.data1, event.data2);
            return;
        case 0xC0:
            fluid_synth_program_change(synth, channel, event.data1);
            return;
        case 0xD0:
            fluid_synth_channel_pressure(synth, channel, event.data1);
            return;
        case 0xE0:
            fluid_synth_pitch_bend(synth, channel, event.data1 | event.data2 << 7);
            return;
        default:
            return;
    }
}

// Sends the events that are due at the start of one of the synthesizer's blocks, as
// FluidSynth's player does: its clock is the song's rendered frames in whole milliseconds.
void AudioEngine::dispatchMidi(MidiSong& song) {
    if (song.lastSent) {
        song.eventsDone = true;
        return;
    }
    if (song.msPerTick > 0)
        song.tick = qint64(song.startTick + (song.nowMs() - song.startMs) / song.msPerTick + 0.5);
    const auto& events = song.sequence->events;
    while (song.next < events.size() && qint64(events[song.next].tick) <= song.tick) {
        const MidiSequenceEvent& event = events[song.next++];
        if (event.status == MidiSequenceEvent::Tempo) {
            song.rebase();
            song.tempo = event.value;
            song.updateTempo();
        } else {
            midiEvent(song, event);
        }
    }
    if (song.next == events.size() && song.tick >= qint64(song.sequence->endTick))
        song.lastSent = true;
}

void AudioEngine::renderMidi(float* out, int frames) {
    Realtime& r = *rt_;
    for (int done = 0; done < frames;) {
        if (r.synthPhase == 0 && r.midi && !r.midi->eventsDone)
            dispatchMidi(*r.midi);
        const int n = std::min(frames - done, synthBlock - r.synthPhase);
        const bool plays = r.midi && !r.midi->done;
        if (plays || fluid_synth_get_active_voice_count(r.synth) > 0) {
            fluid_synth_write_float(r.synth, n, out + 2 * done, 0, 2, out + 2 * done, 1, 2);
            r.synthPhase = (r.synthPhase + n) % synthBlock;
        }
        if (plays) {
            r.midi->frames += n;
            // After its last event the song lasts until its notes and the reverb's tail have
            // died away, so that its end (and the next song) does not cut them.
            if (r.midi->eventsDone) {
                float loudest = 0;
                for (int i = 2 * done; i < 2 * (done + n); ++i)
                    loudest = std::max(loudest, std::fabs(out[i]));
                const bool quiet =
                    loudest < 1e-5f && fluid_synth_get_active_voice_count(r.synth) == 0;
                r.midi->quietFrames = quiet ? r.midi->quietFrames + n : 0;
                if (r.midi->quietFrames >= r.rate / 20)
                    r.midi->done = true;
            }
        }
        done += n;
    }
}

void AudioEngine::render(float* out, int frames) {
    std::memset(out, 0, sizeof(float) * size_t(frames) * 2);
    lastRenderNs_.store(steadyNs(), std::memory_order_relaxed);
    // Another thread is the realtime side for a moment (nothing rendered for a while): this
    // block stays silent rather than wait.
    if (realtimeBusy_.exchange(true, std::memory_order_acquire))
        return;
    applyCommands();
    Realtime& r = *rt_;
    // Not rendering is what holds the song: the sequencer's clock is the rendered frames, and
    // a sound file is read only as it is rendered.
    if (!r.paused) {
        if (r.synth)
            renderMidi(out, frames);
        else if (r.sampled)
            r.sampled->read(out, frames);  // what is missing stays silent
        applyGain(out, frames);
        if (r.midi || r.sampled) {
            if (r.midi) {
                midiTick_.store(r.midi->tick);
                songFrames_.store(r.midi->frames);
            } else {
                songFrames_.store(r.sampled->songFramesHeard());
            }
            renderedAtNs_.store(steadyNs());
            positionGeneration_.store(r.generation);
            if (r.midi ? r.midi->done : r.sampled->finished())
                endSong(true);
        }
    }
    flushReplies();
    realtimeBusy_.store(false, std::memory_order_release);
}

void AudioEngine::applyGain(float* out, int frames) {
    Realtime& r = *rt_;
    const float target = float(r.volume) / 100.0f;
    if (r.gain == target && target == 1.0f)
        return;  // full level: the samples as rendered
    // A change glides at a rate that crosses the whole range in about 5 ms.
    const float step = 1.0f / (0.005f * float(r.rate > 0 ? r.rate : 44100));
    for (int i = 0; i < frames; ++i) {
        if (r.gain < target)
            r.gain = std::min(target, r.gain + step);
        else if (r.gain > target)
            r.gain = std::max(target, r.gain - step);
        out[2 * i] *= r.gain;
        out[2 * i + 1] *= r.gain;
    }
}
