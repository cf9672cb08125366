#pragma once

// The sound engine: renders the track that plays into stereo float samples, on demand.
// The audio device's callback calls render(); tests and benchmarks call it directly, with no
// device at all. MIDI goes through one FluidSynth synthesizer whose soundfont is loaded once,
// with a fresh MIDI player for every track, so each press starts at the beginning. Sound files
// are resampled to the output rate with SDL's audio stream.
//
// Thread safety: every public function may be called from any thread. Rendering and changes of
// the track hold one mutex, which FluidSynth needs: a MIDI player may not be made or deleted
// while the synthesizer renders.

#include "sound_client/song_adjust.h"
#include "sound_client/sound_position.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioTrack;
class SoundOutput;
class StretchedSource;
struct _fluid_hashtable_t;
struct _fluid_midi_event_t;
struct _fluid_synth_t;
struct _fluid_player_t;
struct _SDL_AudioStream;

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

    // Called, on the thread that calls loadSoundFont() or setOutputState(), when a waiting track cannot
    // play after all: no soundfont could be loaded, or no sound output found.
    void setErrorHandler(std::function<void(const QString& path, const QString& reason)> handler);
    // Why MIDI cannot play, for the user: each soundfont tried and what was wrong with it.
    QString soundFontProblem() const;
    static QString noSoundFontReason();
    static QString noOutputReason();

    // Plays the track from its beginning, replacing and silencing whatever played, at the key
    // and tempo of adjust (brought within its bounds). While the engine is paused the track
    // waits at its beginning.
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
    // without a break. A new key first releases the notes that sound, so none hangs; MIDI
    // keeps its percussion channel as it is.
    void setAdjust(const SongAdjust& adjust);
    SongAdjust adjust() const;
    // The MIDI channel (0..15) that carries the melody, which adjust().melody() silences; -1
    // when none is known. Each play() forgets it.
    void setMelodyChannel(int channel);
    int melodyChannel() const;
    // The level of every song, 0..100 per cent of the rendered amplitude; a change glides over
    // a few milliseconds so that it does not click.
    void setVolume(int percent);
    int volume() const { return volume_.load(); }

    // Fills frames stereo frames (interleaved left, right) at sampleRate().
    void render(float* out, int frames);

    // Where the song stands in what has been rendered (see SoundPosition).
    using Position = SoundPosition;
    Position position() const;
    // The frames the device holds before they are heard: its buffer.
    void setOutputLatency(int frames);

private:
    static int midiEvent(void* engine, _fluid_midi_event_t* event);
    int midiEventLocked(_fluid_midi_event_t* event);
    void releaseNotesLocked(int channel);
    bool mutedLocked(int channel) const;
    void applyGain(float* out, int frames);
    void stopLocked();
    void requestOutputLocked();
    void silenceSynthLocked();
    PlayResult startLocked(std::unique_ptr<AudioTrack> track);
    void renderSampled(float* out, int frames);
    int pullSource(float* out, int frames);
    void setStretchLocked();
    void startPosition(Position::Kind kind);
    static qint64 steadyNs();

    mutable std::mutex mutex_;
    std::atomic<Output> output_{Output::Starting};
    std::atomic<bool> paused_{false};
    // The song position, written by render() and read by any thread.
    std::atomic<int> positionKind_{0};
    std::atomic<qint64> midiTick_{0};
    std::atomic<qint64> songFrames_{0};
    std::atomic<qint64> renderedAtNs_{0};
    std::atomic<int> latencyFrames_{0};
    std::atomic<int> positionRate_{44100};
    std::atomic<int> tempoPercent_{100};
    std::atomic<int> volume_{100};
    float gain_ = 1.0f;  // the level the last render ended at, under the mutex
    int sampleRate_ = 0;
    bool soundFontTried_ = false;
    QString soundFontProblem_;
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    _fluid_player_t* midiPlayer_ = nullptr;
    std::unique_ptr<AudioTrack> track_;    // the sound file that plays, or the MIDI file
    std::unique_ptr<AudioTrack> waiting_;  // a track that waits for loadSoundFont()
    _SDL_AudioStream* resampler_ = nullptr;
    bool sampledInputDone_ = false;
    std::vector<float> readBuffer_;
    // A sound file away from its original key or tempo plays through the stretch, which then
    // alone reads the resampler (on a thread of its own with a device). Frames it had read but
    // not played when the song came back to the original wait in replay_, to be played first.
    std::unique_ptr<StretchedSource> stretch_;
    std::vector<float> replay_;
    size_t replayAt_ = 0;        // in floats
    qint64 songFramesBase_ = 0;  // the song frames played before the stretch came in
    std::function<void(const QString&, const QString&)> errorHandler_;
    SoundOutput* soundOutput_ = nullptr;
    std::function<void()> endHandler_;
    SongAdjust adjust_;
    int melodyChannel_ = -1;
    // The key each sounding MIDI note was started at, by channel and the file's key (-1: not
    // sounding), so that its note-off finds it whatever the key is now.
    std::array<std::array<qint8, 128>, 16> sounding_;
};
