#include "lyrics/text_encoding.h"

#include <uchardet/uchardet.h>

#include <array>
#include <memory>

namespace Lyrics {

namespace {

using Table = std::array<char16_t, 128>;  // bytes 0x80-0xFF

// From the code pages' definitions; bytes a code page leaves undefined keep their own value,
// as the decoders of web browsers do.
constexpr Table windows1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0-0xFF: А..я in alphabetical order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

constexpr Table koi8r = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451,
    0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x00A9,
    // 0xC0-0xFF: the letters in the order of the Latin ones they sound like
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426,
    0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428,
    0x042D, 0x0429, 0x0427, 0x042A};

constexpr Table cp866 = {
    // 0x80-0xAF: А..Я, а..п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0-0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0-0xEF: р..я, then Ё ё Є є Ї ї Ў ў and signs
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Windows-1252: Latin-1 but for 0x80-0x9F.
constexpr std::array<char16_t, 32> windows1252Low = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QByteArrayView withoutBom(QByteArrayView bytes) {
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

bool hasHighBytes(QByteArrayView bytes) {
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return true;
    return false;
}

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const uchar c = *p++;
        if (c < 0x80)
            continue;
        int more;
        uint min;
        uint code;
        if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        p += more;
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

const char* qtName(Encoding encoding) {
    switch (encoding) {
        case Encoding::Windows1251:
            return "windows-1251";
        case Encoding::Koi8R:
            return "KOI8-R";
        case Encoding::Cp866:
            return "IBM866";
        case Encoding::Latin1:
            return "windows-1252";
        case Encoding::Auto:
        case Encoding::Utf8:
            break;
    }
    return "UTF-8";
}

// What uchardet names, in the encodings this program decodes; "all" is what it was given.
Encoding fromDetected(const QByteArray& name, const QByteArray& all) {
    if (name == "UTF-8")
        return Encoding::Utf8;  // with a stray byte or two
    if (name == "KOI8-R" || name == "KOI8-U")
        return Encoding::Koi8R;
    if (name == "IBM866")
        return Encoding::Cp866;
    // Short Russian fragments in Windows-1251 often come out as these.
    if (name == "WINDOWS-1251" || name == "MAC-CYRILLIC" || name == "IBM855" ||
        name == "ISO-8859-5")
        return Encoding::Windows1251;
    // Any other answer (some Latin code page, or none) is no more than a guess. In a Latin
    // text most letters are ASCII; in a single-byte Cyrillic one nearly all are high bytes.
    qsizetype high = 0, ascii = 0;
    for (char c : all) {
        if (uchar(c) >= 0x80)
            ++high;
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
            ++ascii;
    }
    if (high * 10 < (high + ascii) * 3)
        return Encoding::Latin1;
    // Windows-1251, the commonest Russian case, for the rest: uchardet often fails on short
    // fragments, and a Russian song's words are the likelier by far.
    return Encoding::Windows1251;
}

}  // namespace

QString encodingName(Encoding encoding) {
    if (encoding == Encoding::Auto)
        return QStringLiteral("auto");
    return QString::fromLatin1(qtName(encoding));
}

std::optional<Encoding> encodingNamed(QStringView name) {
    for (Encoding encoding : allEncodings)
        if (name.compare(encodingName(encoding), Qt::CaseInsensitive) == 0)
            return encoding;
    return std::nullopt;
}

Encoding detectEncoding(const QList<QByteArray>& pieces) {
    bool high = false;
    bool utf8 = true;
    for (const QByteArray& piece : pieces) {
        const QByteArrayView bytes = withoutBom(piece);
        if (hasHighBytes(bytes)) {
            high = true;
            utf8 = utf8 && isUtf8(bytes);
        }
    }
    if (!high || utf8)
        return Encoding::Utf8;

    // A thousand letters settle any song, and uchardet's time grows with what it is given
    // (some 0.3 µs a byte): the start of the words is enough.
    constexpr qsizetype enough = 2048;
    QByteArray all;
    for (const QByteArray& piece : pieces) {
        if (all.size() >= enough)
            break;
        all += withoutBom(piece);
    }
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    QByteArray name;
    if (detector &&
        uchardet_handle_data(detector.get(), all.constData(), size_t(all.size())) == 0) {
        uchardet_data_end(detector.get());
        name = QByteArray(uchardet_get_charset(detector.get())).toUpper();
    }
    return fromDetected(name, all);
}

TextDecoder::TextDecoder(Encoding encoding)
    : encoding_(encoding == Encoding::Auto ? Encoding::Utf8 : encoding),
      qt_(qtName(encoding_), QStringConverter::Flag::Stateless) {}

QString TextDecoder::operator()(QByteArrayView bytes) {
    bytes = withoutBom(bytes);
    if (!hasHighBytes(bytes))
        return QString::fromLatin1(bytes);
    if (encoding_ == Encoding::Utf8)
        return QString::fromUtf8(bytes);
    if (qt_.isValid())
        return qt_.decode(bytes);
    return decodeWithTable(bytes, encoding_);
}

QString decode(QByteArrayView bytes, Encoding encoding) {
    if (encoding == Encoding::Auto)
        encoding = detectEncoding({bytes.toByteArray()});
    return TextDecoder(encoding)(bytes);
}

QString decodeWithTable(QByteArrayView bytes, Encoding encoding) {
    bytes = withoutBom(bytes);
    const Table* table = nullptr;
    switch (encoding) {
        case Encoding::Windows1251:
            table = &windows1251;
            break;
        case Encoding::Koi8R:
            table = &koi8r;
            break;
        case Encoding::Cp866:
            table = &cp866;
            break;
        case Encoding::Latin1:
            break;
        case Encoding::Auto:
        case Encoding::Utf8:
            return QString::fromUtf8(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : bytes) {
        const uchar b = uchar(c);
        if (b < 0x80)
            *out++ = QLatin1Char(char(b));
        else if (table)
            *out++ = QChar((*table)[b - 0x80]);
        else
            *out++ = QChar(b < 0xA0 ? windows1252Low[b - 0x80] : char16_t(b));
    }
    return text;
}

}  // namespace Lyrics
