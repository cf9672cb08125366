// Where the program is built without PipeWire (Windows, macOS): no stream ever opens, and the
// output goes through SDL.

#include "sound_engine/pipewire_output.h"

struct PipeWireOutput::Connection {};

PipeWireOutput::PipeWireOutput() = default;

PipeWireOutput::~PipeWireOutput() = default;

bool PipeWireOutput::open(int, int, Render, LostHandler, QString* error) {
    if (error)
        *error = QStringLiteral("PipeWire: not built in");
    return false;
}

void PipeWireOutput::close() {}

bool PipeWireOutput::isOpen() const {
    return false;
}

bool PipeWireOutput::isLost() const {
    return false;
}

bool PipeWireOutput::setActive(bool) {
    return false;
}

int PipeWireOutput::latency() const {
    return 0;
}

std::vector<OutputDevice> PipeWireOutput::devices() const {
    return {};
}
