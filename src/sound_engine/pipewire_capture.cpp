/*
 * Records one mono float stream from a PipeWire source and passes the samples of each cycle to a
 * callback on the graph's realtime thread. open() builds a Connection, lets scan() read the
 * server's sources and default, picks a target, connects the stream and waits until it runs. The
 * server's events arrive on the loop's thread, write the Connection's fields under the loop's lock
 * and signal the waiting caller. What the realtime thread uses is set before the stream is
 * connected. devices() runs the same scan on a short-lived Connection without a stream.
 */
#include "sound_engine/pipewire_capture.h"

#include "sound_engine/pipewire_link.h"
#include "sound_engine/pipewire_output.h"

#include <pipewire/extensions/metadata.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/json.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// One channel, so a frame is a single float; process() turns byte counts into sample counts with
// it.
constexpr uint32_t frameBytes = sizeof(float);

// The name is matched against the requested device and the default metadata, the id against link
// and removal events, which carry ids only.
struct Source {
    uint32_t id = SPA_ID_INVALID;
    std::string name;
    std::string description;
};

// The match is exact: sinks, application streams and nodes without a media class are left out.
bool isSource(const char* mediaClass) {
    return mediaClass && (std::strcmp(mediaClass, "Audio/Source") == 0 ||
                          std::strcmp(mediaClass, "Audio/Source/Virtual") == 0);
}

bool is(const char* type, const char* interface) {
    return type && std::strcmp(type, interface) == 0;
}

// Registry properties carry ids as decimal text: "57" gives 57. A missing key gives
// SPA_ID_INVALID, so a caller comparing two ids has to rule that value out first.
uint32_t idIn(const spa_dict* props, const char* key) {
    const char* value = spa_dict_lookup(props, key);
    return value ? uint32_t(std::strtoul(value, nullptr, 10)) : SPA_ID_INVALID;
}

// The node named by a value of the default metadata, {"name": "alsa_input.pci-..."}.
std::string nameIn(const char* json) {
    // Walks the object's key and value pairs until "name". Text that is not an object, or has no
    // such key, gives an empty string, which open() and devices() take as no known default.
    spa_json iterator, object;
    spa_json_init(&iterator, json, std::strlen(json));
    if (spa_json_enter_object(&iterator, &object) <= 0)
        return {};
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        char value[1024];
        if (std::strcmp(key, "name") == 0)
            return spa_json_get_string(&object, value, sizeof value) > 0 ? value : "";
        // The value of another key has to be stepped over, or the next read would take it for a
        // key.
        const char* skipped;
        if (spa_json_next(&object, &skipped) <= 0)
            return {};
    }
    return {};
}

// Takes a positive errno; libpipewire's negative results are negated by the caller.
bool refused(int code) {
    return code == EACCES || code == EPERM;
}

// An optional tail for a message: "timed out" becomes " (timed out)", and an empty message adds
// nothing.
QString serverSaid(const std::string& message) {
    return message.empty() ? QString()
                           : QStringLiteral(" (") + QString::fromStdString(message) + u')';
}

}  // namespace

// The connection, the server's sources as its registry tells them, and the stream once open()
// made it. devices() uses one without a stream.
struct PipeWireCapture::Connection {
    PipeWireLink link;
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    // Stays null until global() binds the first metadata object named "default"; later ones are
    // ignored.
    pw_proxy* metadata = nullptr;
    spa_hook metadataListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    // Called on the realtime thread without the loop's lock, so it is set before the stream
    // exists.
    Capture capture;
    // Empty until open() has finished waiting, so markLost() only records a loss before that.
    LostHandler lostHandler;

