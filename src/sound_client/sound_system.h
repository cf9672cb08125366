#pragma once

// The program's sound: the sound module, loaded on a thread of its own so that neither its
// libraries, the sound server nor the soundfont delay the first window, and handed to the
// player once it is there. A module that is missing, is none or was built for another version
// of the interface (module_interface.h) leaves the player unavailable, saying why.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <thread>

class SoundPlayer;

class SoundSystem {
    Q_DECLARE_TR_FUNCTIONS(SoundSystem)

public:
    // modules: the files tried in turn; modulePaths() by default.
    explicit SoundSystem(SoundPlayer& player, QStringList modules = modulePaths());
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Loads the module, then it opens the output device and loads the soundfont, in the
    // background. Once only.
    void startInBackground();

    // Where the program looks for its module: beside the program (the build tree), then where
    // the package installs it, relative to the program's folder.
    static QStringList modulePaths(const QString& programDir);
    static QStringList modulePaths();

private:
    SoundPlayer& player_;
    QStringList modules_;
    std::thread loader_;
};
