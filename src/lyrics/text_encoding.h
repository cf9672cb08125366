#pragma once

// The encodings the words of a song come in. Russian karaoke files are mostly Windows-1251,
// some KOI8-R or CP866, newer ones UTF-8; the bytes carry no label, so Auto guesses from all
// the words of a song together.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <array>
#include <optional>

namespace Lyrics {

// Latin1 decodes as Windows-1252, its superset on the systems these files come from (curly
// quotes and dashes at 0x80-0x9F), as web browsers do with the same label.
enum class Encoding { Auto, Windows1251, Koi8R, Cp866, Utf8, Latin1 };

// Every encoding once, in the order the menu "Кодировка текста" offers them: a new encoding
// added here is offered and stored with no other change.
inline constexpr std::array<Encoding, 6> allEncodings = {
    Encoding::Auto,  Encoding::Windows1251, Encoding::Koi8R,
    Encoding::Cp866, Encoding::Utf8,        Encoding::Latin1,
};

// "windows-1251", "KOI8-R", "IBM866", "UTF-8", "windows-1252"; "auto" for Auto.
QString encodingName(Encoding encoding);
// The encoding of that name, in any case; nothing for any other text.
std::optional<Encoding> encodingNamed(QStringView name);

// The encoding of pieces of text that belong together (the syllables and headers of one
// song, each with its blanks). Valid UTF-8 (with a byte order mark or without) is UTF-8, and
// so is plain ASCII; anything else is guessed by uchardet over the pieces joined as they
// stand. Never Auto.
Encoding detectEncoding(const QList<QByteArray>& pieces);

// Decodes many pieces in one encoding (Auto is taken as UTF-8), each piece on its own. Qt's
// own decoder does the work, or the code page's table where this Qt build has no decoder for
// it. A UTF-8 byte order mark at the start of a piece is dropped.
class TextDecoder {
public:
    explicit TextDecoder(Encoding encoding);
    Encoding encoding() const { return encoding_; }
    QString operator()(QByteArrayView bytes);

private:
    Encoding encoding_;
    QStringDecoder qt_;
};

// Auto detects from these bytes alone.
QString decode(QByteArrayView bytes, Encoding encoding);

// The code page's own table (Windows-1251, KOI8-R, CP866, Windows-1252); UTF-8 goes to Qt.
QString decodeWithTable(QByteArrayView bytes, Encoding encoding);

}  // namespace Lyrics