    // Under the loop's lock.
    std::vector<Source> sources;
    std::string defaultSource;
    bool restricted = false;  // the server lets the program see only what it was allowed
    // The sequence number of the latest sync; coreDone() ignores answers to others.
    int syncSeq = -1;
    // Set when the metadata is bound, to make coreDone() ask for a second round trip.
    bool metadataPending = false;
    bool scanned = false;
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    // First the source open() expects, then corrected by global() once a link to the stream is
    // announced.
    uint32_t capturedFrom = SPA_ID_INVALID;  // the source node the stream is linked to
    std::string failure;
    int failureCode = 0;  // errno
    // Atomic because isLost() reads it without the loop's lock.
    std::atomic<bool> lost{false};

    Connection() = default;
    // The listeners hold this object's address, so it must not move; open() hands over only the
    // unique_ptr.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // capture and the lost handler are not called after.
    ~Connection() {
        // Each listener is removed before its object is destroyed, so a state change caused by the
        // destruction cannot reach markLost() and call the lost handler. All of it runs before the
        // core disconnects. The link's own destructor then calls release() again and finds its
        // pointers null.
        link.release([this] {
            if (stream) {
                spa_hook_remove(&streamListener);
                pw_stream_destroy(stream);
            }
            if (metadata) {
                spa_hook_remove(&metadataListener);
                pw_proxy_destroy(metadata);
            }
            if (registry) {
                spa_hook_remove(&registryListener);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            }
        });
    }

    // The pointer leads into sources, which global() and globalRemoved() change, so it holds only
    // while the loop stays locked.
    const Source* source(const std::string& name) const {
        for (const Source& s : sources)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    // Keeps the first message and the first code, since later errors are often consequences of it.
    // The exchange lets the handler run at most once, however many events report the loss. It runs
    // on the loop's thread, so it must not call close(), which stops that thread and waits for it.
    void markLost(const char* why, int code = 0) {
        if (why && failure.empty())
            failure = why;
        if (code && !failureCode)
            failureCode = code;
        if (!lost.exchange(true) && lostHandler)
            lostHandler();
    }

    // Reads the sources and the default, the loop locked; false when the server did not answer.
    bool scan() {
        // Listeners keep a pointer to their event table, so the tables are static and outlive each
        // connection.
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.done = &Connection::coreDone;
            events.error = &Connection::coreError;
            return events;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = &Connection::global;
            events.global_remove = &Connection::globalRemoved;
            return events;
        }();
        // The loop is locked from here until waitFor() lets go of it while waiting, so no event is
        // handled before the listeners and syncSeq are in place.
        link.listen(coreEvents, this);
        registry = pw_core_get_registry(link.core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        // The server answers the sync after every global it had to announce.
        syncSeq = pw_core_sync(link.core, PW_ID_CORE, 0);
        link.waitFor([this] { return scanned || lost; }, openTimeoutMs);
        return scanned && !lost;
    }

    // Ends the scan after one or two round trips. Without metadata the first answer sets scanned.
    // With it, the first answer only clears metadataPending and sends another sync, whose answer
    // comes after the metadata's properties; ending at the first would leave defaultSource empty.
    static void coreDone(void* data, uint32_t id, int seq) {
        auto* self = static_cast<Connection*>(data);
        if (id != PW_ID_CORE || seq != self->syncSeq)
            return;
        // The default metadata, bound on the way, tells its values after another round trip.
        if (self->metadataPending) {
            self->metadataPending = false;
            self->syncSeq = pw_core_sync(self->link.core, PW_ID_CORE, 0);
            return;
        }
        self->scanned = true;
        pw_thread_loop_signal(self->link.loop, false);
    }

    static void coreError(void* data, uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Connection*>(data);
        // Recorded for errors of any object, not just the core, so that reason() can name a
        // refusal that hit only the stream. A res of -EACCES is stored as EACCES.
        if (refused(-res) && !self->failureCode)
            self->failureCode = -res;
        // An error of the connection itself: the server went away, or turned the program down.
        // One of the stream's ends the stream, which its state tells.
        if (id == PW_ID_CORE)
            self->markLost(message, -res);
        pw_thread_loop_signal(self->link.loop, false);
    }

    // Runs for the objects present at the start and for those added later, so sources and
    // capturedFrom stay current while the stream runs.
    static void global(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                       const spa_dict* props) {
        auto* self = static_cast<Connection*>(data);
        if (!props)
            return;
        if (is(type, PW_TYPE_INTERFACE_Node)) {
            if (!isSource(spa_dict_lookup(props, PW_KEY_MEDIA_CLASS)))
                return;
            const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
            const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
            // A source without a name is skipped, since open() could not ask for it; one without a
            // description is shown by its name.
            if (name)
                self->sources.push_back({id, name, description ? description : name});
        } else if (is(type, PW_TYPE_INTERFACE_Link)) {
            // Whatever the session manager linked the stream to is what it captures from.
            const uint32_t node =
                self->stream ? pw_stream_get_node_id(self->stream) : SPA_ID_INVALID;
            // The first test matters: a stream without a node id yet and a link without an input
            // node would both give SPA_ID_INVALID and compare equal.
            if (node != SPA_ID_INVALID && idIn(props, PW_KEY_LINK_INPUT_NODE) == node)
                self->capturedFrom = idIn(props, PW_KEY_LINK_OUTPUT_NODE);
        } else if (is(type, PW_TYPE_INTERFACE_Metadata)) {
            const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
            if (self->metadata || !name || std::strcmp(name, "default") != 0)
                return;
            self->metadata = static_cast<pw_proxy*>(
                pw_registry_bind(self->registry, id, type, PW_VERSION_METADATA, 0));
            if (!self->metadata)
                return;
            static const pw_metadata_events metadataEvents = [] {
                pw_metadata_events events{};
                events.version = PW_VERSION_METADATA_EVENTS;
                events.property = &Connection::property;
                return events;
            }();
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(self->metadata),
                                     &self->metadataListener, &metadataEvents, self);
            self->metadataPending = true;
        } else if (is(type, PW_TYPE_INTERFACE_Client)) {
            // The program's own connections: a sandbox's portal limits what they may see.
            const char* access = spa_dict_lookup(props, PW_KEY_ACCESS);
            // Only chooses the message when no source is visible: a permission to grant rather
            // than a microphone to plug in.
            if (idIn(props, PW_KEY_SEC_PID) == uint32_t(getpid()) && access &&
                std::strcmp(access, "unrestricted") != 0)
                self->restricted = true;
        }
    }

