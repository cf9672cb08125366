// Where the program is built without PipeWire (Windows, macOS): no stream ever opens, and the
// microphone is SDL's.

#include "sound_engine/pipewire_capture.h"

#include "sound_engine/pipewire_output.h"

struct PipeWireCapture::Connection {};

PipeWireCapture::PipeWireCapture() = default;

PipeWireCapture::~PipeWireCapture() = default;

QString PipeWireCapture::name() const {
    return QString::fromLatin1(PipeWireOutput::driverName);
}

bool PipeWireCapture::open(int, int, const QString&, Capture, LostHandler, bool* fellBack,
                           QString* error) {
    if (fellBack)
        *fellBack = false;
    if (error)
        *error = QStringLiteral("Программа собрана без PipeWire: записывать через него нельзя.");
    return false;
}

void PipeWireCapture::close() {}

bool PipeWireCapture::isOpen() const {
    return false;
}

bool PipeWireCapture::isLost() const {
    return false;
}

std::vector<CaptureDevice> PipeWireCapture::devices() const {
    return {};
}
