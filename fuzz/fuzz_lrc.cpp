// Any bytes through the LRC reader: no crash, no hang, words in order.

#include "fuzz_checks.h"
#include "lyrics/lrc_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Lyrics;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // The encoding from the last byte, so that every one is tried as well as the guess.
    const auto encoding = Encoding(size ? data[size - 1] % 6 : 0);
    checkWords(readLrc(bytes, encoding).words);
    return 0;
}