    // The event carries only an id. If the stream captures from 57, the removal of 57 loses the
    // stream, while that of 60 just shortens the list. Without a stream nothing is lost.
    static void globalRemoved(void* data, uint32_t id) {
        auto* self = static_cast<Connection*>(data);
        self->sources.erase(std::remove_if(self->sources.begin(), self->sources.end(),
                                           [id](const Source& s) { return s.id == id; }),
                            self->sources.end());
        if (self->stream && id == self->capturedFrom)
            self->markLost("the microphone went away");
        pw_thread_loop_signal(self->link.loop, false);
    }

    static int property(void* data, uint32_t subject, const char* key, const char*,
                        const char* value) {
        auto* self = static_cast<Connection*>(data);
        // The defaults are kept under subject 0, the same number as PW_ID_CORE; other subjects are
        // single objects.
        if (subject != PW_ID_CORE)
            return 0;
        // A null key means that all of the subject's properties were removed, a null value that
        // this one was.
        if (!key)
            self->defaultSource.clear();
        else if (std::strcmp(key, "default.audio.source") == 0)
            self->defaultSource = value ? nameIn(value) : std::string();
        return 0;
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        auto* self = static_cast<Connection*>(data);
        self->state = state;
        // Unconnected counts as a loss too, as the server can end a stream without an error. The
        // text may then be null, and reason() leaves out the tail.
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->markLost(error);
        pw_thread_loop_signal(self->link.loop, false);
    }

