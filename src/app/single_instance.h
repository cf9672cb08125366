#pragma once

// Tells whether another copy of the program runs for the same user. The first copy holds a
// lock file in the user's runtime folder for as long as it runs; a copy that crashed leaves
// a lock naming a dead process, which the next start takes over.

#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstance {
public:
    // The lock file of the program "Lirovane" for this user.
    static QString defaultLockPath();

    explicit SingleInstance(QString lockPath = defaultLockPath());

    // True when another running copy holds the lock. The first call that finds none takes the
    // lock for this process; later calls answer false again.
    bool anotherInstanceRunning();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};
