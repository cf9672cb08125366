/*
 * Brings the microphone's sound into the output. The capture callback writes mono frames into a
 * ring; the output side calls mix(), which reads them, runs them through the voice chain into the
 * stereo buffer and hands that buffer to the recorder. A thread of its own opens, watches and
 * reopens the capture device, answers requests for the device list and sends the notices. The
 * setters only change state under mutex_ or in atomics and wake that thread. Event handlers are
 * copied under mutex_ and called after it is released.
 */
#include "sound_engine/voice_stage.h"

#include "sound_engine/capture_drivers.h"
#include "sound_engine/output_drivers.h"
#include "sound_engine/pipewire_output.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace {

// Room for 340 ms of voice at 48 kHz: far more than a cycle, so that a late output cycle
// loses nothing; what stands in the ring beyond two buffers is dropped, as it would only be
// heard late.
constexpr std::size_t ringRoom = 16384;
// While a microphone is open, its loss or a howl cut is noticed at the next look, so up to about
// this much later.
constexpr std::chrono::milliseconds lookEvery{250};
// Also the least time between two searches for the chosen microphone while another stands in:
// about every fourth look.
constexpr std::chrono::milliseconds retryEvery{1000};

// The output driver the next device would open under, for a list of microphones asked before
// any output opened: the first of the driver table's order, an SDL entry by its SDL driver.
QString expectedOutputDriver() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList order = OutputDrivers::order(environment, &OutputDrivers::isSocket);
    // value(0) gives an empty string when the order is empty, where first() would not be allowed.
    const QString first = order.value(0);
    if (first.startsWith(QLatin1String("sdl/")))
        return first.mid(4);
    // SDL is left to choose here, and its variable may hold a list: "pipewire,alsa" gives
    // "pipewire".
    if (first == QLatin1String(OutputDrivers::sdlOwnOrder)) {
        const QString chosen = environment.value(QStringLiteral("SDL_AUDIODRIVER"));
        return chosen.isEmpty() ? QStringLiteral("pulseaudio") : chosen.section(u',', 0, 0);
    }
    return first;
}

}  // namespace

VoiceStage::VoiceStage(int rate, Output output)
    : rate_(rate), output_(std::move(output)), ring_(ringRoom), scratch_(ringRoom) {
    chain_.prepare(rate);
    recorder_.setFailureHandler([this](const QString& path, const QString& reason) {
        std::function<void(const QString&, const QString&)> handler;
        {
            std::lock_guard lock(mutex_);
            handler = events_.recordingFailed;
        }
        if (handler)
            handler(path, reason);
    });
    // Started last, because run() uses the members set up above at once.
    thread_ = std::thread([this] { run(); });
}

VoiceStage::~VoiceStage() {
    shutDown();
    recorder_.stop();
}

