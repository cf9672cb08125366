#pragma once

// The running program and its composition root: the services that live from start to end (the
// settings store, the entry table, each entry's song settings, the sound, the single-instance
// lock) and the road from the start window to the main window. It runs the start-up sequence,
// stores, and wires what the main window asks for to the song's controller, the microphone's
// and the karaoke session.

#include "app/karaoke_settings.h"
#include "entries/entry_table.h"
#include "process/single_instance.h"
#include "settings/settings_store.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class KaraokeSession;
class MicrophoneController;
class Form1;
class Form2;
class SongController;
class SoundModule;
class SoundPlayer;
class SoundSystem;

class Program : public QObject {
    Q_OBJECT
public:
    // The user's own settings file and lock, and the sound module beside the program.
    Program();
    // For tests: the given settings file and lock, and the sound of the caller's choosing: one
    // at hand (an engine that the caller renders), or the module loaded from the files given.
    Program(const QString& settingsPath, const QString& lockPath,
            std::unique_ptr<SoundModule> sound);
    Program(const QString& settingsPath, const QString& lockPath, const QStringList& soundModules);
    ~Program() override;

    // Shows the start window, and once it is painted loads the sound in the background.
    void start();

    // The main window: created and loaded on the first call, then shown. The load closes the
    // start window, ends the process if another copy runs and reads the stored values; a
    // damaged settings file is told of over the window once it is shown. False when the process
    // is to end.
    bool showMainWindow();

    Form2* mainWindow() const;
    EntryTable& entries() { return entries_; }
    SoundPlayer& player() { return *player_; }
    KaraokeSession& karaoke() { return *karaoke_; }
    SongController& song() { return *song_; }
    MicrophoneController& microphone() { return *microphone_; }
    // The section "karaoke" as it stands: each entry's song settings, the volume and the
    // microphone (the screen's own values as last read or stored).
    const KaraokeSettings& karaokeSettings() const { return settings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The sound output and the soundfont, started once, in the background.
    void startSound();
    bool load();
    void saveEntries();
    void resetEntries();
    // Stores all 21 values; while that fails, asks whether to try again or leave unsaved.
    void storeAll();
    // Writes the 21 values and the karaoke screen's own section, in one write.
    bool writeAll(QString* error);
    SettingsStore::SectionValues karaokeValues();
    void startWindowClosed();

    SettingsStore store_;
    SingleInstance instance_;
    EntryTable entries_;
    KaraokeSettings settings_;
    std::unique_ptr<SoundPlayer> player_;
    std::unique_ptr<SoundSystem> audio_;  // none when the sound is the caller's
    bool soundStarted_ = false;
    std::unique_ptr<KaraokeSession> karaoke_;
    std::unique_ptr<SongController> song_;
    std::unique_ptr<MicrophoneController> microphone_;
    QPointer<Form1> startWindow_;
    QPointer<Form2> mainWindow_;
    bool mainWindowRequested_ = false;
};
