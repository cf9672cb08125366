/*
 * Plays a stereo float stream on a PipeWire server, calling a render callback on the realtime
 * thread for the frames each cycle wants. open() connects, creates the stream and returns once it
 * runs; the loop's thread reports state changes and errors into the shared Connection under the
 * loop's lock. setActive() pairs the stream's own pause with an atomic flag, so that rendering has
 * ended when a pause returns. devices() lists the sinks over a separate connection.
 */
#include "sound_engine/pipewire_output.h"

#include "sound_engine/pipewire_link.h"

#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

constexpr int channels = 2;
// 8 bytes: a left and a right float, interleaved.
constexpr uint32_t frameBytes = channels * sizeof(float);

}  // namespace

// Everything one open stream needs. Callbacks receive its address, so it is neither copied nor
// moved. state and failure belong to the loop's lock; lost and active are atomic because they are
// read without it.
struct PipeWireOutput::Connection {
    PipeWireLink link;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    // Called on the realtime thread, so it is set before the stream is connected.
    Render render;
    LostHandler lostHandler;
    // The cycle asked for in open(): the fallback in process() and the answer of latency().
    uint32_t cycleFrames = 0;
    // Under the loop's lock.
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    std::string failure;
    std::atomic<bool> lost{false};
    std::atomic<bool> active{true};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Ends what open() made of it; render and the lost handler are not called after.
    ~Connection() {
        // The listener goes first, so a state change caused by destroying the stream is not taken
        // for a loss.
        link.release([this] {
            if (stream) {
                spa_hook_remove(&streamListener);
                pw_stream_destroy(stream);
            }
        });
    }

    // Keeps the first message and calls the handler at most once. During open() the handler is
    // still empty, so a loss is only recorded.
    void markLost(const char* why) {
        if (why && failure.empty())
            failure = why;
        if (!lost.exchange(true) && lostHandler)
            lostHandler();
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        auto* self = static_cast<Connection*>(data);
        self->state = state;
        // A pause made by setActive() is not among these states, so it does not count as a loss.
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->markLost(error);
        pw_thread_loop_signal(self->link.loop, false);
    }

    // Runs on the realtime thread without the loop's lock and fills one buffer per call.
    static void process(void* data) {
        auto* self = static_cast<Connection*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer)
            return;
        spa_data& block = buffer->buffer->datas[0];
        if (auto* out = static_cast<float*>(block.data)) {
            // The block's capacity is the upper limit. With maxsize 8192 there is room for 1024
            // frames; if the graph requests 128, 128 are rendered and size becomes 1024 bytes.
            uint32_t frames = block.maxsize / frameBytes;
            // What the graph asks for this cycle; more would only wait ahead of what is heard.
            const uint32_t wanted =
                buffer->requested ? uint32_t(buffer->requested) : self->cycleFrames;
            if (wanted < frames)
                frames = wanted;
            // A cycle already under way as the stream went inactive plays silence.
            if (self->active.load(std::memory_order_acquire))
                self->render(out, int(frames));
            else
                std::memset(out, 0, frames * frameBytes);
            // The chunk tells the graph which part of the block is valid, so size has to match the
            // frames just written.
            block.chunk->offset = 0;
            block.chunk->stride = int32_t(frameBytes);
            block.chunk->size = frames * frameBytes;
        }
        // Queued back even when the block had no memory, or the stream would run out of buffers.
        pw_stream_queue_buffer(self->stream, buffer);
    }

    static void coreError(void* data, uint32_t id, int, int, const char* message) {
        auto* self = static_cast<Connection*>(data);
        // An error of the connection itself: the server went away, or turned the program down.
        if (id == PW_ID_CORE)
            self->markLost(message);
        pw_thread_loop_signal(self->link.loop, false);
    }
};

PipeWireOutput::PipeWireOutput() = default;

// Defined here because deleting a Connection needs its complete type.
PipeWireOutput::~PipeWireOutput() = default;

// Builds a local Connection and stores it only once the stream runs; after a failure the driver is
// closed.
bool PipeWireOutput::open(int rate, int frames, Render render, LostHandler lost, QString* error) {
    close();
    auto c = std::make_unique<Connection>();
    c->render = std::move(render);
    c->cycleFrames = uint32_t(frames);
    // What was made so far goes with c.
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = QStringLiteral("PipeWire: ") + reason;
        return false;
    };
    // connect() writes its own prefixed reason and returns with the loop unlocked on failure, so
    // neither fail() nor an unlock is needed.
    if (!c->link.connect("lirovane-pipewire", error))
        return false;
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = &Connection::coreError;
        return events;
    }();
    c->link.listen(coreEvents, c.get());

    // node.latency sets the graph's cycle while the stream runs.
    const std::string latency = std::to_string(frames) + '/' + std::to_string(rate);
    // For 256 frames at 48000 Hz latency reads "256/48000", about 5.3 ms. pw_stream_new takes
    // ownership of the properties, whether it succeeds or not.
    pw_properties* properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, "Lirovane", PW_KEY_NODE_NAME, "Lirovane", PW_KEY_MEDIA_NAME, "Lirovane",
        PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    c->stream = pw_stream_new(c->link.core, "Lirovane", properties);
    if (!c->stream) {
        // Unlocked before c is destroyed: its destructor waits for the loop's thread, which could
        // not end while the lock was held here.
        pw_thread_loop_unlock(c->link.loop);
        return fail(QStringLiteral("no stream"));
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &Connection::stateChanged;
        events.process = &Connection::process;
        return events;
    }();
    // Added before connecting, so that no state change is missed.
    pw_stream_add_listener(c->stream, &c->streamListener, &streamEvents, c.get());

    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    // The only format offered; it has to agree with frameBytes and with the interleaved floats
    // render writes.
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = channels;
    info.rate = uint32_t(rate);
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(c->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        pw_thread_loop_unlock(c->link.loop);
        return fail(QStringLiteral("the stream could not be connected"));
    }

    // Open once the graph runs the stream: a song told of the device before would wait for
    // the link to the sink.
    c->link.waitFor([&] { return c->state == PW_STREAM_STATE_STREAMING || c->lost; },
                    openTimeoutMs);
    const bool streaming = c->state == PW_STREAM_STATE_STREAMING && !c->lost;
    // Copied while locked, because the loop's thread may still write the original after the
    // unlock.
    const std::string failure = c->failure;
    // Told from now on; a loss before this is the failure above.
    c->lostHandler = std::move(lost);
    pw_thread_loop_unlock(c->link.loop);
    // An empty failure means that the wait ran out without an error.
    if (!streaming)
        return fail(failure.empty() ? QStringLiteral("no output took the stream")
                                    : QString::fromStdString(failure));
    connection_ = std::move(c);
    return true;
}

