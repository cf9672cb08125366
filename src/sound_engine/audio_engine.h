#pragma once

// The sound engine: renders the song that plays into stereo float samples, on demand. The
// output's realtime callback calls render(); tests and benchmarks call it directly, with no
// device at all. MIDI is played by the engine's own sequencer into one FluidSynth synthesizer
// whose soundfont is loaded once; sound files play through SampledSong, decoded ahead.
//
// The realtime contract. render() is the realtime side: it takes no lock that another thread
// can hold, reads no file, allocates and frees nothing, logs nothing and makes no call that can
// block. Everything else reaches it as a command through a wait-free queue (play this prepared
// song, stop, pause, key, tempo and melody, melody channel, volume), applied at the start of
// the next render; what comes back (songs to free, the end of a song) goes through a second
// queue to the engine's service thread, which frees and calls the end handler. A song is
// prepared before the realtime side is handed it: on the engine's worker (the MIDI file read
// into a flat sequence, the synthesizer readied, a sound file's first blocks decoded), or,
// with the Offline output or no output attached (whoever calls play() renders), inside play()
// on the calling thread, so that what comes out never depends on timing. While a MIDI song plays
// the synthesizer belongs to the realtime side; anything else touches it only once the realtime
// side has parked it (silenced it and let it go). When no device renders, whoever needs a command
// applied applies it itself, as the realtime side, so no hand-over waits for a callback that does
// not come.
//
// Thread safety: every public function may be called from any thread but the realtime one,
// which calls only render(). The getters read atomics or the control side's own state.

#include "sound_client/song_adjust.h"
#include "sound_client/sound_position.h"
#include "sound_client/volume.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AudioTrack;
class SoundOutput;
class SampledSong;
struct MidiSequenceEvent;

// The engine's private parts, which its own sources share (engine_parts.h).
namespace EngineParts {
struct Command;
struct Reply;
struct MidiSong;
struct Realtime;
struct Control;
struct Request;
}  // namespace EngineParts

class AudioEngine {
public:
    // Where rendered samples go: Starting before a device has been opened; Device, a real
    // sound output, open while songs sound; Offline, whoever calls render() (tests,
    // benchmarks); None, no sound output could be opened for the last song, which the next
    // output request tries again.
    enum class Output { Starting, Device, Offline, None };
    enum class PlayResult { Started, Waiting, NoSoundFont };

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    Output output() const { return output_.load(); }
    // The device's state, told by the output. None drops the track that waits or plays, which
    // nothing could have heard, reporting it through the error handler.
    void setOutputState(Output output);

    // What the engine sounds through, or null; it must outlive the engine or be detached
    // (null) first. Asked for whenever a song is about to sound (requestOutput(), play(), the
    // end of a pause).
    void attachOutput(SoundOutput* output);
    // Asks for the output ahead of a song, so that the device opens while the file does; after
    // None, it is tried again. False when there is no output and nobody to open one.
    bool requestOutput();
    // At a press, after stop() and before requestOutput(): an output that renews its stream
    // per press hands over (SoundOutput::renew()).
    void renewOutput();

    // Called, off the realtime thread, when the song that played has come to its end by
    // itself (not when it was stopped or replaced).
    void setEndHandler(std::function<void()> handler);

    // Sets the output rate, then loads the first of the soundfonts that loads. Blocking (up to
    // a few hundred ms for a large soundfont): call it off the window thread. A track that
    // waits starts as soon as what it needs is ready. When none loads, MIDI is unavailable
    // and soundFontProblem() says why.
    void loadSoundFont(int sampleRate, const QStringList& soundFonts);
    void loadSoundFont(int sampleRate, const QString& soundFontPath);
    int sampleRate() const;

    // Called, on the thread that calls loadSoundFont() or setOutputState(), when a waiting track
    // cannot play after all: no soundfont could be loaded, or no sound output found.
    void setErrorHandler(std::function<void(const QString& path, const QString& reason)> handler);
    // Why MIDI cannot play, for the user: each soundfont tried and what was wrong with it.
    QString soundFontProblem() const;
    static QString noSoundFontReason();
    static QString noOutputReason();

    // Plays the track from its beginning, replacing and silencing whatever played, at the key
    // and tempo of adjust (brought within its bounds). While the engine is paused the track
    // waits at its beginning. Returns at once: the song is prepared on the engine's worker (a
    // newer play() or a stop() abandons it), except with the Offline output or none attached,
    // where it is
    // prepared here.
    PlayResult play(std::unique_ptr<AudioTrack> track, const SongAdjust& adjust = {});
    // Silences the engine at once: no note rings on. Ends a pause.
    void stop();
    // True while a track plays or waits to play, paused or not.
    bool isPlaying() const;
    // Paused, the engine renders silence and the track holds where it stands, its sounding
    // notes with it; unpaused it goes on from there.
    void setPaused(bool paused);
    bool isPaused() const { return paused_.load(); }

