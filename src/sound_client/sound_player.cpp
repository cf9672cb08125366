/*
 * Holds what the windows ask of the sound and passes it to the module's player once there is one.
 * play(), stop() and the two property setters store the file name and the enabled flag and end in
 * request(), which turns them into one play or one stop. Before attach(), volume, microphone, the
 * press and its pause are only stored, and attach() replays them; after unavailable() a press is
 * answered with error(). The module answers through the callbacks set in attach(), which become
 * this object's signals.
 */
#include "sound_client/sound_player.h"

#include "sound_client/module_interface.h"

#include <algorithm>

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

// Reset in the body, while the members that the event callbacks touch through this, such as
// paused_ and opening_, still exist.
SoundPlayer::~SoundPlayer() {
    modulePlayer_.reset();
    module_.reset();
}

void SoundPlayer::attach(std::unique_ptr<SoundModule> module) {
    // A second module is dropped with the parameter and changes nothing.
    if (modulePlayer_ || !module)
        return;
    module_ = std::move(module);
    modulePlayer_ = module_->createPlayer();
    // Set before any other call to the player, so that what it reports from within those calls is
    // heard.
    modulePlayer_->setEvents({
        [this](const QString& fileName) {
            // Cleared before the signal, so that a slot that calls setAdjust() has its change kept
            // in adjust_.
            opening_ = false;
            emit started(fileName);
        },
        [this](const QString& fileName, const QString& reason) {
            opening_ = false;
            emit error(fileName, reason);
        },
        [this](bool paused) { setPausedState(paused); },
        [this] { emit ended(); },
        [this](const std::vector<CaptureDevice>& devices) {
            emit captureDevicesChanged(QList<CaptureDevice>(devices.begin(), devices.end()));
        },
        [this](const QString& message) { emit microphoneNotice(message); },
        [this](const QString& path, const QString& reason) { emit recordingFailed(path, reason); },
    });
    modulePlayer_->setVolume(volume_);
    modulePlayer_->setMicrophone(microphone_);
    if (devicesAsked_) {
        devicesAsked_ = false;
        modulePlayer_->listCaptureDevices();
    }
    if (!pressed())
        return;
    opening_ = true;
    modulePlayer_->play(fileName_, adjust_);
    // Held while it waited: the song waits at its beginning, unless it failed at once.
    if (paused_) {
        if (opening_)
            modulePlayer_->setPaused(true);
        else
            setPausedState(false);
    }
}

void SoundPlayer::unavailable(const QString& reason) {
    // The first reason stays. An empty unavailable_ means the sound is still awaited, so reason
    // must not be empty, or later presses would go unanswered.
    if (modulePlayer_ || !unavailable_.isEmpty())
        return;
    unavailable_ = reason;
    setPausedState(false);
    if (devicesAsked_) {
        devicesAsked_ = false;
        emit captureDevicesChanged({});
    }
    if (pressed())
        emit error(fileName_, unavailable_);
}

void SoundPlayer::setPausedState(bool paused) {
    if (paused == paused_)
        return;
    // Stored before the signal, so that a slot reading isPaused() gets the new state.
    paused_ = paused;
    emit pausedChanged(paused);
}

void SoundPlayer::request(const SongAdjust& adjust) {
    if (!modulePlayer_) {
        // Kept for attach(), which plays with it; without a press the next one must not inherit an
        // earlier key or tempo.
        adjust_ = pressed() ? adjust : SongAdjust();
        return requestWhileWaiting();
    }
    if (!pressed()) {
        // The engine keeps the last song's key and tempo until the next press brings its own.
        opening_ = false;
        return modulePlayer_->stop();
    }
    adjust_ = adjust;
    // Before the call: a press that fails at once says so from within it.
    opening_ = true;
    modulePlayer_->play(fileName_, adjust);
}

void SoundPlayer::requestWhileWaiting() {
    setPausedState(false);
    if (pressed() && !unavailable_.isEmpty())
        emit error(fileName_, unavailable_);
}

void SoundPlayer::play(const QString& path, const SongAdjust& adjust) {
    fileName_ = path;
    enabled_ = true;
    request(adjust);
}

void SoundPlayer::stop() {
    fileName_.clear();
    // With both cleared, a new file name alone does not play: setFileName() then ends in another
    // stop, and only setEnabled(true) starts the file.
    enabled_ = false;
    request({});
}

void SoundPlayer::expectPress() {
    if (modulePlayer_)
        modulePlayer_->expectPress();
}

void SoundPlayer::setFileName(const QString& fileName) {
    fileName_ = fileName;
    // The name is not compared with the old one, so setting the same name again restarts the song.
    request({});
}

void SoundPlayer::setEnabled(bool enabled) {
    enabled_ = enabled;
    request({});
}

void SoundPlayer::setPaused(bool paused) {
    // Here paused_ is left alone; it follows when the module reports the change through its
    // callback.
    if (modulePlayer_)
        return modulePlayer_->setPaused(paused);
    // Waiting for the sound, a press is as good as a file being opened: it may be held.
    if (paused && (!pressed() || !unavailable_.isEmpty()))
        return;
    setPausedState(paused);
}

void SoundPlayer::setAdjust(const SongAdjust& adjust) {
    // Before the sound is there nothing plays that could change; a press brings its own.
    if (!modulePlayer_)
        return;
    modulePlayer_->setAdjust(adjust);
    // While the newest press opens, the change is the song before's: the press starts at its own.
    if (!opening_)
        adjust_ = adjust;
}

SongAdjust SoundPlayer::adjust() const {
    return adjust_;
}

void SoundPlayer::setMelodyChannel(int channel) {
    // Not stored for later, unlike volume and microphone: the channel belongs to a song, and none
    // plays yet.
    if (modulePlayer_)
        modulePlayer_->setMelodyChannel(channel);
}

void SoundPlayer::setVolume(Volume volume) {
    volume_ = volume;
    if (modulePlayer_)
        modulePlayer_->setVolume(volume_);
}

int SoundPlayer::volume() const {
    return volume_.percent();
}

bool SoundPlayer::isPlaying() const {
    return modulePlayer_ && modulePlayer_->isPlaying();
}

SoundPosition SoundPlayer::position() const {
    return modulePlayer_ ? modulePlayer_->position() : SoundPosition();
}

bool SoundPlayer::isMidiFile(const QString& path) const {
    return modulePlayer_ && modulePlayer_->isMidiFile(path);
}

void SoundPlayer::setMicrophone(const MicrophoneSettings& settings) {
    microphone_ = settings;
    if (modulePlayer_)
        modulePlayer_->setMicrophone(microphone_);
}

void SoundPlayer::listCaptureDevices() {
    // Asked now, answered at once with an empty list, or remembered. The memory is one flag, so
    // several early questions become one.
    if (modulePlayer_)
        modulePlayer_->listCaptureDevices();
    else if (!unavailable_.isEmpty())
        emit captureDevicesChanged({});
    else
        devicesAsked_ = true;
}

void SoundPlayer::startRecording(const QString& path) {
    if (modulePlayer_)
        modulePlayer_->startRecording(path);
}

void SoundPlayer::stopRecording() {
    if (modulePlayer_)
        modulePlayer_->stopRecording();
}

bool SoundPlayer::isRecording() const {
    return modulePlayer_ && modulePlayer_->isRecording();
}
