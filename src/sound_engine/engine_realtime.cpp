// The realtime side: render(), the commands applied, the MIDI sequence dispatched into the
// synthesizer and the notes it sounds, the gain. No lock, no allocation, no file, no log.

#include "sound_engine/audio_engine.h"

#include "sound_engine/engine_parts.h"
#include "sound_engine/midi_sequence.h"
#include "sound_engine/sampled_song.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int percussion = 9;
// FluidSynth renders in blocks of this many frames and its own player sends events once a
// block; the sequencer does the same, so a song's timing is the one FluidSynth's player gives.
constexpr int synthBlock = 64;

}  // namespace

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