    // Runs on the realtime thread without the loop's lock, so it touches only the stream and the
    // callback. What the callback does here must fit within a cycle.
    static void process(void* data) {
        auto* self = static_cast<Connection*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer)
            return;
        const spa_data& block = buffer->buffer->datas[0];
        if (block.data && block.chunk) {
            // Offset and size are both held within the mapped block. With maxsize 4096, offset
            // 1024 and size 4096, 3072 bytes remain, which is 768 samples.
            const uint32_t offset = std::min(block.chunk->offset, block.maxsize);
            const uint32_t bytes = std::min(block.chunk->size, block.maxsize - offset);
            if (bytes >= frameBytes)
                self->capture(reinterpret_cast<const float*>(
                                  static_cast<const uint8_t*>(block.data) + offset),
                              int(bytes / frameBytes));
        }
        // Queued back even when it held nothing usable; otherwise the stream would run out of
        // buffers.
        pw_stream_queue_buffer(self->stream, buffer);
    }

    // Why open() failed, for the user.
    QString reason() const {
        // A refusal comes first, being more exact than the loss it may have caused. An empty
        // result means that nothing failed outright and the wait ran out; open() then words that
        // itself.
        if (refused(failureCode))
            return QStringLiteral(
                "Звуковой сервер PipeWire отказал программе в доступе к микрофону.");
        if (lost)
            return QStringLiteral("Звуковой сервер PipeWire прервал запись с микрофона") +
                   serverSaid(failure) + u'.';
        return {};
    }
};

PipeWireCapture::PipeWireCapture() = default;

// Defined here, where Connection is a complete type, as the unique_ptr needs to delete it.
PipeWireCapture::~PipeWireCapture() = default;

QString PipeWireCapture::name() const {
    return QString::fromLatin1(PipeWireOutput::driverName);
}

