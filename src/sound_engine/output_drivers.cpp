#include "sound_engine/output_drivers.h"

#include "sound_engine/pipewire_output.h"
#include "sound_engine/sdl_output.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace OutputDrivers {

namespace {

struct Entry {
    const char* driver;
    Rules rules;
};

// The rules measured (see the header); a driver not named here gets the last row's.
const Entry table[] = {
    // 128 frames: with the render path that never waits and the stream's thread at realtime
    // priority, no kind of song broke at the sink in a minute, idle or with every core busy.
    {PipeWireOutput::driverName,
     {/*frames*/ 128, /*minFrames*/ 0, /*renewsPerPress*/ false, /*watchStall*/ true,
      /*keptWhileIdle*/ true}},
    {"pipewire", {256, 0, false, true, false}},
    {"pulseaudio", {512, 512, true, false, false}},
    {nullptr, {256, 0, false, false, false}},
};

}  // namespace

Rules rules(const QString& driver) {
    const Entry* entry = table;
    while (entry->driver && driver != QLatin1String(entry->driver)) ++entry;
    return entry->rules;
}

int bufferFrames(const QString& driver, int wanted) {
    const Rules r = rules(driver);
    return std::max(wanted > 0 ? wanted : r.frames, r.minFrames);
}

QString pipeWireSocket(const QProcessEnvironment& environment) {
    QString name = environment.value(QStringLiteral("PIPEWIRE_REMOTE"));
    if (name.isEmpty())
        name = QStringLiteral("pipewire-0");
    if (QDir::isAbsolutePath(name))
        return name;
    QString folder = environment.value(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    if (folder.isEmpty())
        folder = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (folder.isEmpty())
        return {};
    return folder + u'/' + name;
}

bool isSocket(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

QStringList order(const QProcessEnvironment& environment,
                  const std::function<bool(const QString& path)>& isSocket) {
    const QString sdl = QString::fromLatin1(sdlOwnOrder);
    // The user's choice is SDL's to read.
    if (!environment.value(QStringLiteral("SDL_AUDIODRIVER")).isEmpty())
        return {sdl};
    const QString socket = pipeWireSocket(environment);
    if (!socket.isEmpty() && isSocket(socket))
        return {QString::fromLatin1(PipeWireOutput::driverName), QStringLiteral("sdl/pipewire"),
                sdl};
    return {sdl};
}

std::unique_ptr<OutputDriver> make(const QString& entry) {
    if (entry == QLatin1String(PipeWireOutput::driverName))
        return std::make_unique<PipeWireOutput>();
    if (entry == QLatin1String(sdlOwnOrder))
        return std::make_unique<SdlOutput>(QString(), &bufferFrames);
    if (entry.startsWith(QLatin1String("sdl/")))
        return std::make_unique<SdlOutput>(entry.mid(4), &bufferFrames);
    return nullptr;
}

std::vector<std::unique_ptr<OutputDriver>> forThisSystem() {
    std::vector<std::unique_ptr<OutputDriver>> drivers;
    for (const QString& entry : order(QProcessEnvironment::systemEnvironment(), &isSocket))
        if (auto driver = make(entry))
            drivers.push_back(std::move(driver));
    return drivers;
}

}  // namespace OutputDrivers
