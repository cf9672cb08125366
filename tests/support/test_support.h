#pragma once

// Shared fixtures: message boxes and process ends caught instead of shown or carried out, and a
// main window over a temporary settings file and an engine that the test renders itself.

#include "app/audio_engine.h"
#include "app/main_window.h"
#include "app/player.h"
#include "app/single_instance.h"
#include "app/window_layer.h"
#include "settings/settings_store.h"

#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Records every message box instead of showing it, and answers it with `answer`.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    QList<WindowLayer::MessageBoxRequest> shown;
    QList<QMessageBox::StandardButton> answers;  // taken in turn; then Ok
};

// Records requests to end the process instead of ending it.
class EndProcessRecorder {
public:
    EndProcessRecorder();
    ~EndProcessRecorder();
    int count = 0;
};

struct MainWindowFixture {
    // load: run the main window's load sequence (with no start window).
    explicit MainWindowFixture(bool load = true);
    ~MainWindowFixture();

    QString settingsPath() const { return dir.filePath(QStringLiteral("Lirovane.ini")); }
    // Reads a stored value of the section "parametrs".
    QString stored(const QString& key) const;

    QTemporaryDir dir;
    SettingsStore store;
    AudioEngine engine;
    Player player;
    SingleInstance instance;
    MessageBoxRecorder boxes;
    EndProcessRecorder ends;
    std::unique_ptr<Form2> window;
};

namespace TestAudio {
inline constexpr int rate = 44100;
QString soundFont();  // the small soundfont the tests use
// Renders frames of stereo and returns them.
std::vector<float> render(AudioEngine& engine, int frames);
// The index of the first frame louder than threshold, or -1.
int firstSound(const std::vector<float>& samples, float threshold = 1e-4f);
float peak(const std::vector<float>& samples);
// Small fixtures, written into dir: a MIDI file of one long note from tick 0, and a WAV file of
// a sine tone (libsndfile).
QString writeMidi(const QString& dir, const QString& name, int note = 60);
QString writeWav(const QString& dir, const QString& name, int sampleRate, double seconds = 1.0,
                 int channels = 2, double frequency = 440.0);
// Waits (processing events) until the player has opened its file and handed it on.
bool waitStarted(Player& player, int timeoutMs = 5000);
}  // namespace TestAudio
