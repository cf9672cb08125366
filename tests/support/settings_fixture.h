#pragma once

// A main window over a settings file of the test's choosing, so that a second one over the same
// file is the program's next start. Message boxes and process ends are caught by recorders the
// test keeps (one of each at a time: they replace a global handler).

#include "app/audio_engine.h"
#include "app/main_window.h"
#include "app/player.h"
#include "app/single_instance.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

#include <QFile>
#include <QStringList>

#include <memory>

struct MainWindowRun {
    MainWindowRun(const QString& settingsPath, const QString& lockPath)
        : store(settingsPath),
          player(engine),
          instance(lockPath),
          window(std::make_unique<Form2>(store, player)) {
        engine.setOutput(AudioEngine::Output::Offline);
        loaded = window->load(nullptr, instance);
    }
    ~MainWindowRun() {
        window.reset();
        engine.stop();
    }

    // The 21 values as the window shows them, in the stored order.
    QStringList shown() const {
        QStringList values;
        for (int n = 1; n <= ProgramSettings::entryCount; ++n) values << window->entryFile(n);
        for (int n = 1; n <= ProgramSettings::entryCount; ++n) values << window->entryName(n);
        values << window->windowTitle();
        return values;
    }

    SettingsStore store;
    AudioEngine engine;
    Player player;
    SingleInstance instance;
    std::unique_ptr<Form2> window;
    bool loaded = false;
};

namespace SettingsFixture {

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QList<SettingsStore::Value> valuesFor(const QStringList& texts) {
    QList<SettingsStore::Value> values;
    const QStringList keys = ProgramSettings::allKeys();
    for (int i = 0; i < texts.size() && i < keys.size(); ++i)
        values.append({keys.at(i), texts.at(i)});
    return values;
}

inline QStringList storedValues(const SettingsStore& store) {
    QStringList values;
    for (const QString& key : ProgramSettings::allKeys())
        values << store.read(QString::fromLatin1(ProgramSettings::section), key);
    return values;
}

}  // namespace SettingsFixture
