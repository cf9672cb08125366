#include "sound_engine/audio_system.h"

#include "sound_engine/audio_engine.h"
#include "sound_engine/audio_output.h"

#include <QCoreApplication>
#include <QFileInfo>

AudioSystem::AudioSystem()
    : engine_(std::make_unique<AudioEngine>()), output_(std::make_unique<AudioOutput>(*engine_)) {}

AudioSystem::~AudioSystem() {
    if (starter_.joinable())
        starter_.join();
    output_.reset();  // the device's callback stops before the engine goes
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
    starter_ = std::thread([this, soundFonts] { engine_->loadSoundFont(AudioOutput::rate, soundFonts); });
}