    // The key, tempo and melody switch of the song that plays, changed from the next render on
    // without a break. Notes that sound at a new key go on at it (struck again, transposed,
    // at their velocity); MIDI keeps its percussion channel as it is. The melody switched off
    // releases the melody's sounding notes.
    void setAdjust(const SongAdjust& adjust);
    SongAdjust adjust() const;
    // The MIDI channel (0..15) that carries the melody, which adjust().melody() silences; -1
    // when none is known. Each play() forgets it.
    void setMelodyChannel(int channel);
    int melodyChannel() const;
    // The level of every song, 0..100 per cent of the rendered amplitude; a change glides over
    // a few milliseconds so that it does not click.
    void setVolume(Volume volume);
    int volume() const { return volume_.load(); }

    // Fills frames stereo frames (interleaved left, right) at sampleRate().
    void render(float* out, int frames);

    // Where the song stands in what has been rendered (see SoundPosition).
    using Position = SoundPosition;
    Position position() const;
    // The frames the device holds before they are heard: its buffer.
    void setOutputLatency(int frames);

    // What the engine holds, for benchmarks and tests: a song being prepared, commands not
    // yet applied.
    bool isPreparing() const;
    // How long the samples of a MIDI song's presets stay once no MIDI song plays (30 s; tests
    // shorten it), for every engine of the process.
    static void setSampleUnloadDelay(std::chrono::milliseconds delay);

private:
    using Command = EngineParts::Command;
    using Reply = EngineParts::Reply;
    using MidiSong = EngineParts::MidiSong;
    using Realtime = EngineParts::Realtime;
    using Control = EngineParts::Control;
    using Request = EngineParts::Request;

    void prepare(Request request, const std::atomic<bool>* cancel);
    void prepareMidi(Request request, const std::atomic<bool>* cancel);
    void prepareSampled(Request request, bool inlined);
    void handOff(Request request);
    void handOver(Command& play, quint64 generation);
    void runWorker();
    void runService();
    void send(const Command& command);
    bool parkSynth(const std::atomic<bool>* cancel);
    bool actAsRealtime(bool evenIfRendering);
    void applyCommands();
    void apply(const Command& command);
    void endSong(bool natural);
    void reply(const Reply& message);
    void flushReplies();
    void forgetSampled(SampledSong* song);
    void renderMidi(float* out, int frames);
    void dispatchMidi(MidiSong& song);
    void midiEvent(MidiSong& song, const MidiSequenceEvent& event);
    void noteOn(int channel, int key, int velocity);
    void releaseNotes(int channel);
    void resoundNotes();
    bool muted(int channel) const;
    void silenceSynth();
    void applyGain(float* out, int frames);
    void stopControl(bool dropWaiting);
    PlayResult startControl(std::unique_ptr<AudioTrack> track, const SongAdjust& adjust,
                            std::optional<Request>& request);
    void requestOutputLocked();
    void freeReplies();
    static qint64 steadyNs();

    std::atomic<Output> output_{Output::Starting};
    std::atomic<bool> paused_{false};
    std::atomic<int> volume_{100};
    std::atomic<int> sampleRate_{0};
    // The song position, written by the realtime side and read by any thread; generation says
    // which song it is of.
    std::atomic<int> positionKind_{0};
    std::atomic<qint64> midiTick_{0};
    std::atomic<qint64> songFrames_{0};
    std::atomic<qint64> renderedAtNs_{0};
    std::atomic<quint64> positionGeneration_{0};
    std::atomic<int> latencyFrames_{0};
    std::atomic<int> positionRate_{44100};
    std::atomic<int> tempoPercent_{100};
    // The song the control side started last (0: none) and the last one that ended by itself.
    std::atomic<quint64> playingGeneration_{0};
    std::atomic<quint64> endedGeneration_{0};
    // Held by whoever is the realtime side at the moment: render(), or a thread that applies
    // the commands because nothing renders.
    std::atomic<bool> realtimeBusy_{false};
    std::atomic<qint64> lastRenderNs_{0};
    std::atomic<quint64> parkedTicket_{0};

    std::unique_ptr<Control> control_;
    std::unique_ptr<Realtime> rt_;
};
