/*
 * Sets the fake sound's answers, builds the program over it and opens the main window.
 */
#include "support/fake_sound_program.h"

FakeSoundProgram::FakeSoundProgram(const std::vector<CaptureDevice>& devices,
                                   const QString& settingsPath)
    : settingsPath_(settingsPath.isEmpty() ? dir.filePath(QStringLiteral("Lirovane.ini"))
                                           : settingsPath) {
    // Filled before module() is handed over, so the program finds these devices from the start.
    sound.devices = devices;
    program = std::make_unique<Program>(
        settingsPath_, dir.filePath(QStringLiteral("Lirovane.lock")), sound.module());
    loaded = program->showMainWindow();
}

FakeSoundProgram::~FakeSoundProgram() {
    program.reset();
}
