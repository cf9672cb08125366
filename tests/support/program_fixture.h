#pragma once

// The program as the windows tests meet it: a Program over a settings file and a lock of the
// test's choosing (by default in a temporary folder of its own) and an engine that the test
// renders itself, with its message boxes and process ends recorded. A second fixture over the
// same files is the program's next start.

#include "app/main_window.h"
#include "app/program.h"
#include "sound_engine/audio_engine.h"
#include "entries/entry_table.h"
#include "settings/settings_store.h"
#include "sound_client/sound_player.h"
#include "support/message_box_recorder.h"
#include "support/process_end_recorder.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct ProgramFixture {
    // load: open the main window at once, through the program's load sequence (with no start
    // window); otherwise the test calls program->showMainWindow() itself.
    explicit ProgramFixture(bool load = true);
    ProgramFixture(const QString& settingsPath, const QString& lockPath, bool load = true);
    // The program with its sound from the module files given instead of the engine, loaded as
    // the program loads it once start() is called; the main window is left to the test.
    explicit ProgramFixture(const QStringList& soundModules);
    ~ProgramFixture();

    Form2* window() const { return program->mainWindow(); }
    EntryTable& entries() const { return program->entries(); }
    SoundPlayer& player() const { return program->player(); }

    // A store over the program's settings file, for the test to prepare and read it.
    SettingsStore& store() { return store_; }
    QString settingsPath() const { return store_.filePath(); }
    QString lockPath() const { return lockPath_; }
    // A stored value of the section "parametrs".
    QString stored(const QString& key) const;
    // The 21 values as the main window shows them, in the stored order: the ten paths, the ten
    // names, the title.
    QStringList shown() const;

    QTemporaryDir dir;
    MessageBoxRecorder boxes;
    ProcessEndRecorder ends;
    AudioEngine engine;
    std::unique_ptr<Program> program;
    bool loaded = false;

private:
    SettingsStore store_;
    QString lockPath_;
};
