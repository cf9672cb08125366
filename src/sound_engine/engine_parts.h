#pragma once

// What the sources of AudioEngine share: the commands and replies that pass between the
// control side and the realtime side, the songs as the realtime side holds them, and the state
// of each side. Internal to the engine: included by its own sources only, never installed.

#include "sound_client/song_adjust.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/command_queue.h"
#include "sound_engine/midi_sequence.h"

#include <QCoreApplication>
#include <QString>

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class SampledSong;
class SoundOutput;

namespace EngineParts {

// The engine's messages, all in the one translation context of AudioEngine.
inline QString tr(const char* text) {
    return QCoreApplication::translate("AudioEngine", text);
}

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

using SoundFileSong = SampledSong;

struct MidiSong {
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

struct Command {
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

struct Reply {
    enum Type : quint8 { FreeMidi, FreeSampled, FreeSynth, Ended };
    Type type = Ended;
    quint64 generation = 0;
    MidiSong* midi = nullptr;
    SoundFileSong* sampled = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_settings_t* settings = nullptr;
};

// The realtime side's own state: touched only by whoever holds realtimeBusy_.
struct Realtime {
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

struct Request {
    quint64 generation = 0;
    std::unique_ptr<AudioTrack> track;
    SongAdjust adjust;
};

// The control side: the window thread, the worker, the service thread and loadSoundFont()'s
// caller. The realtime side never takes these locks.
struct Control {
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
    std::atomic<quint64> midiHandedAt{0};    // parkTicket when the last MIDI song was handed over
    std::atomic<quint64> midiGeneration{0};  // and which request it was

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

}  // namespace EngineParts
