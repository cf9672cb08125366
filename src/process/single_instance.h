#pragma once

// Tells whether another copy of the program runs for the same user. The first copy holds a
// lock file in the user's runtime folder for as long as it runs. A lock that no running copy
// holds any more (the copy crashed, even while it was writing the lock, or its process id now
// belongs to another program) does not refuse the next start: it is taken over.

#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstance {
public:
    // The lock file of the program "Lirovane" for this user: in the runtime folder, or when
    // there is no usable one, in a private folder of this user's own under the temporary folder
    // (then in the user's cache folder).
    static QString defaultLockPath();

    explicit SingleInstance(QString lockPath = defaultLockPath());

    QString lockPath() const { return path_; }

    // True when another running copy holds the lock. The first call that finds none takes the
    // lock for this process; later calls answer false again. When the lock cannot be made at
    // all (an unusable folder), this copy runs unguarded rather than never.
    bool anotherInstanceRunning();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};
