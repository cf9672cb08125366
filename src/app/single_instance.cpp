#include "app/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

bool usableFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

}  // namespace

QString SingleInstance::defaultLockPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!usableFolder(folder)) {
        // No usable runtime folder (XDG_RUNTIME_DIR unset or broken): a folder of this
        // user's own under the temporary folder serves instead.
#ifdef Q_OS_UNIX
        const QString user = QString::number(::getuid());
#else
        const QString user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
#endif
        folder = QDir::tempPath() + QStringLiteral("/lirovane-") + user;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder + QStringLiteral("/Lirovane.lock");
}

SingleInstance::SingleInstance(QString lockPath) : path_(std::move(lockPath)) {}

bool SingleInstance::anotherInstanceRunning() {
    if (lock_)
        return false;
    auto lock = std::make_unique<QLockFile>(path_);
    // Stale time 0: a lock is never taken over because of its age, only when the process it
    // names is gone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        return false;
    }
    if (lock->error() == QLockFile::LockFailedError)
        return true;
    // The lock cannot be made at all (an unwritable folder): refusing every start would lock
    // the user out of the program, so this copy runs unguarded.
    return false;
}
