#pragma once

// A connection to a PipeWire server on a thread loop of its own, as both of the program's
// PipeWire drivers (pipewire_output.h, pipewire_capture.h) hold one. Only their sources include
// this: it names libpipewire's types.

#include <QString>

#include <pipewire/pipewire.h>

#include <chrono>

// Torn down in the order libpipewire wants: what lives on the connection (streams, proxies)
// goes first, see release().
struct PipeWireLink {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    bool listening = false;
    // Why pw_context_connect failed (errno), 0 when it did not.
    int connectErrno = 0;

    PipeWireLink() = default;
    PipeWireLink(const PipeWireLink&) = delete;
    PipeWireLink& operator=(const PipeWireLink&) = delete;
    ~PipeWireLink() { release(); }

    // Connects, the loop locked on success; false with the reason in *error.
    bool connect(const char* threadName, QString* error);
    void listen(const pw_core_events& events, void* data);

    // Waits, the loop locked, until done() or the deadline.
    template <typename Done>
    void waitFor(Done done, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            timespec until{};
            pw_thread_loop_get_time(loop, &until, 100 * SPA_NSEC_PER_MSEC);
            pw_thread_loop_timed_wait_full(loop, &until);
        }
    }

    // beforeDisconnect runs under the loop's lock, before the core goes.
    template <typename Before>
    void release(Before beforeDisconnect) {
        if (loop) {
            pw_thread_loop_lock(loop);
            beforeDisconnect();
            if (core) {
                if (listening)
                    spa_hook_remove(&coreListener);
                pw_core_disconnect(core);
                core = nullptr;
            }
            pw_thread_loop_unlock(loop);
            pw_thread_loop_stop(loop);
        }
        finish();
    }
    void release() {
        release([] {});
    }

private:
    void finish();
};
