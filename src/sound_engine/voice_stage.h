#pragma once

// The singer's voice on its way to the speakers, and the speakers' sound on its way to a
// recording. The microphone is captured on its driver's realtime thread into a ring; the
// output's render, after the engine has rendered the song, takes as much as one buffer from
// it, passes it through the voice chain (gain, echo, limiter) and adds it; what the output is
// given then is what the recorder copies. On PipeWire both streams run in one graph cycle, so
// the voice is heard at most one cycle after it was captured.
//
// The capture device is opened, reopened after a loss, and closed on a thread of the stage's
// own, which sleeps while the singer does not hear themself; while the microphone is open it
// looks at it a few times a second (a lost device, the howl guard's cut).

#include "sound_client/microphone.h"
#include "voice/performance_recorder.h"
#include "voice/sample_ring.h"
#include "voice/voice_chain.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CaptureDriver;

class VoiceStage {
public:
    // What the stage is told of the output, asked when the microphone opens: the driver that
    // plays (DeviceKeeper::driver(), empty before the first device) and its buffer.
    struct Output {
        std::function<QString()> driver;
        std::function<int()> frames;
        // The singer wants to hear themself: the output is to play even with no song.
        std::function<void()> request;
    };
    struct Events {
        // A word for the singer (the stage's thread).
        std::function<void(const QString& message)> notice;
        // The recording stopped by itself (the recorder's worker).
        std::function<void(const QString& path, const QString& reason)> recordingFailed;
    };
    using Devices = std::function<void(const std::vector<CaptureDevice>& devices)>;

    VoiceStage(int rate, Output output);
    ~VoiceStage();
    VoiceStage(const VoiceStage&) = delete;
    VoiceStage& operator=(const VoiceStage&) = delete;

    void setEvents(Events events);
    // Closes the microphone and ends the stage's thread, which asks the output no more; the
    // realtime side (mix) goes on working. The destructor does it too.
    void shutDown();

    // Control thread.
    void setMicrophone(const MicrophoneSettings& settings);
    // The output opened or changed its driver: a microphone in use follows it.
    void outputOpened();
    // Answers on the stage's thread.
    void listDevices(Devices answer);
    bool startRecording(const QString& path, QString* error);
    void stopRecording();
    bool isRecording() const { return recorder_.isRecording(); }

    // Any thread: the output is to stay open while nothing else sounds.
    bool hearsSelf() const { return hearSelf_.load(std::memory_order_relaxed); }
    // The output's realtime thread: adds the voice to the frames the engine rendered, and
    // hands the whole to the recorder.
    void mix(float* out, int frames);

    // For tests and benches: what the capture callback does.
    void captured(const float* mono, int frames);
    // Voice samples dropped since the start: the ring full, or behind by more than the backlog.
    quint64 droppedVoice() const { return dropped_.load(std::memory_order_relaxed); }
    // Output buffers that found less voice than they needed, once the microphone had started:
    // the capture late or missing (each is heard as a short silence in the voice).
    quint64 shortVoice() const { return short_.load(std::memory_order_relaxed); }

private:
    void run();
    void closeCapture();
    bool openCapture();
    std::unique_ptr<CaptureDriver> makeDriver() const;
    void tell(const QString& message);

    const int rate_;
    Output output_;
    VoiceChain chain_;
    PerformanceRecorder recorder_;
    SampleRing ring_;
    std::vector<float> scratch_;  // the realtime side's, sized once
    std::atomic<bool> hearSelf_{false};
    std::atomic<bool> resetChain_{false};
    std::atomic<quint64> dropped_{0};
    std::atomic<quint64> short_{0};
    std::atomic<bool> capturing_{false};  // something was captured since the voice was turned on

    std::mutex mutex_;
    std::condition_variable wake_;
    Events events_;
    MicrophoneSettings settings_;
    bool changed_ = false;
    bool quit_ = false;
    std::vector<Devices> listRequests_;

    // The stage thread's own.
    std::unique_ptr<CaptureDriver> capture_;
    QString captureDriver_;  // the output driver the open capture goes with
    QString captureDevice_;  // the device asked of it
    bool lostTold_ = false;
    QString lastError_;
    bool fellBackTold_ = false;
    // The open capture stands in for the chosen device, which was not there: looked for again
    // once a second, and taken when it is back.
    bool standingIn_ = false;
    std::chrono::steady_clock::time_point lookedForChosen_;
    std::thread thread_;
};
