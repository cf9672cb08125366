#include "app/program.h"

#include "app/audio_system.h"
#include "app/main_window.h"
#include "app/player.h"
#include "app/start_window.h"

#include <QCoreApplication>

Program::Program()
    : audio_(std::make_unique<AudioSystem>()),
      player_(std::make_unique<Player>(audio_->engine())) {}

Program::~Program() = default;

Form2* Program::mainWindow() const {
    return mainWindow_;
}

void Program::start() {
    startWindow_ = new Form1;
    connect(startWindow_, &Form1::showMainWindowRequested, this, &Program::showMainWindow);
    connect(startWindow_, &Form1::closed, this, &Program::startWindowClosed);
    startWindow_->show();
    // The output and the soundfont come up on a thread of their own once the start window is
    // on the screen; a press that comes earlier plays as soon as they are ready.
    QMetaObject::invokeMethod(
        this, [this] { audio_->startInBackground(); }, Qt::QueuedConnection);
}

void Program::showMainWindow() {
    if (!mainWindow_) {
        mainWindowRequested_ = true;
        mainWindow_ = new Form2(store_, *player_);
        if (!mainWindow_->load(startWindow_, instance_))
            return;
    }
    mainWindow_->show();
}

void Program::startWindowClosed() {
    // Closed by the user before the main window was asked for: nothing was read, nothing is
    // stored, the program ends.
    if (!mainWindowRequested_)
        QCoreApplication::quit();
}
