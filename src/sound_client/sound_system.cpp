/*
 * Finds the sound module's library, checks it and starts it on a thread of its own, then posts the
 * outcome to the application's thread. There the player gets either the module through attach() or
 * a reason through unavailable(). The thread works on copies of the path list and a guarded
 * pointer to the player, not on this object's members. The destructor waits for the thread, but
 * the posted call may still run after it.
 */
#include "sound_client/sound_system.h"

#include "sound_client/module_interface.h"
#include "sound_client/sound_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>

#include <memory>

namespace {

// A library without the version function counts as version 1. Only an equal version is accepted
// later, so a newer module is refused as well as an older one.
int moduleVersion(QLibrary& library) {
    const auto version =
        reinterpret_cast<SoundModuleVersionFunction>(library.resolve(soundModuleVersionName));
    return version ? version() : 1;
}

}  // namespace

SoundSystem::SoundSystem(SoundPlayer& player, QStringList modules)
    : player_(player), modules_(std::move(modules)) {}

SoundSystem::~SoundSystem() {
    // Destroying a std::thread that is still joinable ends the process, so a load under way is
    // waited for. Without a start there is nothing to join.
    if (loader_.joinable())
        loader_.join();
}

QStringList SoundSystem::modulePaths(const QString& programDir) {
    const QString name = QStringLiteral(LIROVANE_SOUND_MODULE_NAME);
    const QDir dir(programDir);
    return {dir.filePath(name),
            QDir::cleanPath(dir.filePath(QStringLiteral(LIROVANE_SOUND_MODULE_DIR) + u'/' + name))};
}

QStringList SoundSystem::modulePaths() {
    return modulePaths(QCoreApplication::applicationDirPath());
}

void SoundSystem::startInBackground() {
    // Still true after the thread has finished, until it is joined, so a second call does nothing.
    if (loader_.joinable())
        return;
    QPointer<SoundPlayer> player(&player_);
    loader_ = std::thread([player, modules = modules_] {
        // The first file that is there is the one meant; what is wrong with it is the reason.
        QString path = modules.value(0);
        // If none exists, path stays the first entry and the message names that one. An empty list
        // gives an empty path, which fails the existence check below.
        for (const QString& candidate : modules)
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        QLibrary library(path);
        QString problem;
        // Shared, so that the posted call can be copied; the window thread takes the module out.
        auto module = std::make_shared<std::unique_ptr<SoundModule>>();
        // The order matters: each test needs the one before it, and the first that fails supplies
        // the reason. The module is created only when all have passed.
        if (!QFileInfo::exists(path)) {
            problem = tr("нет файла %1").arg(QDir::toNativeSeparators(path));
        } else if (!library.load()) {
            problem = library.errorString();
        } else if (auto create = reinterpret_cast<SoundModuleFactory>(
                       library.resolve(soundModuleFactoryName));
                   !create) {
            problem = tr("%1 не звуковой модуль: в нём нет функции %2")
                          .arg(QDir::toNativeSeparators(path),
                               QString::fromLatin1(soundModuleFactoryName));
        } else if (const int version = moduleVersion(library); version != soundModuleVersion) {
            // Its types are laid out otherwise: not even its factory may be called.
            problem = tr("%1 — звуковой модуль версии %2, а программе нужен модуль версии %3")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(version)
                          .arg(soundModuleVersion);
        } else {
            // Never unloaded: its code runs until the process ends.
            module->reset(create());
            (*module)->startInBackground();
        }
        // Queued to the application object, so the player and its signals are used on that
        // object's thread, once its event loop gets to the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [player, module, problem] {
                // The player may be gone by the time the call runs; a loaded module is then
                // destroyed with the last copy of this lambda.
                if (!player)
                    return;
                if (*module)
                    player->attach(std::move(*module));
                else
                    player->unavailable(
                        tr("Не удалось загрузить звуковой модуль программы: %1").arg(problem));
            },
            Qt::QueuedConnection);
    });
}
