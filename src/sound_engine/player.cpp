#include "sound_engine/player.h"

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_track.h"

#include <QFile>
#include <QMetaObject>
#include <QThreadPool>

#include <mutex>

// What a worker thread may touch of the player: the player lives on the window thread and may
// be gone by the time a file is open, so results are posted to it only while it exists.
struct Player::Link {
    std::mutex mutex;
    Player* player = nullptr;

    template <typename F>
    void post(F&& call) {
        std::lock_guard lock(mutex);
        if (player)
            QMetaObject::invokeMethod(player, std::forward<F>(call), Qt::QueuedConnection);
    }
};

Player::Player(AudioEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine), link_(std::make_shared<Link>()) {
    link_->player = this;
    engine_.setErrorHandler([link = link_](const QString& path, const QString& reason) {
        link->post([link, path, reason] {
            Player* player = link->player;
            if (!player->engine_.isPlaying())
                player->endPause();  // the song that waited is gone, and with it the pause
            emit player->error(path, reason);
        });
    });
}

Player::~Player() {
    engine_.setErrorHandler(nullptr);
    std::lock_guard lock(link_->mutex);
    link_->player = nullptr;
}

void Player::play(const QString& path, const SongAdjust& adjust) {
    fileName_ = path;
    enabled_ = true;
    pressAdjust_ = adjust;
    update();
    pressAdjust_ = {};
}

void Player::stop() {
    fileName_.clear();
    enabled_ = false;
    update();
}

void Player::expectPress() {
    engine_.requestOutput();
}

void Player::setFileName(const QString& fileName) {
    fileName_ = fileName;
    update();
}

void Player::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void Player::setPaused(bool paused) {
    if (paused == paused_)
        return;
    if (paused && (!enabled_ || fileName_.isEmpty() || (!opening_ && !engine_.isPlaying())))
        return;  // nothing plays that could be held
    paused_ = paused;
    engine_.setPaused(paused);
    emit pausedChanged(paused);
}

void Player::endPause() {
    if (!paused_)
        return;
    paused_ = false;
    engine_.setPaused(false);
    emit pausedChanged(false);
}

void Player::update() {
    ++generation_;
    opening_ = false;
    engine_.stop();  // which ends the engine's pause too
    endPause();
    if (!enabled_ || fileName_.isEmpty())
        return;
    // The device opens while the file does.
    engine_.renewOutput();
    if (!engine_.requestOutput()) {
        emit error(fileName_, AudioEngine::noOutputReason());
        return;
    }
    const quint64 generation = generation_;
    const QString path = fileName_;
    const SongAdjust adjust = pressAdjust_;
    opening_ = true;
    openingAdjust_ = adjust;
    QThreadPool::globalInstance()->start([link = link_, generation, path, adjust] {
        QString reason;
        // Shared so that the posted call can be copied; the window thread moves the track out.
        auto track = std::make_shared<std::unique_ptr<AudioTrack>>(AudioTrack::open(path, &reason));
        link->post([link, generation, track, reason, adjust] {
            link->player->trackOpened(generation, std::move(*track), reason, adjust);
        });
    });
}

void Player::setAdjust(const SongAdjust& adjust) {
    engine_.setAdjust(adjust);
}

SongAdjust Player::adjust() const {
    return opening_ ? openingAdjust_ : engine_.adjust();
}

void Player::setMelodyChannel(int channel) {
    engine_.setMelodyChannel(channel);
}

void Player::setVolume(int percent) {
    engine_.setVolume(percent);
}

int Player::volume() const {
    return engine_.volume();
}

bool Player::isMidiFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && AudioTrack::isMidiHead(file.peek(12));
}

void Player::trackOpened(quint64 generation, std::unique_ptr<AudioTrack> track,
                         const QString& reason, const SongAdjust& adjust) {
    if (generation != generation_)
        return;  // a newer press or a reset came meanwhile
    opening_ = false;
    if (!track) {
        endPause();
        emit error(fileName_, reason);
        return;
    }
    // Paused while the file was opening, the engine holds the song at its beginning.
    if (engine_.play(std::move(track), adjust) == AudioEngine::PlayResult::NoSoundFont) {
        endPause();
        emit error(fileName_, engine_.soundFontProblem());
        return;
    }
    emit started(fileName_);
}
