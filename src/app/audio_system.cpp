/*
 * Brings the sound up on one worker thread. The device opens first because its sample rate is what
 * the engine is then prepared with, and the soundfont path is found on the calling thread and
 * copied into the worker.
 */
#include "app/audio_system.h"

#include "app/audio_engine.h"
#include "app/audio_output.h"

#include <QCoreApplication>
#include <QFileInfo>

AudioSystem::AudioSystem()
    : engine_(std::make_unique<AudioEngine>()), output_(std::make_unique<AudioOutput>(*engine_)) {}

AudioSystem::~AudioSystem() {
    // The worker uses both members through this, so it must finish before either is destroyed.
    if (starter_.joinable())
        starter_.join();
    output_.reset();  // the device's callback stops before the engine goes
}

QString AudioSystem::soundFontPath() {
    const QString chosen = qEnvironmentVariable("LIROVANE_SOUNDFONT");
    if (!chosen.isEmpty())
        return chosen;
    const QString candidates[] = {
        QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"),
        QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2"),
        QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"),
        QStringLiteral("/usr/share/soundfonts/default.sf2"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/soundfont.sf2"),
    };
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    return {};
}

void AudioSystem::startInBackground() {
    // A finished thread stays joinable until joined, so a second call does nothing, even after the
    // device failed to open.
    if (starter_.joinable())
        return;
    const QString soundFont = soundFontPath();
    starter_ = std::thread([this, soundFont] {
        QString error;
        if (!output_->open(&error)) {
            engine_->setOutput(AudioEngine::Output::None);
            return;
        }
        engine_->setOutput(AudioEngine::Output::Device);
        engine_->prepare(output_->sampleRate(), soundFont);
    });
}
