/*
 * Plays the sound module's part without any sound: what a player is asked to do is noted in a
 * FakeSound, and answers go back through the callbacks stored there. Module and players hold only
 * a reference to that one FakeSound, so it must outlive them, and players made from it share its
 * state. A test reads the notes and triggers events by calling its methods.
 */
#include "support/fake_sound.h"

namespace {

class FakePlayer : public ModulePlayer {
public:
    explicit FakePlayer(FakeSound& sound) : sound_(sound) {}

    void setEvents(Events events) override { sound_.events = std::move(events); }
    void play(const QString& path, const SongAdjust&) override {
        sound_.played << path;
        sound_.song = path;
        sound_.playing = true;
        // With holdStarts set, the song already counts as playing, but started is not reported
        // until start() is called.
        if (!sound_.holdStarts)
            sound_.start();
    }
    void stop() override {
        ++sound_.stops;
        sound_.playing = false;
    }
    void expectPress() override {}
    void setPaused(bool paused) override {
        if (sound_.playing && sound_.events.pausedChanged)
            sound_.events.pausedChanged(paused);
    }
    void setAdjust(const SongAdjust&) override {}
    void setMelodyChannel(int) override {}
    void setVolume(Volume) override {}
    SoundPosition position() const override { return {}; }
    bool isPlaying() const override { return sound_.playing; }
    bool isMidiFile(const QString&) const override { return false; }

    void setMicrophone(const MicrophoneSettings& settings) override {
        sound_.microphones << settings;
    }
    void listCaptureDevices() override {
        ++sound_.deviceQuestions;
        if (sound_.events.captureDevices)
            sound_.events.captureDevices(sound_.devices);
    }
    void startRecording(const QString& path) override {
        sound_.recordings << path;
        sound_.recording = true;
        // The path must be in the list by now, since failRecording() reports the last one; it also
        // clears recording before the handler runs.
        if (!sound_.refuseRecording.isEmpty())
            sound_.failRecording(sound_.refuseRecording);
    }
    void stopRecording() override {
        ++sound_.recordingStops;
        sound_.recording = false;
    }
    bool isRecording() const override { return sound_.recording; }

private:
    FakeSound& sound_;
};

class FakeModule : public SoundModule {
public:
    explicit FakeModule(FakeSound& sound) : sound_(sound) {}
    void startInBackground() override {}
    std::unique_ptr<ModulePlayer> createPlayer() override {
        return std::make_unique<FakePlayer>(sound_);
    }

private:
    FakeSound& sound_;
};

}  // namespace

std::unique_ptr<SoundModule> FakeSound::module() {
    return std::make_unique<FakeModule>(*this);
}

void FakeSound::start() {
    // A stop() during a held start clears playing, so a later start() reports nothing.
    if (playing && events.started)
        events.started(song);
}

void FakeSound::endSong() {
    // Cleared before the event, so a handler that plays the next song at once keeps its playing
    // state.
    playing = false;
    if (events.ended)
        events.ended();
}

void FakeSound::changeDevices(const std::vector<CaptureDevice>& list) {
    devices = list;
    if (events.captureDevices)
        events.captureDevices(devices);
}

void FakeSound::notice(const QString& message) {
    if (events.microphoneNotice)
        events.microphoneNotice(message);
}

void FakeSound::failRecording(const QString& reason) {
    recording = false;
    if (events.recordingFailed && !recordings.isEmpty())
        events.recordingFailed(recordings.last(), reason);
}
