#include "process/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool usableFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

// A folder only this user can write, made when missing. A folder of that name that belongs to
// someone else (or is a link) is not used: its owner could take the lock away.
bool privateFolder(const QString& path) {
    QDir().mkpath(path);
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink() || !info.isWritable())
        return false;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        return false;
#endif
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

#ifdef Q_OS_UNIX
// Removes a lock file that no running copy holds any more, and says whether it is gone. Every
// copy locks its lock file (flock) before it writes its process id into it, and the system
// drops that lock when the process ends however it ends. So a lock file with contents that
// nobody has locked belongs to no running copy, whatever process id it names. An empty one
// may be one a copy has only just made: it is given a moment to be filled first.
bool removeAbandonedLock(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat opened {};
    QElapsedTimer waited;
    waited.start();
    while (::fstat(fd, &opened) == 0 && opened.st_size == 0 && waited.elapsed() < 300)
        QThread::msleep(10);
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat named {};
        // Only the file that was examined: another copy may have replaced it meanwhile.
        if (::stat(name.constData(), &named) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            removed = ::unlink(name.constData()) == 0;
        else
            removed = true;
    }
    ::close(fd);  // also drops the flock
    return removed;
}
#else
bool removeAbandonedLock(const QString&) {
    return false;
}
#endif

}  // namespace

QString SingleInstance::defaultLockPath() {
    const QString name = QStringLiteral("/Lirovane.lock");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (usableFolder(runtime))
        return runtime + name;
        // No usable runtime folder (XDG_RUNTIME_DIR unset, missing or not this user's).
#ifdef Q_OS_UNIX
    const QString user = QString::number(::geteuid());
#else
    const QString user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
#endif
    const QString temporary = QDir::tempPath() + QStringLiteral("/lirovane-") + user;
    if (privateFolder(temporary))
        return temporary + name;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/Lirovane");
    if (privateFolder(cache))
        return cache + name;
    return temporary + name;
}

SingleInstance::SingleInstance(QString lockPath) : path_(std::move(lockPath)) {}

bool SingleInstance::anotherInstanceRunning() {
    if (lock_)
        return false;
    auto lock = std::make_unique<QLockFile>(path_);
    // Stale time 0: a lock is never taken over because of its age, only when no running copy
    // holds it.
    lock->setStaleLockTime(0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            return false;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            // The lock cannot be made at all (an unwritable folder): refusing every start
            // would lock the user out of the program, so this copy runs unguarded.
            return false;
        }
        // Qt takes over a lock naming a dead process, but not an empty one (left by a crash
        // while it was being written) nor one whose process id now belongs to a process it may
        // not look at.
        if (!removeAbandonedLock(path_))
            return true;
    }
    return true;
}
