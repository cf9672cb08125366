#pragma once

// The sound card: one stereo float stream at a fixed rate, whose callback asks the engine for
// samples; on a PipeWire server a stream of the program's own (pipewire_stream.h), elsewhere,
// or where that fails, SDL's. The device is open only while songs sound: a song about to sound
// asks for it (the engine's output request), and it closes once nothing has sounded for
// idleClose, so that an idle program wakes nobody, and the next song meets a device opened
// anew, on whatever sound server runs by then. A device that the server lost while a song
// played is closed and the song stopped.
//
// The device is opened and closed on a thread of the output's own, which sleeps while the
// device is closed and looks at it every checkEvery while it is open.

#include "sound_engine/sound_output.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class AudioEngine;
class PipeWireStream;

class AudioOutput : public SoundOutput {
public:
    // The engine renders at this rate for the whole run (its soundfont is loaded at it); SDL
    // converts where a device wants another.
    static constexpr int rate = 48000;
    static constexpr std::chrono::milliseconds idleClose{1500};
    static constexpr std::chrono::milliseconds checkEvery{100};
    // An open device of a driver that never tells of a loss (SDL's pipewire) is lost once its
    // callback has not been called for this long.
    static constexpr std::chrono::milliseconds stallLimit{1000};

    // Becomes the engine's output: the engine's output requests come here.
    explicit AudioOutput(AudioEngine& engine, int bufferFrames = 256);

    // What a driver asks of the stream, as measured at a PulseAudio null sink and a PipeWire
    // one: PulseAudio underruns with buffers of 256 frames (18 a minute playing, with nothing
    // else running) and none with 512; and a stream that has played there holds a buffer more
    // ahead of what is heard than a new one (a press heard after 10.8 ms, against 5.7 ms on a
    // fresh stream even of 512 frames), so every press gets a fresh one. On PipeWire a new
    // stream costs more than it saves (24 ms against 9). There the stream's buffer sets the
    // graph's cycle: at 256 frames a press on the program's own stream is heard after 9 ms,
    // and on SDL's after 14, SDL's driver filling its stream a cycle ahead; through SDL, 128
    // frames broke 4 to 8 times a minute (up to 58 with the machine busy), and 256 never did.
    //
    // The stream of the program's own on PipeWire is named by this driver.
    static constexpr char pipeWireStream[] = "pipewire-stream";
    static int bufferFramesFor(const QString& driver, int wanted);
    static bool renewsPerPress(const QString& driver);
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device, unless it is open, without waiting for it; when none opens, the
    // engine's output becomes None, which drops the song that waits for it with its reason.
    void request() override;
    // A press: a stream of a driver that renews per press is closed, and this returns once it
    // is; the next request() opens a fresh one.
    void renew() override;
    // The same, waiting for the outcome: false, with SDL's reason in *error, when no device
    // opened. bufferFrames, when given, is wanted of the devices opened from now on.
    bool open(QString* error, int bufferFrames = 0);
    bool isOpen() const { return open_.load(); }
    int sampleRate() const { return rate; }
    // The frames of the device's buffer, open now or last.
    int bufferFrames() const { return bufferFrames_.load(); }
    // The driver of the device open now or last: pipeWireStream, or SDL's, e.g. "pulseaudio";
    // empty before the first.
    QString driver() const;

private:
    using Clock = std::chrono::steady_clock;
    void run();
    bool openDevice();
    bool openPipeWireStream(QString* error);
    bool openSdlDevice(const QStringList& drivers, QString* error);
    void closeDevice();
    void closeRetired();
    bool lost() const;
    static void callback(void* self, unsigned char* stream, int bytes);

    AudioEngine& engine_;
    std::atomic<int> wantedFrames_;
    std::atomic<int> bufferFrames_{0};
    unsigned device_ = 0;  // the keeper's own, as is stream_
    std::unique_ptr<PipeWireStream> stream_;
    unsigned retired_ = 0;  // a stream replaced by a fresh one, silent, not yet closed
    bool watchStall_ = false;
    std::atomic<bool> open_{false};
    std::atomic<Clock::rep> calledAt_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable tried_;
    bool requested_ = false;
    bool renewing_ = false;
    quint64 attempts_ = 0;  // of opening a device
    QString error_;         // why the last attempt failed
    bool quit_ = false;
    QString driver_;
    std::thread keeper_;  // started by the first request
};
