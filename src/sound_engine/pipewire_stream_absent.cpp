// Where the program is built without PipeWire (Windows, macOS): no stream ever opens, and the
// output goes through SDL.

#include "sound_engine/pipewire_stream.h"

struct PipeWireStream::Connection {};

PipeWireStream::PipeWireStream() = default;

PipeWireStream::~PipeWireStream() = default;

bool PipeWireStream::open(int, int, Render, QString* error) {
    if (error)
        *error = QStringLiteral("PipeWire: not built in");
    return false;
}

void PipeWireStream::close() {}

bool PipeWireStream::isOpen() const {
    return false;
}

bool PipeWireStream::isLost() const {
    return false;
}
