/*
 * Puts a Player behind the SoundBackend interface: commands pass straight to player_, while
 * isPlaying() and position() ask the engine itself. News travels the other way, from the player's
 * signals through the lambdas made in the constructor to the handlers stored by setEvents().
 */
#include "sound_engine/player_backend.h"

#include "sound_engine/audio_engine.h"

// Both this object and player_ keep a reference to the engine. The lambdas look into events_ when
// a signal arrives, so handlers may be set or replaced after construction, and one left empty is
// skipped.
PlayerBackend::PlayerBackend(AudioEngine& engine) : engine_(engine), player_(engine) {
    QObject::connect(&player_, &Player::started, &player_, [this](const QString& fileName) {
        if (events_.started)
            events_.started(fileName);
    });
    QObject::connect(&player_, &Player::error, &player_,
                     [this](const QString& fileName, const QString& reason) {
                         if (events_.error)
                             events_.error(fileName, reason);
                     });
    QObject::connect(&player_, &Player::pausedChanged, &player_, [this](bool paused) {
        if (events_.pausedChanged)
            events_.pausedChanged(paused);
    });
}

// Replaces the whole set: a handler missing from events is no longer called.
void PlayerBackend::setEvents(Events events) {
    events_ = std::move(events);
}

void PlayerBackend::play(const QString& path, const SongAdjust& adjust) {
    player_.play(path, adjust);
}

void PlayerBackend::stop() {
    player_.stop();
}

void PlayerBackend::expectPress() {
    player_.expectPress();
}

void PlayerBackend::setFileName(const QString& fileName) {
    player_.setFileName(fileName);
}

void PlayerBackend::setEnabled(bool enabled) {
    player_.setEnabled(enabled);
}

void PlayerBackend::setPaused(bool paused) {
    player_.setPaused(paused);
}

bool PlayerBackend::isPaused() const {
    return player_.isPaused();
}

void PlayerBackend::setAdjust(const SongAdjust& adjust) {
    player_.setAdjust(adjust);
}

SongAdjust PlayerBackend::adjust() const {
    return player_.adjust();
}

void PlayerBackend::setMelodyChannel(int channel) {
    player_.setMelodyChannel(channel);
}

void PlayerBackend::setVolume(int percent) {
    player_.setVolume(percent);
}

int PlayerBackend::volume() const {
    return player_.volume();
}

// A song whose file is still opening has not reached the engine, so it does not count here yet.
bool PlayerBackend::isPlaying() const {
    return engine_.isPlaying();
}

SoundPosition PlayerBackend::position() const {
    return engine_.position();
}

bool PlayerBackend::isMidiFile(const QString& path) const {
    return Player::isMidiFile(path);
}

// Each backend has a Player of its own, but all of them share engine_.
std::unique_ptr<SoundBackend> EngineModule::createBackend() {
    return std::make_unique<PlayerBackend>(engine_);
}
