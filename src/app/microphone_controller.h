#pragma once

// The singer's microphone as the menu "Микрофон" sets it: hearing oneself, the echo, the level
// and the capture device, kept in the settings and handed to the player at once, between
// songs as well as during one; and the capture devices the system offers, for the menu.

#include "app/karaoke_settings.h"
#include "sound_client/microphone.h"

#include <QList>
#include <QObject>
#include <QString>

class SoundPlayer;

class MicrophoneController : public QObject {
    Q_OBJECT
public:
    // settings: where the microphone's settings live; it and the player must outlive it.
    MicrophoneController(SoundPlayer& player, KaraokeSettings& settings, QObject* parent = nullptr);

    // The microphone of the settings, given to the player and shown (once they are read); the
    // capture devices asked for, which the player hands on once the sound is there.
    void apply();

    void setHearSelf(bool on);
    void setEcho(Echo echo);
    // The echo after the one chosen, round to the first.
    void stepEcho();
    // steps: +1 or -1 step of the gain, within its bounds.
    void changeGain(int steps);
    // name: the device's, as the system calls it; empty for the system's default.
    void chooseDevice(const QString& name);
    // The devices asked for again: the list is about to be shown.
    void listDevices();

signals:
    // The microphone's settings as they now are.
    void microphoneShown(const MicrophoneSettings& settings);
    // The capture devices, the default first (empty: none at all), and the chosen one's name.
    void devicesShown(const QList<CaptureDevice>& devices, const QString& chosen);

private:
    void change(const MicrophoneSettings& microphone);
    void devicesChanged(const QList<CaptureDevice>& devices);

    SoundPlayer& player_;
    KaraokeSettings& settings_;
};
