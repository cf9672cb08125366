#include "sound_engine/audio_system.h"

#include "sound_engine/audio_engine.h"
#include "sound_engine/device_keeper.h"
#include "sound_engine/output_drivers.h"
#include "sound_engine/voice_stage.h"

#include <QCoreApplication>
#include <QFileInfo>

AudioSystem::AudioSystem(int bufferFrames) : engine_(std::make_unique<AudioEngine>()) {
    AudioEngine& engine = *engine_;
    // The voice asks the output only once the keeper is there: its thread is ended before the
    // keeper goes (the destructor).
    voice_ = std::make_unique<VoiceStage>(
        DeviceKeeper::rate, VoiceStage::Output{[this] { return output_->driver(); },
                                               [this] { return output_->bufferFrames(); },
                                               [this] { output_->request(); }});
    VoiceStage& voice = *voice_;
    DeviceKeeper::Events events;
    events.render = [&engine, &voice](float* out, int frames) {
        engine.render(out, frames);
        voice.mix(out, frames);
    };
    events.opened = [&engine, &voice](int latencyFrames) {
        engine.setOutputLatency(latencyFrames);
        engine.setOutputState(AudioEngine::Output::Device);
        voice.outputOpened();
    };
    // Drops the song that waits for the device, with its reason.
    events.failed = [&engine] { engine.setOutputState(AudioEngine::Output::None); };
    // Ends the song as if it had ended.
    events.lost = [&engine] { engine.stop(); };
    // The singer who hears themself keeps the device playing between songs too.
    events.sounding = [&engine, &voice] {
        return (engine.isPlaying() && !engine.isPaused()) || voice.hearsSelf();
    };
    output_ = std::make_unique<DeviceKeeper>(std::move(events), &OutputDrivers::forThisSystem,
                                             bufferFrames);
    engine.attachOutput(output_.get());
}

AudioSystem::~AudioSystem() {
    if (starter_.joinable())
        starter_.join();
    // The engine asks no more of the output, and the device's callback stops, before the
    // engine goes.
    engine_->attachOutput(nullptr);
    voice_->shutDown();
    output_.reset();
    voice_.reset();
}

QStringList AudioSystem::soundFontPaths() {
    QStringList paths;
    const QString chosen = qEnvironmentVariable("LIROVANE_SOUNDFONT");
    if (!chosen.isEmpty())
        paths << chosen;
    const QString candidates[] = {
        QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"),
        QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2"),
        QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"),
        QStringLiteral("/usr/share/soundfonts/default.sf2"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/soundfont.sf2"),
    };
    // Each file once: default-GM.sf2 is a link to one of the others.
    QStringList seen{QFileInfo(chosen).canonicalFilePath()};
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (!info.isFile() || seen.contains(info.canonicalFilePath()))
            continue;
        seen << info.canonicalFilePath();
        paths << path;
    }
    return paths;
}

void AudioSystem::startInBackground() {
    if (starter_.joinable())
        return;
    const QStringList soundFonts = soundFontPaths();
    starter_ =
        std::thread([this, soundFonts] { engine_->loadSoundFont(DeviceKeeper::rate, soundFonts); });
}
