#pragma once

// SongAdjust belongs to the sound's interface, which the windows see without the engine.
#include "sound/song_adjust.h"
