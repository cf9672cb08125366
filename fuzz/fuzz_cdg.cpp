// Any bytes through the CD+G decoder, whole and in slices, and through a seek back and forth:
// no crash, every pixel and colour index in the palette, the window inside the memory, and the
// same state whichever way the packets arrived.

#include "cdg/cdg_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkState(const Cdg::CdgDecoder& d) {
    const uchar* px = d.pixels();
    for (int i = 0; i < Cdg::screenWidth * Cdg::screenHeight; ++i)
        if (px[i] >= Cdg::colourCount)
            std::abort();
    if (d.borderColour() < 0 || d.borderColour() >= Cdg::colourCount ||
        d.transparentColour() < -1 || d.transparentColour() >= Cdg::colourCount ||
        d.hOffset() < 0 || d.hOffset() >= Cdg::tileWidth || d.vOffset() < 0 ||
        d.vOffset() >= Cdg::tileHeight)
        std::abort();
}

bool sameState(const Cdg::CdgDecoder& a, const Cdg::CdgDecoder& b) {
    return a.packets() == b.packets() &&
           std::memcmp(a.pixels(), b.pixels(), Cdg::screenWidth * Cdg::screenHeight) == 0 &&
           a.palette() == b.palette() && a.borderColour() == b.borderColour() &&
           a.transparentColour() == b.transparentColour() && a.hOffset() == b.hOffset() &&
           a.vOffset() == b.vOffset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Cdg;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qint64 packets = bytes.size() / packetSize;

    CdgDecoder whole;
    whole.feed(bytes);
    checkState(whole);

    // Slices of uneven lengths, from the first byte's value, cut packets anywhere.
    CdgDecoder sliced;
    const qsizetype step = size ? 1 + data[0] % 61 : 1;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        sliced.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
    if (!sameState(whole, sliced))
        std::abort();

    // Halfway, to the end, back to the middle.
    CdgDecoder seeked;
    seeked.decodeTo(packets / 2, bytes);
    checkState(seeked);
    seeked.decodeTo(packets + 5, bytes);
    if (!sameState(whole, seeked))
        std::abort();
    seeked.decodeTo(packets / 2, bytes);
    CdgDecoder half;
    half.feed(QByteArrayView(bytes).first(packets / 2 * packetSize));
    if (!sameState(half, seeked))
        std::abort();
    return 0;
}
