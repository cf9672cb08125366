#pragma once

// The program over the fake sound module, with its message boxes and process ends recorded
// and its settings and lock in a temporary folder of its own: the tests of what the windows
// ask of the sound and what they show of its answers.

#include "app/main_window.h"
#include "app/program.h"
#include "support/fake_sound.h"
#include "support/message_box_recorder.h"
#include "support/process_end_recorder.h"

#include <QTemporaryDir>

#include <memory>

struct FakeSoundProgram {
    // devices: what the module offers; settingsPath: another start's file, or a new one. The
    // main window is loaded at once.
    explicit FakeSoundProgram(const std::vector<CaptureDevice>& devices,
                              const QString& settingsPath = QString());
    ~FakeSoundProgram();

    Form2* window() const { return program->mainWindow(); }
    QString settingsPath() const { return settingsPath_; }

    QTemporaryDir dir;
    MessageBoxRecorder boxes;
    ProcessEndRecorder ends;
    FakeSound sound;  // before the program, which it outlives
    std::unique_ptr<Program> program;
    bool loaded = false;

private:
    QString settingsPath_;
};
