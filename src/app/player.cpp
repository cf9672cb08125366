#include "app/player.h"

#include "app/audio_engine.h"
#include "app/audio_track.h"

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
        link->post([link, path, reason] { emit link->player->error(path, reason); });
    });
}

Player::~Player() {
    engine_.setErrorHandler(nullptr);
    std::lock_guard lock(link_->mutex);
    link_->player = nullptr;
}

void Player::setFileName(const QString& fileName) {
    fileName_ = fileName;
    update();
}

void Player::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void Player::update() {
    ++generation_;
    engine_.stop();
    if (!enabled_ || fileName_.isEmpty())
        return;
    if (engine_.output() == AudioEngine::Output::None) {
        emit error(fileName_, AudioEngine::noOutputReason());
        return;
    }
    const quint64 generation = generation_;
    const QString path = fileName_;
    QThreadPool::globalInstance()->start([link = link_, generation, path] {
        QString reason;
        // Shared so that the posted call can be copied; the window thread moves the track out.
        auto track = std::make_shared<std::unique_ptr<AudioTrack>>(AudioTrack::open(path, &reason));
        link->post([link, generation, track, reason] {
            link->player->trackOpened(generation, std::move(*track), reason);
        });
    });
}

void Player::trackOpened(quint64 generation, std::unique_ptr<AudioTrack> track,
                         const QString& reason) {
    if (generation != generation_)
        return;  // a newer press or a reset came meanwhile
    if (!track) {
        emit error(fileName_, reason);
        return;
    }
    if (engine_.play(std::move(track)) == AudioEngine::PlayResult::NoSoundFont) {
        emit error(fileName_, AudioEngine::noSoundFontReason());
        return;
    }
    emit started(fileName_);
}
