// The entry of the sound module (lirovane_sound_module): the program's real sound, the engine
// playing through the output device, made by the factory the module exports beside the version
// of the interface it was built with.

#include "sound_client/module_interface.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/engine_player.h"
#include "sound_engine/voice_stage.h"

#include <QtGlobal>

namespace {

class DeviceModule : public SoundModule {
public:
    void startInBackground() override { audio_.startInBackground(); }
    std::unique_ptr<ModulePlayer> createPlayer() override {
        return std::make_unique<EnginePlayer>(audio_.engine(), &audio_.voice());
    }

private:
    AudioSystem audio_;
};

}  // namespace

extern "C" Q_DECL_EXPORT int lirovane_sound_module_version() {
    return soundModuleVersion;
}

extern "C" Q_DECL_EXPORT SoundModule* lirovane_create_sound_module() {
    return new DeviceModule;
}
