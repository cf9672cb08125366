/*
 * Makes a player on the borrowed engine, without a voice stage: recording fails.
 */
#include "sound_engine/engine_module.h"

#include "sound_engine/engine_player.h"

std::unique_ptr<ModulePlayer> EngineModule::createPlayer() {
    return std::make_unique<EnginePlayer>(engine_);
}
