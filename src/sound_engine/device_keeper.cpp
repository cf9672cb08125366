/*
 * Keeps the output device on one keeper thread: other threads set flags under mutex_ and wake it,
 * and run() opens, pauses, replaces or closes the device. request() starts that thread and returns
 * at once, while renew() and open() wait on tried_ for its answer. run() takes the flags, then
 * lets go of mutex_ before it calls a driver or an event. Here device_ and retired_ are used by
 * the keeper thread alone and so need no lock.
 */
#include "sound_engine/device_keeper.h"

#include "sound_engine/output_drivers.h"

#include <utility>

DeviceKeeper::DeviceKeeper(Events events, Drivers drivers, int bufferFrames)
    : events_(std::move(events)), drivers_(std::move(drivers)), wantedFrames_(bufferFrames) {}

// quit_ is set under mutex_ so that the keeper cannot miss it between testing its flags and
// falling asleep. run() closes the device before it ends, so the join also outlasts the callbacks
// that hold this object.
DeviceKeeper::~DeviceKeeper() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    tried_.notify_all();
    if (keeper_.joinable())
        keeper_.join();
}

void DeviceKeeper::request() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
        if (!keeper_.joinable())
            keeper_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

// Returns once the old stream is silenced and set aside, with state_ Closed; the next stream opens
// only on a later request().
void DeviceKeeper::renew() {
    std::unique_lock lock(mutex_);
    if (state_.load() != State::Playing || !renewsPerPress_ || !keeper_.joinable())
        return;
    renewing_ = true;
    wake_.notify_one();
    tried_.wait(lock, [this] { return !renewing_ || quit_; });
}

bool DeviceKeeper::open(QString* error, int bufferFrames) {
    if (bufferFrames > 0)
        wantedFrames_.store(bufferFrames);
    std::unique_lock lock(mutex_);
    // Read before request(), or an attempt that finished quickly would go unnoticed: with 3
    // counted here, the wait ends at 4.
    const quint64 before = attempts_;
    lock.unlock();
    request();
    lock.lock();
    // A playing device is no attempt: it is there already.
    tried_.wait(lock, [&] { return attempts_ > before || (isOpen() && !requested_) || quit_; });
    if (!isOpen() && error)
        *error = error_;
    return isOpen();
}

QString DeviceKeeper::driver() const {
    std::lock_guard lock(mutex_);
    return driver_;
}

void DeviceKeeper::run() {
    Clock::time_point soundedAt = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto woken = [this] { return requested_ || renewing_ || lostTold_ || quit_; };
        // Closed or inactive, the thread sleeps until a song asks or the driver tells of a
        // loss: no wake-up at all while idle.
        if (state_.load() == State::Playing)
            wake_.wait_for(lock, checkEvery, woken);
        else
            wake_.wait(lock, woken);
        if (quit_)
            break;
        if (renewing_) {
            // The old stream is silenced now and closed once the new one plays: closing a
            // stream takes far longer than opening another beside it.
            lock.unlock();
            if (device_ && state_.load() == State::Playing) {
                device_->setActive(false);
                closeRetired();
                retired_ = std::move(device_);
                state_.store(State::Closed);
            }
            lock.lock();
            renewing_ = false;
            tried_.notify_all();
        }
        // Taken before the work starts, so a request that comes during it sets the flag again and
        // is served on the next turn.
        const bool asked = std::exchange(requested_, false);
        lostTold_ = false;
        lock.unlock();
        const Clock::time_point now = Clock::now();
        const bool lost = device_ && device_->isLost();
        if (asked) {
            // A new request restarts the idle countdown, even if nothing sounds yet.
            soundedAt = now;
            // The song before has been stopped by the press; a lost device is merely replaced.
            if (lost || (state_.load() == State::Playing && stalled()))
                closeDevice();
            if (state_.load() == State::Inactive) {
                // The last stamp dates from before the pause, which stalled() would otherwise take
                // for a stall.
                stamp();
                if (device_->setActive(true)) {
                    state_.store(State::Playing);
                    if (events_.opened)
                        events_.opened(device_->latency());
                    lock.lock();
                    // Waking a kept device counts as an attempt, since open() may be waiting for
                    // the count to rise.
                    ++attempts_;
                    error_.clear();
                    lock.unlock();
                } else {
                    closeDevice();  // and opened anew below
                }
            }
            if (state_.load() == State::Closed)
                openDevice();
            tried_.notify_all();
            closeRetired();
        } else if (state_.load() == State::Playing) {
            if (lost || stalled()) {
                closeDevice();
                if (events_.lost)
                    events_.lost();
            } else if (events_.sounding && events_.sounding()) {
                soundedAt = now;
            } else if (now - soundedAt >= idleClose) {
                if (keepWhileIdle_ && device_->setActive(false))
                    state_.store(State::Inactive);
                else
                    closeDevice();
            }
        } else if (state_.load() == State::Inactive && lost) {
            // Nothing sounds on an inactive device: the next song opens another.
            closeDevice();
        }
        lock.lock();
    }
    // The lost handler locks mutex_, so a driver that waits for it while closing would deadlock if
    // the lock were held here.
    lock.unlock();
    closeDevice();
}

// Tries the drivers in order and keeps the first that opens. Called without mutex_, which it takes
// only to publish results.
void DeviceKeeper::openDevice() {
    QString error;
    std::unique_ptr<OutputDriver> opened;
    const auto render = [this](float* out, int count) {
        stamp();
        events_.render(out, count);
    };
    // A driver that learns of a loss by itself wakes the keeper at once, even while idle.
    const auto lost = [this] {
        {
            std::lock_guard lock(mutex_);
            lostTold_ = true;
        }
        wake_.notify_one();
    };
    for (auto& driver : drivers_()) {
        const int frames = OutputDrivers::bufferFrames(driver->name(), wantedFrames_.load());
        // Stamped before the device's first call.
        stamp();
        if (driver->open(rate, frames, render, lost, &error)) {
            opened = std::move(driver);
            break;
        }
    }
    QString name;
    if (opened) {
        name = opened->name();
        const OutputDrivers::Rules rules = OutputDrivers::rules(name);
        watchStall_ = rules.watchStall;
        keepWhileIdle_ = rules.keptWhileIdle;
        bufferFrames_.store(opened->latency());
        device_ = std::move(opened);
        state_.store(State::Playing);
        opens_.fetch_add(1);
        {
            // renew() reads this flag on other threads; the two rules stored above are read by the
            // keeper alone.
            std::lock_guard lock(mutex_);
            renewsPerPress_ = rules.renewsPerPress;
        }
        if (events_.opened)
            events_.opened(device_->latency());
    } else if (events_.failed) {
        events_.failed();
    }
    {
        std::lock_guard lock(mutex_);
        // Failures count too, or open() would wait on. driver_ then keeps the name of the last
        // driver that opened.
        ++attempts_;
        error_ = error;
        if (!name.isEmpty())
            driver_ = name;
    }
    tried_.notify_all();
}

void DeviceKeeper::closeRetired() {
    retired_.reset();
}

void DeviceKeeper::closeDevice() {
    closeRetired();
    state_.store(State::Closed);
    device_.reset();
}

// Measures the time since the last stamp, which each render call renews. Without watchStall_, only
// isLost() reveals a dead device.
bool DeviceKeeper::stalled() const {
    if (!watchStall_)
        return false;
    const Clock::time_point calledAt{Clock::duration(calledAt_.load())};
    return Clock::now() - calledAt > stallLimit;
}
