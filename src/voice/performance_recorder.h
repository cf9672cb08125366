#pragma once

// The performance as the speakers get it, recorded to a FLAC file (stereo, 24-bit). The output's
// realtime callback hands every block it plays to write(), which copies it into a ring made
// when the recording starts; a worker of the recording's own takes it from there, encodes it and
// syncs the file often enough that a recording cut off (kill -9, a power cut) stays readable up
// to its last second. The realtime side never waits for the worker: what does not fit in the
// ring is dropped and counted.
//
// Threads: start() and stop() (and the destructor) on one control thread; write() on the
// realtime side, one thread at a time; isRecording() and dropped() anywhere.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class PerformanceRecorder {
public:
    // How much the ring holds. The worker takes from it four times a second, so this leaves
    // the worker more than three seconds of a stalled disk (a slow fsync) before anything is
    // lost.
    static constexpr int ringSeconds = 4;

    PerformanceRecorder();
    ~PerformanceRecorder();  // stops
    PerformanceRecorder(const PerformanceRecorder&) = delete;
    PerformanceRecorder& operator=(const PerformanceRecorder&) = delete;

    // Makes path's folder if it is missing and a new file there (never one that exists, which
    // may be the user's), FLAC at rate, and starts a worker that encodes; ends a recording that
    // runs first. False, with a Russian reason in *error, when the file cannot be made.
    bool start(const QString& path, int rate, QString* error);
    // What write() was given before the call is in the file, which is closed.
    void stop();
    // From start() until stop() or a failure.
    bool isRecording() const;
    // Called on the worker when the recording stopped by itself (the disk full, the file no
    // longer writable), once, with the path and a Russian reason; what was written up to then
    // stays readable. It must not call start() or stop(): hand it to the control thread.
    void setFailureHandler(std::function<void(const QString& path, const QString& reason)> handler);

    // The realtime side, wait-free: frames stereo frames (interleaved floats) into the ring;
    // what does not fit is dropped and counted, never waited for. Nothing while not recording.
    void write(const float* stereo, int frames);
    // The frames dropped since the last start().
    quint64 dropped() const;

private:
    struct Session;
    struct Control;

    void run(Session& session);
    bool drain(Session& session);
    void fail(Session& session, const QString& reason);

    // Made and resized by the control thread only while no write() can be inside (stop()).
    std::unique_ptr<float[]> ring_;
    quint64 capacity_ = 0;  // frames
    alignas(64) std::atomic<quint64> written_{0};
    alignas(64) std::atomic<quint64> read_{0};
    alignas(64) std::atomic<bool> recording_{false};
    std::atomic<bool> writing_{false};
    std::atomic<quint64> dropped_{0};
    std::unique_ptr<Control> control_;
};
