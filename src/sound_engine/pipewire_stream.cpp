/*
 * Plays float stereo on a PipeWire server through callbacks that run on the library's threads.
 * open() builds everything in a local Connection, waits under the loop's lock for the graph to
 * stream, and only then moves it into connection_, so a failed attempt leaves the object closed.
 * From then on process() pulls each cycle's sound from render, while stateChanged() and
 * coreError() record a failure in the atomic flag isLost() reads. close() destroys the Connection,
 * whose destructor holds the whole order of teardown.
 */
#include "sound_engine/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int channels = 2;
// Two 4-byte floats make 8 bytes a frame, so a block of 8192 bytes holds 1024 frames.
constexpr uint32_t frameBytes = channels * sizeof(float);

}  // namespace

// The callbacks get its address as their data pointer, so it is never copied; moving the
// unique_ptr at the end of open() leaves that address as it was.
struct PipeWireStream::Connection {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    Render render;
    // What open() was asked for; process() falls back on it when a buffer names no amount.
    uint32_t cycleFrames = 0;
    // Under the loop's lock.
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    // Keeps the first message only, so a later error does not hide the one that came before it.
    std::string failure;
    std::atomic<bool> lost{false};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Ends what open() made of it, in the order libpipewire wants; render is not called after.
    ~Connection() {
        // open() may give up at any step, so each handle is checked before it is released.
        if (loop) {
            pw_thread_loop_lock(loop);
            if (stream)
                pw_stream_destroy(stream);
            // The stream was made on this core and so goes first; the hook lies in this object and
            // is unlinked before its memory goes.
            if (core) {
                spa_hook_remove(&coreListener);
                pw_core_disconnect(core);
            }
            pw_thread_loop_unlock(loop);
            // Stopping waits for the loop's thread, which needs the lock to finish, so the lock is
            // released first.
            pw_thread_loop_stop(loop);
        }
        // The context works on the loop, so the loop is freed last.
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        auto* self = static_cast<Connection*>(data);
        self->state = state;
        // The initial unconnected state is set by the field, not reported here, so hearing of it
        // means the stream has ended.
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            if (error && self->failure.empty())
                self->failure = error;
            self->lost = true;
        }
        // Wakes the wait in open(), which then checks the state again.
        pw_thread_loop_signal(self->loop, false);
    }

    // Runs on the realtime thread without the loop's lock, so it uses only fields set before the
    // stream was connected.
    static void process(void* data) {
        auto* self = static_cast<Connection*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer)
            return;
        spa_data& block = buffer->buffer->datas[0];
        if (auto* out = static_cast<float*>(block.data)) {
            // With maxsize 8192 and 256 frames requested, 1024 is cut to 256 and the chunk's size
            // becomes 2048 bytes.
            uint32_t frames = block.maxsize / frameBytes;
            // What the graph asks for this cycle; more would only wait ahead of what is heard.
            const uint32_t wanted =
                buffer->requested ? uint32_t(buffer->requested) : self->cycleFrames;
            if (wanted < frames)
                frames = wanted;
            self->render(out, int(frames));
            block.chunk->offset = 0;
            block.chunk->stride = int32_t(frameBytes);
            block.chunk->size = frames * frameBytes;
        }
        // Handed back even when it had no memory to fill, or the stream would run short of
        // buffers.
        pw_stream_queue_buffer(self->stream, buffer);
    }

    static void coreError(void* data, uint32_t id, int, int, const char* message) {
        auto* self = static_cast<Connection*>(data);
        // An error of the connection itself: the server went away, or turned the program down.
        if (id == PW_ID_CORE) {
            if (message && self->failure.empty())
                self->failure = message;
            self->lost = true;
        }
        pw_thread_loop_signal(self->loop, false);
    }
};

PipeWireStream::PipeWireStream() = default;

PipeWireStream::~PipeWireStream() = default;

