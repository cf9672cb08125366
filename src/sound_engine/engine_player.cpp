#include "sound_engine/engine_player.h"

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_track.h"
#include "sound_engine/voice_stage.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <mutex>

// What other threads may touch of the player: the engine's handlers and the file opener run
// off the window thread, and the player may be gone by the time they are done, so they post to
// it only while it exists.
struct EnginePlayer::Link {
    std::mutex mutex;
    EnginePlayer* player = nullptr;
    // The request whose song the engine was handed last (0: none since the last request), so
    // that what the engine tells of a song (its end, why it cannot play) is known for the
    // request it belongs to.
    std::atomic<quint64> handedOver{0};

    template <typename F>
    void post(F&& call) {
        std::lock_guard lock(mutex);
        if (player)
            QMetaObject::invokeMethod(&player->receiver_, std::forward<F>(call),
                                      Qt::QueuedConnection);
    }
};

EnginePlayer::EnginePlayer(AudioEngine& engine, VoiceStage* voice)
    : engine_(engine), voice_(voice), link_(std::make_shared<Link>()) {
    link_->player = this;
    if (voice_) {
        voice_->setEvents({[link = link_](const QString& message) {
                               link->post([link, message] {
                                   if (link->player->events_.microphoneNotice)
                                       link->player->events_.microphoneNotice(message);
                               });
                           },
                           [link = link_](const QString& path, const QString& reason) {
                               link->post([link, path, reason] {
                                   if (link->player->events_.recordingFailed)
                                       link->player->events_.recordingFailed(path, reason);
                               });
                           }});
    }
    engine_.setErrorHandler([link = link_](const QString& path, const QString& reason) {
        link->post([link, generation = link->handedOver.load(), path, reason] {
            EnginePlayer* player = link->player;
            if (generation == 0 || generation != player->generation_)
                return;  // about a song that a newer request has replaced already
            if (!player->engine_.isPlaying())
                player->endPause();  // the song that waited is gone, and with it the pause
            if (player->events_.error)
                player->events_.error(path, reason);
        });
    });
    engine_.setEndHandler([link = link_] {
        link->post(
            [link, generation = link->handedOver.load()] { link->player->songEnded(generation); });
    });
}

EnginePlayer::~EnginePlayer() {
    if (voice_)
        voice_->setEvents({});
    engine_.setErrorHandler(nullptr);
    engine_.setEndHandler(nullptr);
    std::lock_guard lock(link_->mutex);
    link_->player = nullptr;
}

void EnginePlayer::setEvents(Events events) {
    events_ = std::move(events);
}

void EnginePlayer::forget() {
    ++generation_;
    link_->handedOver.store(0);
    opening_ = false;
    engine_.stop();  // which ends the engine's pause too
    endPause();
}

void EnginePlayer::play(const QString& path, const SongAdjust& adjust) {
    forget();
    fileName_ = path;
    // The device opens while the file does.
    engine_.renewOutput();
    if (!engine_.requestOutput())
        return fail(AudioEngine::noOutputReason());
    const quint64 generation = generation_;
    opening_ = true;
    QThreadPool::globalInstance()->start([link = link_, generation, path, adjust] {
        QString reason;
        // Shared so that the posted call can be copied; the window thread moves the track out.
        auto track = std::make_shared<std::unique_ptr<AudioTrack>>(AudioTrack::open(path, &reason));
        link->post([link, generation, track, reason, adjust] {
            link->player->trackOpened(generation, std::move(*track), reason, adjust);
        });
    });
}

void EnginePlayer::stop() {
    forget();
    fileName_.clear();
}

void EnginePlayer::expectPress() {
    engine_.requestOutput();
}

void EnginePlayer::setPaused(bool paused) {
    if (paused == paused_)
        return;
    if (paused && (fileName_.isEmpty() || (!opening_ && !engine_.isPlaying())))
        return;  // nothing plays that could be held
    paused_ = paused;
    engine_.setPaused(paused);
    if (events_.pausedChanged)
        events_.pausedChanged(paused);
}

void EnginePlayer::endPause() {
    if (!paused_)
        return;
    paused_ = false;
    engine_.setPaused(false);
    if (events_.pausedChanged)
        events_.pausedChanged(false);
}

void EnginePlayer::fail(const QString& reason) {
    endPause();
    if (events_.error)
        events_.error(fileName_, reason);
}

void EnginePlayer::setAdjust(const SongAdjust& adjust) {
    engine_.setAdjust(adjust);
}

void EnginePlayer::setMelodyChannel(int channel) {
    engine_.setMelodyChannel(channel);
}

void EnginePlayer::setVolume(Volume volume) {
    engine_.setVolume(volume);
}

SoundPosition EnginePlayer::position() const {
    return engine_.position();
}

bool EnginePlayer::isPlaying() const {
    return engine_.isPlaying();
}

bool EnginePlayer::isMidiFile(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && AudioTrack::isMidiHead(file.peek(12));
}

void EnginePlayer::trackOpened(quint64 generation, std::unique_ptr<AudioTrack> track,
                               const QString& reason, const SongAdjust& adjust) {
    if (generation != generation_)
        return;  // a newer request came meanwhile
    opening_ = false;
    if (!track)
        return fail(reason);
    // Before the engine has it: a short song may end before play() returns.
    link_->handedOver.store(generation);
    // Paused while the file was opening, the engine holds the song at its beginning.
    if (engine_.play(std::move(track), adjust) == AudioEngine::PlayResult::NoSoundFont) {
        link_->handedOver.store(0);
        return fail(engine_.soundFontProblem());
    }
    if (events_.started)
        events_.started(fileName_);
}

void EnginePlayer::songEnded(quint64 generation) {
    // The engine tells the end of the song it played, which a press may have replaced since,
    // and a replaced song's end may be told after the next song was handed over: only the
    // newest request's song, no longer playing, has ended.
    if (generation == 0 || generation != generation_ || engine_.isPlaying())
        return;
    link_->handedOver.store(0);  // told once
    if (events_.ended)
        events_.ended();
}

void EnginePlayer::setMicrophone(const MicrophoneSettings& settings) {
    if (voice_)
        voice_->setMicrophone(settings);
}

void EnginePlayer::listCaptureDevices() {
    if (!voice_) {
        if (events_.captureDevices)
            events_.captureDevices({});
        return;
    }
    voice_->listDevices([link = link_](const std::vector<CaptureDevice>& devices) {
        link->post([link, devices] {
            if (link->player->events_.captureDevices)
                link->player->events_.captureDevices(devices);
        });
    });
}

void EnginePlayer::startRecording(const QString& path) {
    QString reason;
    if (!voice_)
        reason = QCoreApplication::translate("EnginePlayer",
                                             "Запись недоступна: нет звукового устройства");
    else if (voice_->startRecording(path, &reason))
        return;
    if (events_.recordingFailed)
        events_.recordingFailed(path, reason);
}

void EnginePlayer::stopRecording() {
    if (voice_)
        voice_->stopRecording();
}

bool EnginePlayer::isRecording() const {
    return voice_ && voice_->isRecording();
}