// Can be called again: after the first join the thread is no longer joinable. Not to be called
// from an event handler that run() calls, as the thread would then join itself.
void VoiceStage::shutDown() {
    {
        // Set under the mutex, so the change cannot fall between the thread's check of its
        // condition and its sleep and be missed.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void VoiceStage::setEvents(Events events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
}

void VoiceStage::setMicrophone(const MicrophoneSettings& settings) {
    chain_.setGain(settings.gain.factor());
    chain_.setEcho(settings.echo);
    // exchange() tells switching on from a mere change of gain, echo or device while on; only the
    // former resets the chain and asks for an output.
    const bool wasOn = hearSelf_.exchange(settings.hearSelf);
    if (settings.hearSelf && !wasOn) {
        resetChain_.store(true);
        if (output_.request)
            output_.request();
    }
    {
        std::lock_guard lock(mutex_);
        // Another choice of microphone earns its own notice if that one is missing too.
        if (settings.device != settings_.device)
            fellBackTold_ = false;
        settings_ = settings;
        changed_ = true;
    }
    wake_.notify_all();
}

// Wakes the thread to compare the output's driver with the one the capture was opened under; if
// they differ, it closes the capture and opens it anew.
void VoiceStage::outputOpened() {
    {
        std::lock_guard lock(mutex_);
        changed_ = true;
    }
    wake_.notify_all();
}

// The answer is called on the stage's thread, not the caller's. Requests still queued when the
// thread quits are not answered.
void VoiceStage::listDevices(Devices answer) {
    {
        std::lock_guard lock(mutex_);
        listRequests_.push_back(std::move(answer));
    }
    wake_.notify_all();
}

bool VoiceStage::startRecording(const QString& path, QString* error) {
    return recorder_.start(path, rate_, error);
}

void VoiceStage::stopRecording() {
    recorder_.stop();
}

void VoiceStage::captured(const float* mono, int frames) {
    capturing_.store(true, std::memory_order_relaxed);
    const std::size_t written = ring_.write(mono, std::size_t(frames));
    if (written < std::size_t(frames))
        dropped_.fetch_add(frames - written, std::memory_order_relaxed);
}

void VoiceStage::mix(float* out, int frames) {
    if (!hearSelf_.load(std::memory_order_relaxed)) {
        // Nobody hears it: what was captured goes, so that the voice starts fresh when it is on.
        ring_.skip(ring_.size());
    } else {
        // Done here rather than in setMicrophone(), so that the reset never runs in the middle of
        // process(). Clearing capturing_ keeps the wait for the first captured frames from
        // counting as shortfalls.
        if (resetChain_.exchange(false, std::memory_order_relaxed)) {
            chain_.reset();
            capturing_.store(false, std::memory_order_relaxed);
        }
        // Behind by more than two buffers (the output stalled, or the devices' clocks drift
        // apart): the oldest goes rather than be heard late.
        const std::size_t backlog = std::size_t(std::max(2 * frames, 256));
        const std::size_t standing = ring_.size();
        // With 480 frames asked and 1500 standing, the backlog is 960: the oldest 540 go, 480 are
        // read now and 480 stay as a reserve. Below 128 frames the floor of 256 holds.
        if (standing > backlog) {
            ring_.skip(standing - backlog);
            dropped_.fetch_add(standing - backlog, std::memory_order_relaxed);
        }
        // In blocks of at most the scratch buffer's size, so a large request needs no allocation
        // here.
        for (int done = 0; done < frames;) {
            const int block = std::min(frames - done, int(scratch_.size()));
            const std::size_t got = ring_.read(scratch_.data(), std::size_t(block));
            if (got < std::size_t(block) && capturing_.load(std::memory_order_relaxed))
                short_.fetch_add(1, std::memory_order_relaxed);
            // Silence fills what the ring could not give; otherwise samples of an earlier block
            // would sound again.
            std::fill(scratch_.begin() + std::ptrdiff_t(got), scratch_.begin() + block, 0.0f);
            chain_.process(scratch_.data(), out + 2 * done, block);
            done += block;
        }
    }
    // Outside the branches, so the recording goes on with the voice off too.
    recorder_.write(out, frames);
}

std::unique_ptr<CaptureDriver> VoiceStage::makeDriver() const {
    const QString driver = output_.driver ? output_.driver() : QString();
    return makeCaptureDriver(driver.isEmpty() ? expectedOutputDriver() : driver);
}

// Call without holding mutex_, which is taken here and is not recursive.
void VoiceStage::tell(const QString& message) {
    std::function<void(const QString&)> notice;
    {
        std::lock_guard lock(mutex_);
        notice = events_.notice;
    }
    if (notice)
        notice(message);
}

void VoiceStage::closeCapture() {
    if (capture_)
        capture_->close();
    capture_.reset();
    captureDriver_.clear();
}

// Runs on the stage's thread without mutex_ held. After a failure capture_ is empty again, which
// makes run() try anew after retryEvery.
bool VoiceStage::openCapture() {
    const QString driver = output_.driver ? output_.driver() : QString();
    capture_ = makeDriver();
    if (!capture_)
        return false;
    QString device;
    {
        std::lock_guard lock(mutex_);
        device = settings_.device;
    }
    const int frames = output_.frames ? std::max(output_.frames(), 64) : 128;
    bool fellBack = false;
    QString error;
    const bool opened = capture_->open(
        rate_, frames, device, [this](const float* mono, int count) { captured(mono, count); },
        [this] { wake_.notify_all(); }, &fellBack, &error);
    if (!opened) {
        capture_.reset();
        // The attempts repeat every second; the same error is told once, until it changes or an
        // opening succeeds.
        if (error != lastError_) {
            lastError_ = error;
            tell(error);
        }
        return false;
    }
    lastError_.clear();
    captureDriver_ = driver;
    captureDevice_ = device;
    standingIn_ = fellBack;
    lookedForChosen_ = std::chrono::steady_clock::now();
    if (lostTold_) {
        lostTold_ = false;
        tell(QCoreApplication::translate("VoiceStage", "Микрофон снова слышен"));
    }
    if (fellBack && !fellBackTold_) {
        fellBackTold_ = true;
        tell(QCoreApplication::translate("VoiceStage",
                                         "Выбранного микрофона нет, звучит микрофон по умолчанию"));
    }
    return true;
}

// Holds the lock only to wait and to take over what was asked; the devices and handlers are dealt
// with unlocked. capture_ is used on this thread alone.
void VoiceStage::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps while the microphone is off and nothing is asked; looks a few times a second
        // while it is open, and retries once a second while it cannot be opened.
        const bool want = hearSelf_.load();
        if (!want && !capture_) {
            wake_.wait(lock, [&] { return quit_ || changed_ || !listRequests_.empty(); });
        } else {
            wake_.wait_for(lock, capture_ ? lookEvery : retryEvery,
                           [&] { return quit_ || changed_ || !listRequests_.empty(); });
        }
        if (quit_)
            break;
        // Cleared before the settings are read: a change made during the pass below sets it again,
        // and the next wait returns at once.
        changed_ = false;
        std::vector<Devices> requests;
        requests.swap(listRequests_);
        const QString device = settings_.device;
        lock.unlock();

        for (Devices& answer : requests) {
            // With no capture open, a driver is made just for the question and dropped after it.
            const std::unique_ptr<CaptureDriver> driver =
                capture_ ? std::unique_ptr<CaptureDriver>() : makeDriver();
            const std::vector<CaptureDevice> devices = capture_ ? capture_->devices()
                                                       : driver ? driver->devices()
                                                                : std::vector<CaptureDevice>();
            answer(devices);
        }

        const bool wanted = hearSelf_.load();
        const QString outputDriver = output_.driver ? output_.driver() : QString();
        // A lost device is closed first, so the opening below can already try again in this same
        // pass.
        if (capture_ && capture_->isLost()) {
            closeCapture();
            if (wanted && !lostTold_) {
                lostTold_ = true;
                tell(QCoreApplication::translate("VoiceStage",
                                                 "Микрофон отключён; песня звучит дальше"));
            }
        }
        if (capture_ && (!wanted || device != captureDevice_ || outputDriver != captureDriver_))
            closeCapture();
        if (capture_ && standingIn_ &&
            std::chrono::steady_clock::now() - lookedForChosen_ >= retryEvery) {
            lookedForChosen_ = std::chrono::steady_clock::now();
            const std::vector<CaptureDevice> devices = capture_->devices();
            const bool back = std::any_of(devices.begin(), devices.end(),
                                          [&](const CaptureDevice& d) { return d.name == device; });
            // Closing is enough: the opening below asks for the chosen device again. A later
            // absence will be told anew.
            if (back) {
                closeCapture();
                fellBackTold_ = false;
                tell(
                    QCoreApplication::translate("VoiceStage", "Выбранный микрофон снова на месте"));
            }
        }
        // An empty driver name means no output is open yet; outputOpened() wakes the thread for
        // another try.
        if (wanted && !capture_ && !outputDriver.isEmpty())
            openCapture();
        if (capture_ && chain_.takeHowlCut())
            tell(QCoreApplication::translate("VoiceStage",
                                             "Микрофон слышит колонки: его громкость снижена"));
        lock.lock();
    }
    lock.unlock();
    // Closed before the thread ends, so once shutDown() has joined it the capture is closed too.
    closeCapture();
}
