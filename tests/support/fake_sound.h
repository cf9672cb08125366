#pragma once

// A sound module that plays nothing: it keeps what the program asks of it, and its events
// happen when the test makes them happen. A press starts at once, from within play(), unless
// the test holds it (holdStarts) and starts it itself.

#include "sound_client/module_interface.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

struct FakeSound {
    // What it answers.
    std::vector<CaptureDevice> devices;  // to listCaptureDevices()
    bool holdStarts = false;             // presses wait for start()
    QString refuseRecording;             // a recording started fails at once, with this reason

    // What it was asked.
    QStringList played;  // every press, in turn
    int stops = 0;
    QList<MicrophoneSettings> microphones;  // every setMicrophone()
    int deviceQuestions = 0;
    QStringList recordings;  // every startRecording()
    int recordingStops = 0;

    // Where it stands.
    bool playing = false;
    QString song;  // the file pressed last
    bool recording = false;
    ModulePlayer::Events events;

    // The module over this, for the player; this must outlive what it makes.
    std::unique_ptr<SoundModule> module();

    // Its events, made to happen.
    void start();  // the press held starts
    void endSong();
    void changeDevices(const std::vector<CaptureDevice>& list);
    void notice(const QString& message);
    void failRecording(const QString& reason);
};
