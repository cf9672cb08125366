#pragma once

// A playback stream of the program's own on a PipeWire server, filled on the graph's realtime
// thread. SDL 2.26's pipewire driver fills its stream from a thread of SDL's, which puts a
// whole cycle of the graph between a press and its sound: a bare tone was heard 13 ms after
// the press through SDL and 9 ms after it through a stream like this one, both at 256 frames.
//
// Each open() connects to the server anew, so a server restarted since the last stream is
// found; a server that goes away while the stream is open marks it lost.

#include <QString>

#include <functional>
#include <memory>

class PipeWireStream {
public:
    // Fills count stereo frames, interleaved, on the graph's realtime thread: it must not wait
    // for long.
    using Render = std::function<void(float* frames, int count)>;

    PipeWireStream();
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Connects a stream of float stereo at rate, asking the graph for cycles of frames, and
    // returns once the graph runs it, render called from then on. False, with the reason in
    // *error, when no server answers or no output takes the stream within openTimeoutMs.
    bool open(int rate, int frames, Render render, QString* error);
    static constexpr int openTimeoutMs = 2000;
    // Ends the stream and the connection; render is not called once this returns.
    void close();
    bool isOpen() const;
    // The server went away, or ended the stream, since open().
    bool isLost() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