void PipeWireOutput::close() {
    connection_.reset();
}

// Stays true after a loss, until close().
bool PipeWireOutput::isOpen() const {
    return connection_ != nullptr;
}

bool PipeWireOutput::isLost() const {
    return connection_ && connection_->lost.load();
}

// The two directions use opposite orders. Resuming raises the flag first, so that the first cycle
// already renders; pausing stops the stream first and lowers the flag after. Returns false when
// nothing is open or the server library reports an error.
bool PipeWireOutput::setActive(bool active) {
    Connection* c = connection_.get();
    if (!c)
        return false;
    // The release pairs with the acquire in process(): what the caller prepared before resuming is
    // visible to the first render.
    if (active)
        c->active.store(true, std::memory_order_release);
    pw_thread_loop_lock(c->link.loop);
    const int result = pw_stream_set_active(c->stream, active);
    pw_thread_loop_unlock(c->link.loop);
    // The flag alone would not cover a cycle already inside render. The empty call is queued to
    // the realtime thread and waited for, and that thread handles one thing at a time, so once it
    // returns, render is not called until the stream is resumed.
    if (!active) {
        c->active.store(false, std::memory_order_release);
        // A cycle that read the flag before it fell ends before this returns.
        pw_data_loop_invoke(
            pw_context_get_data_loop(c->link.context),
            [](spa_loop*, bool, uint32_t, const void*, size_t, void*) { return 0; }, 0, nullptr, 0,
            true, nullptr);
    }
    return result >= 0;
}

// The cycle asked for, not a measured delay; 0 when closed.
int PipeWireOutput::latency() const {
    return connection_ ? int(connection_->cycleFrames) : 0;
}

std::vector<OutputDevice> PipeWireOutput::devices() const {
    // Lives on this function's stack while the loop's thread writes to it, so the link must be
    // released before the function returns.
    struct Listing {
        PipeWireLink link;
        spa_hook registryListener{};
        pw_registry* registry = nullptr;
        int syncSeq = -1;
        bool done = false;
        std::vector<OutputDevice> found;
    } listing;
    if (!listing.link.connect("lirovane-pipewire-devices", nullptr))
        return {};
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = [](void* data, uint32_t, uint32_t, const char* type, uint32_t,
                           const spa_dict* props) {
            auto* self = static_cast<Listing*>(data);
            if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
                return;
            const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
            // An exact match, so sources and application streams are left out.
            if (!mediaClass || std::strcmp(mediaClass, "Audio/Sink") != 0)
                return;
            const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
            const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
            // The description falls back to the name, and a sink with neither is listed with empty
            // texts.
            self->found.push_back(
                {QString::fromUtf8(name ? name : ""), QString::fromUtf8(description ? description
                                                                        : name      ? name
                                                                                    : "")});
        };
        return events;
    }();
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = [](void* data, uint32_t id, int seq) {
            auto* self = static_cast<Listing*>(data);
            if (id == PW_ID_CORE && seq == self->syncSeq) {
                self->done = true;
                pw_thread_loop_signal(self->link.loop, false);
            }
        };
        // An error of the connection also ends the wait, so the sinks found so far are returned
        // without sitting out the timeout.
        events.error = [](void* data, uint32_t id, int, int, const char*) {
            auto* self = static_cast<Listing*>(data);
            if (id == PW_ID_CORE) {
                self->done = true;
                pw_thread_loop_signal(self->link.loop, false);
            }
        };
        return events;
    }();
    // The loop stays locked until waitFor(), so no event is handled before both listeners and
    // syncSeq are set.
    listing.link.listen(coreEvents, &listing);
    listing.registry = pw_core_get_registry(listing.link.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(listing.registry, &listing.registryListener, &registryEvents,
                             &listing);
    // The server answers the sync after every global it had to announce.
    listing.syncSeq = pw_core_sync(listing.link.core, PW_ID_CORE, 0);
    listing.link.waitFor([&] { return listing.done; }, openTimeoutMs);
    pw_thread_loop_unlock(listing.link.loop);
    // Released by hand because the link's destructor knows nothing of the registry, which has to
    // go before the core.
    listing.link.release([&] {
        spa_hook_remove(&listing.registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(listing.registry));
    });
    // The loop's thread has ended, so the list is read without a lock. A member of a local is not
    // moved by the return itself, hence the explicit move.
    return std::move(listing.found);
}
