#pragma once

// A playback stream of the program's own on a PipeWire server, filled on the graph's realtime
// thread. SDL 2.26's pipewire driver fills its stream from a thread of SDL's, which puts a
// whole cycle of the graph between a press and its sound: a bare tone was heard 13 ms after
// the press through SDL and 9 ms after it through a stream like this one, both at 256 frames.
//
// Each open() connects to the server anew, so a server restarted since the last stream is
// found; a server that goes away, or ends the stream, marks it lost and calls the lost handler
// from the connection's thread. An inactive stream stays linked to its sink, and the graph
// leaves it out of its cycles: it costs no wake-up, and becoming active again skips the session
// manager's linking, most of what a new stream costs.

#include "sound_engine/output_driver.h"

#include <memory>

class PipeWireOutput : public OutputDriver {
public:
    static constexpr char driverName[] = "pipewire-stream";
    static constexpr int openTimeoutMs = 2000;

    PipeWireOutput();
    ~PipeWireOutput() override;
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    QString name() const override { return QString::fromLatin1(driverName); }
    // Returns once the graph runs the stream; false when no server answers or no output takes
    // the stream within openTimeoutMs.
    bool open(int rate, int frames, Render render, LostHandler lost, QString* error) override;
    void close() override;
    bool isOpen() const override;
    bool isLost() const override;
    bool setActive(bool active) override;
    int latency() const override;
    // The server's sinks (Audio/Sink nodes), asked on a connection of its own.
    std::vector<OutputDevice> devices() const override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
