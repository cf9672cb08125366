#pragma once

// The sound device's life, apart from the drivers (output_driver.h) and from the engine: the
// device is open only while songs sound. A song about to sound asks for it (request()), and
// once nothing has sounded for idleClose it is closed, or, where the driver table says so,
// made inactive and kept (the program's own PipeWire stream: a new one costs the session
// manager's linking). Either way an idle program wakes nobody, and a closed device is opened
// anew by the next song, on whatever sound server runs by then. A device lost while it plays is
// closed and told (the song that played is to stop); one lost while inactive is closed
// quietly, and the next song opens another. Where the driver wants it, every press gets a
// fresh stream (renew()).
//
// The keeper knows no engine: it is given what to call. The device is opened and closed on a
// thread of the keeper's own, which sleeps while the device is closed or inactive and looks at
// it every checkEvery while it plays.

#include "sound_engine/output_driver.h"
#include "sound_engine/sound_output.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DeviceKeeper : public SoundOutput {
public:
    // The engine renders at this rate for the whole run (its soundfont is loaded at it); SDL
    // converts where a device wants another.
    static constexpr int rate = 48000;
    static constexpr std::chrono::milliseconds idleClose{1500};
    static constexpr std::chrono::milliseconds checkEvery{100};
    // A playing device of a driver that watches for stalls is lost once its callback has not
    // been called for this long.
    static constexpr std::chrono::milliseconds stallLimit{1000};

    // What the keeper calls. render on the device's realtime thread; the others on the
    // keeper's thread, never under a lock of the keeper's.
    struct Events {
        OutputDriver::Render render;
        // A device plays (opened, or active again), holding latencyFrames before they are heard.
        std::function<void(int latencyFrames)> opened;
        // None could be opened for the song that asked.
        std::function<void()> failed;
        // The device playing was lost, and is closed: the song that played cannot be heard.
        std::function<void()> lost;
        // Whether something sounds now (playing, not paused): the device stays while it does.
        std::function<bool()> sounding;
    };
    // The drivers to try for each opening, first to last, made afresh each time.
    using Drivers = std::function<std::vector<std::unique_ptr<OutputDriver>>()>;

    // bufferFrames 0: what the driver table asks of each driver.
    DeviceKeeper(Events events, Drivers drivers, int bufferFrames = 0);
    ~DeviceKeeper() override;
    DeviceKeeper(const DeviceKeeper&) = delete;
    DeviceKeeper& operator=(const DeviceKeeper&) = delete;

    // Makes the device play, opening it unless it is open, without waiting for it; when none
    // opens, failed is told.
    void request() override;
    // A press: a stream of a driver that renews per press is silenced, and this returns once it
    // is; the next request() opens a fresh one (and then closes the old).
    void renew() override;
    // request(), waiting for the outcome: false, with the last driver's reason in *error, when
    // no device opened. bufferFrames, when given, is wanted of the devices opened from now on.
    bool open(QString* error, int bufferFrames = 0);

    // A device is open and plays.
    bool isOpen() const { return state_.load() == State::Playing; }
    // A device is kept, linked but inactive, for the next song.
    bool isStandingBy() const { return state_.load() == State::Inactive; }
    int sampleRate() const { return rate; }
    // The frames of the device's buffer, open now or last.
    int bufferFrames() const { return bufferFrames_.load(); }
    // The driver of the device open now or last (OutputDriver::name()); empty before the first.
    QString driver() const;
    // How many devices have been opened so far (an inactive one made active again is none).
    int opens() const { return opens_.load(); }

private:
    enum class State { Closed, Playing, Inactive };
    using Clock = std::chrono::steady_clock;
    void run();
    void openDevice();
    void closeDevice();
    void closeRetired();
    bool stalled() const;
    void stamp() { calledAt_.store(Clock::now().time_since_epoch().count()); }

    Events events_;
    Drivers drivers_;
    std::atomic<int> wantedFrames_;
    std::atomic<int> bufferFrames_{0};
    std::atomic<int> opens_{0};
    std::atomic<State> state_{State::Closed};
    // The keeper thread's own.
    std::unique_ptr<OutputDriver> device_;
    std::unique_ptr<OutputDriver> retired_;  // replaced by a fresh one, silent, not yet closed
    bool watchStall_ = false;
    bool keepWhileIdle_ = false;
    bool renewsPerPress_ = false;
    std::atomic<Clock::rep> calledAt_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable tried_;
    bool requested_ = false;
    bool renewing_ = false;
    bool lostTold_ = false;  // by the driver, from its thread
    quint64 attempts_ = 0;   // of making a device play
    QString error_;          // why the last attempt failed
    bool quit_ = false;
    QString driver_;
    std::thread keeper_;  // started by the first request
};
