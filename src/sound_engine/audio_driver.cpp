/*
 * Works out from the environment where PipeWire's socket should be, and puts SDL's pipewire driver
 * first only if a socket is found there.
 */
#include "sound_engine/audio_driver.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace AudioDriver {

QString pipeWireSocket(const QProcessEnvironment& environment) {
    QString name = environment.value(QStringLiteral("PIPEWIRE_REMOTE"));
    if (name.isEmpty())
        name = QStringLiteral("pipewire-0");
    // An absolute name is the whole path; the folder variables are not read.
    if (QDir::isAbsolutePath(name))
        return name;
    QString folder = environment.value(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    if (folder.isEmpty())
        folder = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (folder.isEmpty())
        return {};
    // With only XDG_RUNTIME_DIR=/run/user/1000 set, this gives /run/user/1000/pipewire-0.
    return folder + u'/' + name;
}

QStringList order(const QProcessEnvironment& environment,
                  const std::function<bool(const QString& path)>& isSocket) {
    // The user's choice is SDL's to read.
    if (!environment.value(QStringLiteral("SDL_AUDIODRIVER")).isEmpty())
        return {QString()};
    const QString socket = pipeWireSocket(environment);
    if (!socket.isEmpty() && isSocket(socket))
        return {QStringLiteral("pipewire"), QString()};
    return {QString()};
}

bool isSocket(const QString& path) {
    struct stat info {};
    // stat() follows symbolic links; a path that cannot be examined counts as no socket.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace AudioDriver
