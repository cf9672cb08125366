#include "sound_client/sound_player.h"

#include "sound_client/module_interface.h"

#include <algorithm>

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() {
    backend_.reset();
    module_.reset();
}

void SoundPlayer::attach(std::unique_ptr<SoundModule> module) {
    if (backend_ || !module)
        return;
    module_ = std::move(module);
    backend_ = module_->createBackend();
    backend_->setEvents({
        [this](const QString& fileName) { emit started(fileName); },
        [this](const QString& fileName, const QString& reason) { emit error(fileName, reason); },
        [this](bool paused) { setPausedState(paused); },
    });
    backend_->setVolume(volume_);
    if (!enabled_) {
        backend_->setEnabled(false);
        backend_->setFileName(fileName_);
    } else if (!fileName_.isEmpty()) {
        backend_->play(fileName_, waitingAdjust_);
        // Held while it waited: the song waits at its beginning, unless it failed at once.
        if (paused_) {
            backend_->setPaused(true);
            if (!backend_->isPaused())
                setPausedState(false);
        }
    }
    waitingAdjust_ = {};
}

void SoundPlayer::unavailable(const QString& reason) {
    if (backend_ || !unavailable_.isEmpty())
        return;
    unavailable_ = reason;
    setPausedState(false);
    if (pressed())
        emit error(fileName_, unavailable_);
}

void SoundPlayer::setPausedState(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    emit pausedChanged(paused);
}

void SoundPlayer::requestWhileWaiting() {
    setPausedState(false);
    if (pressed() && !unavailable_.isEmpty())
        emit error(fileName_, unavailable_);
}

void SoundPlayer::play(const QString& path, const SongAdjust& adjust) {
    fileName_ = path;
    enabled_ = true;
    if (backend_)
        return backend_->play(path, adjust);
    waitingAdjust_ = adjust;
    requestWhileWaiting();
}

void SoundPlayer::stop() {
    fileName_.clear();
    enabled_ = false;
    if (backend_)
        return backend_->stop();
    requestWhileWaiting();
}

void SoundPlayer::expectPress() {
    if (backend_)
        backend_->expectPress();
}

void SoundPlayer::setFileName(const QString& fileName) {
    fileName_ = fileName;
    if (backend_)
        return backend_->setFileName(fileName);
    waitingAdjust_ = {};
    requestWhileWaiting();
}

void SoundPlayer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (backend_)
        return backend_->setEnabled(enabled);
    waitingAdjust_ = {};
    requestWhileWaiting();
}

void SoundPlayer::setPaused(bool paused) {
    if (backend_)
        return backend_->setPaused(paused);
    // Waiting for the sound, a press is as good as a file being opened: it may be held.
    if (paused && (!pressed() || !unavailable_.isEmpty()))
        return;
    setPausedState(paused);
}

void SoundPlayer::setAdjust(const SongAdjust& adjust) {
    // Before the sound is there nothing plays that could change; a press brings its own.
    if (backend_)
        backend_->setAdjust(adjust);
}

SongAdjust SoundPlayer::adjust() const {
    if (backend_)
        return backend_->adjust();
    return pressed() ? waitingAdjust_ : SongAdjust();
}

void SoundPlayer::setMelodyChannel(int channel) {
    if (backend_)
        backend_->setMelodyChannel(channel);
}

void SoundPlayer::setVolume(int percent) {
    volume_ = std::clamp(percent, 0, 100);
    if (backend_)
        backend_->setVolume(volume_);
}

int SoundPlayer::volume() const {
    return backend_ ? backend_->volume() : volume_;
}

bool SoundPlayer::isPlaying() const {
    return backend_ && backend_->isPlaying();
}

SoundPosition SoundPlayer::position() const {
    return backend_ ? backend_->position() : SoundPosition();
}

bool SoundPlayer::isMidiFile(const QString& path) const {
    return backend_ && backend_->isMidiFile(path);
}
