/*
 * Plays one song at a time, split between a control side and a realtime side. Calls such as play()
 * and setAdjust() change control_ under its mutex and send commands through a queue; whoever holds
 * realtimeBusy_ applies them to rt_. Songs are prepared on a worker thread, or inline without a
 * device, and what the realtime side has finished with returns as replies that the service thread
 * frees. Generation numbers tie these together: what belongs to an older song no longer matches
 * and is ignored.
 */
#include "sound_engine/audio_engine.h"

#include "sound_engine/audio_track.h"
#include "sound_engine/engine_parts.h"
#include "sound_engine/sampled_song.h"
#include "sound_engine/sound_output.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using EngineParts::SoundFileSong;
using EngineParts::tr;

void quietFluidSynth() {
    // FluidSynth reports every missing preset and unknown event on stderr; the program keeps
    // no log, and a song with an odd event still plays.
    static std::once_flag once;
    std::call_once(once, [] {
        // Errors and panics are not in the list and keep FluidSynth's own log function.
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

// While a device renders, the realtime side is its callback; a thread that needs a command
// applied takes the part itself only when the callback has not come for this long.
constexpr qint64 renderGapNs = 40'000'000;
// The service thread's look at the replies while songs are out with the realtime side.
constexpr int serviceLookMs = 10;

}  // namespace

AudioEngine::AudioEngine()
    : control_(std::make_unique<Control>()), rt_(std::make_unique<Realtime>()) {
    quietFluidSynth();
    for (auto& channel : rt_->sounding) channel.fill(-1);
    // Both threads start last, when control_ and rt_ exist, since they use them at once.
    control_->worker = std::thread([this] { runWorker(); });
    control_->service = std::thread([this] { runService(); });
}

// The order is what makes this work: the worker is joined first, then the service thread, and only
// then does this thread take the realtime role, give back what that side holds and free the
// replies itself. The synth owned by control_ goes last, after rt_ has let go of its pointer.
AudioEngine::~AudioEngine() {
    {
        std::lock_guard lock(control_->workMutex);
        control_->quit = true;
        control_->cancel.store(true);
    }
    control_->workWake.notify_all();
    control_->worker.join();
    {
        // Set under the mutex that runService() holds while it tests the flag, so the wake-up
        // cannot fall between its test and its sleep.
        std::lock_guard lock(control_->serviceMutex);
        control_->serviceQuit = true;
    }
    control_->serviceWake.notify_all();
    control_->service.join();
    // An Ended reply still in the queue then matches no playing song, so the end handler is not
    // called from here.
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

QString AudioEngine::noOutputReason() {
    return tr("Нет вывода звука: звуковое устройство не найдено.");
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
    // Called after the mutex is released, so that the handler may call play() or stop(), which
    // take it.
    if (handler)
        handler(failedPath, noOutputReason());
}

void AudioEngine::attachOutput(SoundOutput* output) {
    std::lock_guard lock(control_->mutex);
    control_->output = output;
}

// True with an output attached means only that the device was asked for, not that it is open.
// Without one, the answer is whether some output state has been set.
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
    // Called with the mutex free, so that a renewal that leads to setOutputState() can take it.
    if (output)
        output->renew();
}

void AudioEngine::setEndHandler(std::function<void()> handler) {
    std::lock_guard lock(control_->mutex);
    control_->endHandler = std::move(handler);
}

// The caller holds control_->mutex, so request() must return without needing that mutex.
void AudioEngine::requestOutputLocked() {
    if (!control_->output)
        return;
    Output expected = Output::None;
    // Only None becomes Starting; an output that is starting, open or offline keeps its state.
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

// The old song is stopped before the new one is numbered, and the device is asked for before the
// song is prepared, so the two can overlap. track must not be null.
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
    // handOff() takes the mutex itself and may prepare the whole song on this thread, so the lock
    // has to go first.
    lock.unlock();
    if (request)
        handOff(std::move(*request));
    return result;
}

// Called with control_->mutex held. A MIDI song needs the synth and a sound file needs the sample
// rate; without it the track is kept in waiting. A MIDI song pressed after the soundfont was tried
// in vain is refused, and playingGeneration_ stays 0 from the stop before, so isPlaying() is
// false. request is filled only for Started.
AudioEngine::PlayResult AudioEngine::startControl(std::unique_ptr<AudioTrack> track,
                                                  const SongAdjust& adjust,
                                                  std::optional<Request>& request) {
    const quint64 generation = ++control_->generation;
    const bool midi = track->kind() == AudioTrack::Kind::Midi;
    control_->playingPath = track->path();
    if (midi && !control_->synth.synth && control_->soundFontTried)
        return PlayResult::NoSoundFont;
    // Set for a waiting song too, so isPlaying() is true from the press on.
    playingGeneration_.store(generation);
    midiTick_.store(0);
    songFrames_.store(0);
    renderedAtNs_.store(steadyNs());
    // While the device's rate is unknown, 44100 stands in, so that position() has no zero to
    // divide by.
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
        // There is one slot: a song pressed before the worker took the last one replaces it.
        control_->pending = std::move(request);
        control_->cancel.store(true);  // the one being prepared, if any, is abandoned
    }
    control_->workWake.notify_one();
}

void AudioEngine::stop() {
    std::lock_guard lock(control_->mutex);
    stopControl(true);
    // Cleared here and on the realtime side, or the next song would begin held.
    paused_.store(false);
    Command pause;
    pause.type = Command::Pause;
    pause.flag = false;
    send(pause);
}

// The caller holds control_->mutex and workMutex is taken inside it; taking the two the other way
// round elsewhere could deadlock. With dropWaiting false, a track that waits for the synth or the
// sample rate is kept.
void AudioEngine::stopControl(bool dropWaiting) {
    {
        std::lock_guard lock(control_->workMutex);
        control_->pending.reset();
        control_->cancel.store(true);
    }
    if (dropWaiting)
        control_->waiting.reset();
    ++control_->generation;  // a song still being prepared is not handed over
    // From here on the realtime side may give the song back to be deleted, so setAdjust() must no
    // longer reach it.
    control_->sampled = nullptr;
    playingGeneration_.store(0);
    positionKind_.store(int(Position::Kind::Nothing));
    Command stop;
    stop.type = Command::Stop;
    // fetch_add() returns the old value, so the command carries the new one: with the ticket at 4,
    // it becomes 5 and 5 is sent.
    stop.number = control_->parkTicket.fetch_add(1) + 1;
    send(stop);
}

void AudioEngine::setPaused(bool paused) {
    std::lock_guard lock(control_->mutex);
    // exchange() returns the state before, so asking for the present state sends nothing.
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
    // A sound file takes the change directly as well as by the command; the mutex keeps
    // forgetSampled() from deleting it meanwhile.
    if (control_->sampled)
        control_->sampled->setAdjust(adjust);
    Command change;
    change.type = Command::Adjust;
    change.semitones = qint8(adjust.semitones());
    // The tempo goes up to 150, past the 127 a qint8 holds; the key, -12 to 12, fits one.
    change.tempoPercent = qint16(adjust.tempoPercent());
    change.flag = adjust.melody();
    send(change);
}

void AudioEngine::setMelodyChannel(int channel) {
    // MIDI channels are 0 to 15 here; anything else, such as 16, counts as none known.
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

void AudioEngine::setVolume(Volume level) {
    std::lock_guard lock(control_->mutex);
    volume_.store(level.percent());
    Command volume;
    volume.type = Command::Volume;
    volume.value = level.percent();
    send(volume);
}

// Takes no lock, so it can be asked while control_->mutex is held. If song 7 plays and ends, both
// numbers are 7 and the answer is false; the next play() counts 8 for the stop and 9 for the song,
// and it is true again.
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
    // Until the counters carry the number of the song that plays, they belong to another one, and
    // the position is given as 0.
    const bool current = positionGeneration_.load() == playingGeneration_.load();
    position.midiTick = current ? midiTick_.load() : 0;
    const int rate = positionRate_.load();
    position.sampledMs = current ? songFrames_.load() * 1000 / rate : 0;
    position.renderedAtNs = renderedAtNs_.load();
    // Widened before multiplying, as an int would overflow from about 2.1 million frames. 2048
    // frames at 48000 give 42 ms, rounded down.
    position.latencyMs = int(qint64(latencyFrames_.load()) * 1000 / rate);
    position.tempoPercent = tempoPercent_.load();
    position.paused = paused_.load();
    return position;
}

void AudioEngine::setOutputLatency(int frames) {
    latencyFrames_.store(frames);
}

// A full queue is waited out, not dropped: this thread applies the commands itself if it may, or
// sleeps 1 ms while the device's callback takes them. Callers hold control_->mutex, which keeps
// commands in the order of the calls, and so applyCommands() must not take that mutex.
void AudioEngine::send(const Command& command) {
    while (!rt_->commands.push(command))
        if (!actAsRealtime(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Returns true if this thread has applied the commands. With a device that rendered 10 ms ago it
// leaves them to the callback; after 50 ms of silence it steps in. evenIfRendering skips that
// test, but not the busy flag.
bool AudioEngine::actAsRealtime(bool evenIfRendering) {
    if (!evenIfRendering && output_.load() == Output::Device &&
        steadyNs() - lastRenderNs_.load() < renderGapNs)
        return false;
    // One thread at a time is the realtime side. Acquire here and release below make what the last
    // holder wrote to rt_ visible to the next.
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
            // With songs out it looks every 10 ms, so the realtime side need not wake it. With
            // none out it sleeps until notified, so whoever raises handedOver from 0 has to notify
            // serviceWake.
            if (c.handedOver.load() > 0)
                c.serviceWake.wait_for(lock, std::chrono::milliseconds(serviceLookMs), woken);
            else
                c.serviceWake.wait(lock, [&] { return c.serviceQuit || c.handedOver.load() > 0; });
            // Replies still queued are left to the destructor, which frees them after the join.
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
        // By now a newer song may be the one that plays; its pointer must stay.
        if (control_->sampled == song)
            control_->sampled = nullptr;
    }
    delete song;
    control_->handedOver.fetch_sub(1);
}

// Run by the service thread and, once that is joined, by the destructor, so those two do not pop
// at the same time. handedOver goes down with each object freed; at 0 the service thread stops
// polling.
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
                // The synth goes before its settings, which FluidSynth needs for as long as the
                // synth lives.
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
                    // A press or a stop may have come since the end: if song 7 ended but 9 plays
                    // now, the handler is not called, or it would end the new song's turn.
                    if (message.generation == playingGeneration_.load())
                        handler = control_->endHandler;
                }
                // Called with the mutex free, so that the handler may start the next song with
                // play().
                if (handler)
                    handler();
                break;
            }
        }
    }
}
