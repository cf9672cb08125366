// The control side's preparation of songs, before the realtime side is handed them: the
// soundfont and the presets pinned on its synthesizer, the worker, and the synthesizer taken
// back from the realtime side (parked) while a preparer needs it.

#include "sound_engine/audio_engine.h"

#include "sound_engine/audio_track.h"
#include "sound_engine/engine_parts.h"
#include "sound_engine/midi_sequence.h"
#include "sound_engine/sampled_song.h"

#include <QFile>
#include <QFileInfo>

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using EngineParts::SoundFileSong;
using EngineParts::Synth;
using EngineParts::tr;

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

// How long the samples of the presets of the last MIDI song stay loaded after it.
std::atomic<int> unloadAfterMs{30'000};

}  // namespace

QString AudioEngine::noSoundFontReason() {
    return tr(
        "Для MIDI-файлов нужен звуковой шрифт General MIDI (soundfont), а он не найден. "
        "Установите пакет fluid-soundfont-gm.");
}

QString AudioEngine::soundFontProblem() const {
    std::lock_guard lock(control_->mutex);
    return control_->soundFontProblem.isEmpty() ? noSoundFontReason() : control_->soundFontProblem;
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
                if (!c.workWake.wait_for(lock, std::chrono::milliseconds(unloadAfterMs.load()),
                                         ready))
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
        // A MIDI song that still plays (or waits, paused) keeps its samples: the time runs
        // from when it is over.
        if (unload && isPlaying() && playingGeneration_.load() == c.midiGeneration.load())
            continue;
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
        prepareSampled(std::move(request), cancel == nullptr);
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
    // The park has reset every channel to its default preset, so those no longer wanted can go.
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
    std::lock_guard lock(c.mutex);
    if (request.generation != c.generation)
        return;
    song->tempoPercent = c.adjust.tempoPercent();
    song->updateTempo();
    Command play;
    play.midi = song.release();
    c.midiHandedAt.store(c.parkTicket.load());
    c.midiGeneration.store(request.generation);
    handOver(play, request.generation);
}

void AudioEngine::prepareSampled(Request request, bool inlined) {
    Control& c = *control_;
    const SongAdjust adjust = request.adjust;
    // Prepared where it is rendered (no device to keep up with), it is decoded there too, so
    // that what comes out never depends on a thread's timing.
    auto song = std::make_unique<SoundFileSong>(
        std::move(request.track), std::max(1, sampleRate_.load()), adjust,
        inlined ? SoundFileSong::Threading::Inline : SoundFileSong::Threading::Worker);
    song->start();
    std::lock_guard lock(c.mutex);
    if (request.generation != c.generation)
        return;
    if (c.adjust != adjust)
        song->setAdjust(c.adjust);
    c.sampled = song.get();
    Command play;
    play.sampled = song.release();
    handOver(play, request.generation);
}

// Under the control side's lock: the prepared song in play goes to the realtime side at the
// settings in force now, and the service thread, which frees it once it is done, is told.
void AudioEngine::handOver(Command& play, quint64 generation) {
    Control& c = *control_;
    play.type = Command::Play;
    play.number = generation;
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

void AudioEngine::setSampleUnloadDelay(std::chrono::milliseconds delay) {
    unloadAfterMs.store(int(delay.count()));
}
