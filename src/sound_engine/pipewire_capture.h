#pragma once

// The microphone as a capture stream of the program's own on a PipeWire server, read on the
// graph's realtime thread, in the same cycles as the program's output stream: what the singer
// sings reaches the speakers a cycle or two later, not a thread's hand-over later.
//
// Each open() connects to the server anew, so a server restarted since the last stream is
// found. The server's sources are read from its registry first: a device asked for by name
// that is not there is replaced by the default, and with no source at all nothing opens. The
// stream is lost, and the lost handler called from the connection's thread, when the server
// goes away, ends the stream, or removes the source it captures from.

#include "sound_engine/capture_driver.h"

#include <memory>

class PipeWireCapture : public CaptureDriver {
public:
    static constexpr int openTimeoutMs = 2000;

    PipeWireCapture();
    ~PipeWireCapture() override;
    PipeWireCapture(const PipeWireCapture&) = delete;
    PipeWireCapture& operator=(const PipeWireCapture&) = delete;

    QString name() const override;
    // Returns once the graph runs the stream; false when no server answers, it has no source,
    // it refuses the program, or no source takes the stream within openTimeoutMs.
    bool open(int rate, int frames, const QString& device, Capture capture, LostHandler lost,
              bool* fellBack, QString* error) override;
    void close() override;
    bool isOpen() const override;
    bool isLost() const override;
    // The server's sources (Audio/Source and Audio/Source/Virtual nodes), the default first,
    // asked on a connection of its own.
    std::vector<CaptureDevice> devices() const override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
