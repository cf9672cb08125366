#pragma once

// The running program: the services that live from start to end (settings store, audio,
// single-instance lock) and the road from the start window to the main window.

#include "app/single_instance.h"
#include "settings/settings_store.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AudioSystem;
class Form1;
class Form2;
class Player;

class Program : public QObject {
    Q_OBJECT
public:
    Program();
    ~Program() override;

    // Shows the start window and starts the audio output in the background.
    void start();

    Form2* mainWindow() const;

public slots:
    // Creates and loads the main window on its first call, then shows it.
    void showMainWindow();

private:
    void startWindowClosed();

    SettingsStore store_;
    SingleInstance instance_;
    std::unique_ptr<AudioSystem> audio_;
    std::unique_ptr<Player> player_;
    QPointer<Form1> startWindow_;
    QPointer<Form2> mainWindow_;
    bool mainWindowRequested_ = false;
};