bool PipeWireStream::open(int rate, int frames, Render render, QString* error) {
    // The old stream ends before anything new is made, so its render is no longer called even if
    // this attempt fails.
    close();
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    auto c = std::make_unique<Connection>();
    c->render = std::move(render);
    c->cycleFrames = uint32_t(frames);
    // What was made so far goes with c.
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    c->loop = pw_thread_loop_new("lirovane-pipewire", nullptr);
    if (!c->loop)
        return fail(QStringLiteral("PipeWire: no thread loop"));
    c->context = pw_context_new(pw_thread_loop_get_loop(c->loop), nullptr, 0);
    if (!c->context)
        return fail(QStringLiteral("PipeWire: no context"));
    if (pw_thread_loop_start(c->loop) != 0)
        return fail(QStringLiteral("PipeWire: the thread loop did not start"));

    // The loop's thread runs from here on, so the library is called under its lock. Every early
    // return below unlocks first, because destroying c stops the loop.
    pw_thread_loop_lock(c->loop);
    c->core = pw_context_connect(c->context, nullptr, 0);
    if (!c->core) {
        // Saved before the unlock can overwrite errno.
        const int cause = errno;
        pw_thread_loop_unlock(c->loop);
        return fail(QStringLiteral("PipeWire: ") + QString::fromLocal8Bit(std::strerror(cause)));
    }
    // Static because the listener keeps a pointer to this table rather than a copy.
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = &Connection::coreError;
        return events;
    }();
    pw_core_add_listener(c->core, &c->coreListener, &coreEvents, c.get());

    // A fraction of a second: 256 frames at 48000 gives "256/48000".
    const std::string latency = std::to_string(frames) + '/' + std::to_string(rate);
    pw_properties* properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, "Lirovane", PW_KEY_NODE_NAME, "Lirovane", PW_KEY_MEDIA_NAME, "Lirovane",
        PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    // Takes ownership of properties, even when it fails.
    c->stream = pw_stream_new(c->core, "Lirovane", properties);
    if (!c->stream) {
        pw_thread_loop_unlock(c->loop);
        return fail(QStringLiteral("PipeWire: no stream"));
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &Connection::stateChanged;
        events.process = &Connection::process;
        return events;
    }();
    pw_stream_add_listener(c->stream, &c->streamListener, &streamEvents, c.get());

    // The format in params points into this buffer, which must last until the connect call.
    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = channels;
    info.rate = uint32_t(rate);
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // Autoconnect has a sink chosen for the stream, mapping gives process() a pointer to write to,
    // and the last flag calls it on the realtime thread.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(c->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        pw_thread_loop_unlock(c->loop);
        return fail(QStringLiteral("PipeWire: the stream could not be connected"));
    }

    // Open once the graph runs the stream: a song told of the device before would wait for
    // the link to the sink.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(openTimeoutMs);
    // The timed wait gives up the lock while it sleeps, letting the callbacks change state. Each
    // sleep lasts at most 100 ms, so the deadline is noticed at about 2100 ms at the latest.
    while (c->state != PW_STREAM_STATE_STREAMING && !c->lost &&
           std::chrono::steady_clock::now() < deadline) {
        timespec until{};
        pw_thread_loop_get_time(c->loop, &until, 100 * SPA_NSEC_PER_MSEC);
        pw_thread_loop_timed_wait_full(c->loop, &until);
    }
    const bool streaming = c->state == PW_STREAM_STATE_STREAMING && !c->lost;
    // Copied under the lock, since the callbacks may still write it after the unlock.
    const std::string failure = c->failure;
    pw_thread_loop_unlock(c->loop);
    if (!streaming)
        return fail(failure.empty()
                        ? QStringLiteral("PipeWire: no output took the stream")
                        : QStringLiteral("PipeWire: ") + QString::fromStdString(failure));
    connection_ = std::move(c);
    return true;
}

void PipeWireStream::close() {
    connection_.reset();
}

// A lost stream still counts as open until close() or the next open().
bool PipeWireStream::isOpen() const {
    return connection_ != nullptr;
}

bool PipeWireStream::isLost() const {
    return connection_ && connection_->lost.load();
}
