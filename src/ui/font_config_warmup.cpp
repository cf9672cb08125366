#include "ui/font_config_warmup.h"

#ifdef LIROVANE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontConfigWarmup::FontConfigWarmup() {
#ifdef LIROVANE_FONTCONFIG
    // The configuration it loads becomes fontconfig's current one, which Qt's own FcInit()
    // then finds ready.
    reader_ = std::thread([] { FcInit(); });
#endif
}

void FontConfigWarmup::finish() {
    if (reader_.joinable())
        reader_.join();
}

FontConfigWarmup::~FontConfigWarmup() {
    finish();
}
