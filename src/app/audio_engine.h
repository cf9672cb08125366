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

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioTrack;
struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;
struct _SDL_AudioStream;

class AudioEngine {
public:
    // Where rendered samples go: Starting while the device is being opened; Device, a real
    // sound output; Offline, whoever calls render() (tests, benchmarks); None, no sound output
    // could be found.
    enum class Output { Starting, Device, Offline, None };
    enum class PlayResult { Started, Waiting, NoSoundFont };

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    Output output() const { return output_.load(); }
    // Output None drops a track that waits, reporting it through the error handler.
    void setOutput(Output output);

    // Sets the output rate, then loads the soundfont. Blocking (up to a few hundred ms for a
    // large soundfont): call it off the window thread. A track that waits starts as soon as
    // what it needs is ready. An empty or unloadable soundfont leaves MIDI unavailable.
    void prepare(int sampleRate, const QString& soundFontPath);
    int sampleRate() const;

    // Called, on the thread that calls prepare() or setOutput(), when a waiting track cannot
    // play after all: no soundfont could be loaded, or no sound output found.
    void setErrorHandler(std::function<void(const QString& path, const QString& reason)> handler);
    static QString noSoundFontReason();
    static QString noOutputReason();

    // Plays the track from its beginning, replacing and silencing whatever played.
    PlayResult play(std::unique_ptr<AudioTrack> track);
    // Silences the engine at once: no note rings on.
    void stop();
    // True while a track plays or waits to play.
    bool isPlaying() const;

    // Fills frames stereo frames (interleaved left, right) at sampleRate().
    void render(float* out, int frames);

private:
    void stopLocked();
    void silenceSynthLocked();
    PlayResult startLocked(std::unique_ptr<AudioTrack> track);
    void renderSampled(float* out, int frames);

    mutable std::mutex mutex_;
    std::atomic<Output> output_{Output::Starting};
    int sampleRate_ = 0;
    bool soundFontTried_ = false;
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    _fluid_player_t* midiPlayer_ = nullptr;
    std::unique_ptr<AudioTrack> track_;    // the sound file that plays, or the MIDI file
    std::unique_ptr<AudioTrack> waiting_;  // a track that waits for prepare()
    _SDL_AudioStream* resampler_ = nullptr;
    bool sampledInputDone_ = false;
    std::vector<float> readBuffer_;
    std::function<void(const QString&, const QString&)> errorHandler_;
};
