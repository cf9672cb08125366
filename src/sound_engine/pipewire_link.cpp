#include "sound_engine/pipewire_link.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

bool PipeWireLink::connect(const char* threadName, QString* error) {
    initialise();
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = QStringLiteral("PipeWire: ") + reason;
        return false;
    };
    loop = pw_thread_loop_new(threadName, nullptr);
    if (!loop)
        return fail(QStringLiteral("no thread loop"));
    // The configuration of realtime clients: its module raises the thread that runs the
    // stream's cycles to realtime priority (through RealtimeKit where the desktop has it),
    // as every audio player's stream on PipeWire does. Without it that thread runs at
    // normal priority, and with every core busy at 128 frames the sink heard a break
    // of a cycle 82 times a minute.
    context = pw_context_new(pw_thread_loop_get_loop(loop),
                             pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context)
        return fail(QStringLiteral("no context"));
    if (pw_thread_loop_start(loop) != 0)
        return fail(QStringLiteral("the thread loop did not start"));
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        connectErrno = errno;
        pw_thread_loop_unlock(loop);
        return fail(QString::fromLocal8Bit(std::strerror(connectErrno)));
    }
    return true;
}

void PipeWireLink::listen(const pw_core_events& events, void* data) {
    pw_core_add_listener(core, &coreListener, &events, data);
    listening = true;
}

void PipeWireLink::finish() {
    if (context)
        pw_context_destroy(context);
    if (loop)
        pw_thread_loop_destroy(loop);
    loop = nullptr;
    context = nullptr;
}