// Works on a local Connection and stores it only on success, so a failed open() leaves the driver
// closed, the previous stream having been closed first.
bool PipeWireCapture::open(int rate, int frames, const QString& device, Capture capture,
                           LostHandler lost, bool* fellBack, QString* error) {
    close();
    if (fellBack)
        *fellBack = false;
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    auto c = std::make_unique<Connection>();
    c->capture = std::move(capture);
    // On failure the loop is not locked, so plain fail() is right here. connectErrno stays 0 when
    // the thread loop or context failed, which gives the general message.
    if (!c->link.connect("lirovane-pipewire-capture", nullptr))
        return fail(refused(c->link.connectErrno)
                        ? QStringLiteral("Звуковой сервер PipeWire отказал программе в доступе.")
                        : QStringLiteral("Нет связи со звуковым сервером PipeWire."));
    // From here on the loop is locked until the end.
    const auto failLocked = [&](const QString& reason) {
        // The unlock has to come before c is destroyed: release() stops the loop and waits for its
        // thread, which could not finish while this thread still held the lock.
        pw_thread_loop_unlock(c->link.loop);
        return fail(reason);
    };
    if (!c->scan()) {
        // Read before failLocked() unlocks, as the loop's thread may still change the failure.
        const QString reason = c->reason();
        return failLocked(reason.isEmpty() ? QStringLiteral("Звуковой сервер PipeWire не ответил.")
                                           : reason);
    }
    if (c->sources.empty())
        return failLocked(
            c->restricted
                ? QStringLiteral("Доступ к микрофону не разрешён: звуковой сервер не показывает "
                                 "программе ни одного устройства записи. Разрешите ей доступ к "
                                 "микрофону в настройках рабочего стола.")
                : QStringLiteral("Нет ни одного устройства записи: микрофон не подключён."));
    const std::string wanted = device.toStdString();
    // An empty name asks for the default and is no replacement. A name the scan did not find
    // leaves target null and sets replaced, which the caller learns through fellBack only if the
    // open succeeds.
    const Source* target = wanted.empty() ? nullptr : c->source(wanted);
    const bool replaced = !wanted.empty() && !target;
    if (const Source* from = target ? target : c->source(c->defaultSource))
        c->capturedFrom = from->id;

    // node.latency sets the graph's cycle while the stream runs, as the output's does. Music,
    // not Communication: a desktop may lower other streams, the song among them, while a
    // stream of that role runs, or process the voice for a call.
    const std::string latency = std::to_string(frames) + '/' + std::to_string(rate);
    // For 128 frames at 48000 Hz latency reads "128/48000", a cycle of about 2.7 ms. pw_stream_new
    // takes ownership of the properties, so they are not freed here even when it fails.
    pw_properties* properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, "Lirovane", PW_KEY_NODE_NAME, "Lirovane-microphone", PW_KEY_MEDIA_NAME,
        "Микрофон", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    // Without this property the session manager chooses the source. A name that was not found is
    // never passed on.
    if (target)
        pw_properties_set(properties, PW_KEY_TARGET_OBJECT, target->name.c_str());
    c->stream = pw_stream_new(c->link.core, "Lirovane microphone", properties);
    if (!c->stream)
        return failLocked(QStringLiteral("Звуковой сервер PipeWire не открыл поток записи."));
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &Connection::stateChanged;
        events.process = &Connection::process;
        return events;
    }();
    // Added before connecting, so that the first state change is heard.
    pw_stream_add_listener(c->stream, &c->streamListener, &streamEvents, c.get());

    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    // The only format offered, and process() relies on it: plain floats of one channel. The
    // stream's converter adapts a source with another rate or more channels.
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = 1;
    info.rate = uint32_t(rate);
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // The session manager makes the link, the buffers come mapped so that process() can read them,
    // and process() runs on the realtime thread.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(c->stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0)
        return failLocked(QStringLiteral("Звуковой сервер PipeWire не открыл поток записи."));

    c->link.waitFor([&] { return c->state == PW_STREAM_STATE_STREAMING || c->lost; },
                    openTimeoutMs);
    // Both are tested, since lost stays set whatever state follows.
    const bool streaming = c->state == PW_STREAM_STATE_STREAMING && !c->lost;
    // Told from now on; a loss before this is the failure above.
    c->lostHandler = std::move(lost);
    if (!streaming) {
        const QString reason = c->reason();
        return failLocked(reason.isEmpty()
                              ? QStringLiteral("Микрофон не начал запись: звуковой сервер не "
                                               "подключил его к программе.")
                              : reason);
    }
    // From here the loop's thread can call the lost handler, even before open() has returned.
    pw_thread_loop_unlock(c->link.loop);
    if (fellBack)
        *fellBack = replaced;
    connection_ = std::move(c);
    return true;
}

// Once this returns, neither callback is called again. Closing twice does nothing more.
void PipeWireCapture::close() {
    connection_.reset();
}

// Stays true after a loss, until close().
bool PipeWireCapture::isOpen() const {
    return connection_ != nullptr;
}

bool PipeWireCapture::isLost() const {
    return connection_ && connection_->lost.load();
}

std::vector<CaptureDevice> PipeWireCapture::devices() const {
    Connection c;
    if (!c.link.connect("lirovane-pipewire-sources", nullptr))
        return {};
    // The result is not needed: after a timeout or an error the sources that did arrive are
    // listed.
    c.scan();
    // Copied under the lock, because the loop's thread runs until c is destroyed and may still
    // change the list.
    std::vector<Source> sources = c.sources;
    const std::string defaultSource = c.defaultSource;
    pw_thread_loop_unlock(c.link.loop);
    // Moves the default to the front and keeps the registry's order for the rest: a, b, c with
    // default b becomes b, a, c.
    std::stable_partition(sources.begin(), sources.end(),
                          [&](const Source& s) { return s.name == defaultSource; });
    std::vector<CaptureDevice> devices;
    devices.reserve(sources.size());
    for (const Source& s : sources)
        devices.push_back({QString::fromStdString(s.name), QString::fromStdString(s.description)});
    return devices;
}
