/*
 * Each setter copies the stored microphone settings, alters one field and passes the copy to
 * change(), which stores it, hands it to the player and reports the result. Device lists travel
 * the other way, from the player's signal out through devicesShown.
 */
#include "app/microphone_controller.h"

#include "sound_client/sound_player.h"

MicrophoneController::MicrophoneController(SoundPlayer& player, KaraokeSettings& settings,
                                           QObject* parent)
    : QObject(parent), player_(player), settings_(settings) {
    connect(&player_, &SoundPlayer::captureDevicesChanged, this,
            &MicrophoneController::devicesChanged);
}

// Sends the settings without comparing: change() skips the player when nothing differs, so
// settings just read would never reach it that way.
void MicrophoneController::apply() {
    player_.setMicrophone(settings_.microphone);
    emit microphoneShown(settings_.microphone);
    player_.listCaptureDevices();
}

void MicrophoneController::change(const MicrophoneSettings& microphone) {
    if (microphone != settings_.microphone) {
        settings_.microphone = microphone;
        player_.setMicrophone(microphone);
    }
    // Shown even when nothing changed: a click has already turned the item it came from.
    emit microphoneShown(settings_.microphone);
}

void MicrophoneController::setHearSelf(bool on) {
    MicrophoneSettings microphone = settings_.microphone;
    microphone.hearSelf = on;
    change(microphone);
}

void MicrophoneController::setEcho(Echo echo) {
    MicrophoneSettings microphone = settings_.microphone;
    microphone.echo = echo;
    change(microphone);
}

void MicrophoneController::stepEcho() {
    setEcho(nextEcho(settings_.microphone.echo));
}

void MicrophoneController::changeGain(int steps) {
    MicrophoneSettings microphone = settings_.microphone;
    // Counts from the stored gain, so repeated presses add up: at step 3, -1 asks for step 2. The
    // sum is unchecked here; any bounds come from fromStep.
    microphone.gain = MicGain::fromStep(microphone.gain.step() + steps);
    change(microphone);
}

void MicrophoneController::chooseDevice(const QString& name) {
    MicrophoneSettings microphone = settings_.microphone;
    microphone.device = name;
    // The item chosen carries the check already.
    change(microphone);
}

void MicrophoneController::listDevices() {
    player_.listCaptureDevices();
}

void MicrophoneController::devicesChanged(const QList<CaptureDevice>& devices) {
    // The stored name goes out even if devices lacks it, and the setting stays unchanged.
    emit devicesShown(devices, settings_.microphone.device);
}
