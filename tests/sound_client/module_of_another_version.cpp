// A sound module built against another version of the module's interface: the program must
// refuse it before calling anything of it but its version. Built twice: with
// MODULE_VERSION_OFFSET, one version ahead of the program's; without it, from before modules
// told their version.

#include "sound_client/module_interface.h"

#include <QtGlobal>

#include <cstdlib>

#ifdef MODULE_VERSION_OFFSET
extern "C" Q_DECL_EXPORT int lirovane_sound_module_version() {
    return soundModuleVersion + MODULE_VERSION_OFFSET;
}
#endif

extern "C" Q_DECL_EXPORT SoundModule* lirovane_create_sound_module() {
    std::abort();  // a SoundModule of another layout, which the program may not touch
}
