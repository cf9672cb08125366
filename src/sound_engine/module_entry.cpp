// The entry of the sound module (lirovane_sound_module): the program's real sound, the engine
// playing through the output device, made by the one function the module exports.

#include "sound_client/module_interface.h"
#include "sound_engine/audio_system.h"
#include "sound_engine/player_backend.h"

#include <QtGlobal>

namespace {

class DeviceModule : public SoundModule {
public:
    void startInBackground() override { audio_.startInBackground(); }
    std::unique_ptr<SoundBackend> createBackend() override {
        return std::make_unique<PlayerBackend>(audio_.engine());
    }

private:
    AudioSystem audio_;
};

}  // namespace

extern "C" Q_DECL_EXPORT SoundModule* lirovane_create_sound_module() {
    return new DeviceModule;
}
