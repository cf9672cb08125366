#include "settings/ini_document.h"

#include <QByteArrayView>

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isCommentStart(const QString& trimmed) {
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// Reads `digits` hex digits at pos; -1 when they are not there.
int hexAt(const QString& line, qsizetype pos, int digits) {
    const QString hex = line.mid(pos, digits);
    bool ok = false;
    const int code = hex.toInt(&ok, 16);
    return hex.size() == digits && ok ? code : -1;
}

// Reads a quoted value starting just after the opening quote. Returns false if the quote
// is never closed, an escape is unknown, or anything but a comment follows the value; *text
// then holds as much as could be read.
bool readQuoted(const QString& line, qsizetype pos, QString* text) {
    text->clear();
    for (; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == u'"') {
            const QString rest = line.mid(pos + 1).trimmed();
            return rest.isEmpty() || isCommentStart(rest);
        }
        if (c != u'\\') {
            text->append(c);
            continue;
        }
        if (++pos >= line.size())
            return false;
        switch (line.at(pos).unicode()) {
            case '\\':
                text->append(u'\\');
                break;
            case '"':
                text->append(u'"');
                break;
            case 'n':
                text->append(u'\n');
                break;
            case 'r':
                text->append(u'\r');
                break;
            case 't':
                text->append(u'\t');
                break;
            case 'x':
            case 'u': {
                const int digits = line.at(pos) == u'x' ? 2 : 4;
                const int code = hexAt(line, pos + 1, digits);
                if (code < 0)
                    return false;
                text->append(QChar(char16_t(code)));
                pos += digits;
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

// Windows-1251, the code page old Windows editors save Russian text in: 0x80-0xBF as below,
// 0xC0-0xFF the letters А-я in order. 0x98 has no character of its own there; like Windows
// and the web's encoders, it stands for U+0098.
constexpr char16_t windows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

// Our own table rather than QStringDecoder: Qt knows Windows-1251 only when built with ICU,
// and the file must read the same wherever the program runs.
QString fromWindows1251(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b < 0x80   ? char16_t(b)
                       : b < 0xC0 ? windows1251High[b - 0x80]
                                  : char16_t(0x0410 + (b - 0xC0)));
    }
    return text;
}

// The length of the UTF-8 sequence at bytes[i] of more than one byte, or 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are none).
qsizetype utf8SequenceAt(QByteArrayView bytes, qsizetype i) {
    auto at = [&](qsizetype k) {
        return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u;
    };
    auto tail = [&](qsizetype k) { return (at(k) & 0xC0) == 0x80; };
    const unsigned lead = at(0), second = at(1);
    if (lead >= 0xC2 && lead <= 0xDF)
        return tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool secondOk = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                              : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                             : tail(1);
        return secondOk && tail(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool secondOk = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                              : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                             : tail(1);
        return secondOk && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// One line of the file, and so one value. Text that is not UTF-8 is Windows-1251, which old
// editors write. Each line is judged on its own: such an editor, changing one value of the
// file the program wrote, keeps the UTF-8 bytes of every other line as they were. A line with
// more whole UTF-8 characters than stray bytes is UTF-8 that was damaged, not Windows-1251:
// it reads with U+FFFD where bytes were lost, and sets *damaged.
QString decodeLine(QByteArrayView line, bool* damaged) {
    qsizetype whole = 0, broken = 0;
    for (qsizetype i = 0; i < line.size();) {
        if (static_cast<unsigned char>(line[i]) < 0x80) {
            ++i;
        } else if (const qsizetype length = utf8SequenceAt(line, i)) {
            ++whole;
            i += length;
        } else {
            ++broken;
            ++i;
        }
    }
    if (broken > whole)
        return fromWindows1251(line);
    if (broken > 0)
        *damaged = true;
    return QString::fromUtf8(line);
}

QString decode(QByteArrayView bytes, bool* damaged) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype from = 0; from <= bytes.size();) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        text += decodeLine(bytes.sliced(from, end - from), damaged);
        if (end < bytes.size())
            text += u'\n';
        from = end + 1;
    }
    return text;
}

}  // namespace

IniDocument IniDocument::parse(const QByteArray& bytes) {
    IniDocument doc;
    bool damaged = false;
    const QString content = decode(bytes, &damaged);
    if (damaged)
        doc.complete_ = false;

    QString current;  // entries before any heading belong to the nameless section
    const QStringList lines = content.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (isCommentStart(trimmed)) {
            doc.section(current).entries.append(Entry{QString(), trimmed, true});
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            if (close < 0) {
                // The values below a broken heading still belong to the section it names.
                doc.complete_ = false;
                current = trimmed.mid(1).trimmed();
            } else {
                current = trimmed.mid(1, close - 1).trimmed();
                const QString rest = trimmed.mid(close + 1).trimmed();
                if (!rest.isEmpty() && !isCommentStart(rest))
                    doc.complete_ = false;
            }
            doc.section(current);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            doc.complete_ = false;
            continue;
        }
        const QString key = line.left(eq).trimmed();
        qsizetype pos = eq + 1;
        while (pos < line.size() && isBlank(line.at(pos))) ++pos;
        QString text;
        if (pos < line.size() && line.at(pos) == u'"') {
            if (!readQuoted(line, pos + 1, &text))
                doc.complete_ = false;
        } else {
            // A hand-written value: taken as it stands, without the blanks at its end.
            text = line.mid(pos);
            while (!text.isEmpty() && isBlank(text.back())) text.chop(1);
        }
        doc.setValue(current, key, text);
    }
    return doc;
}

QString IniDocument::quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
            case '\\':
                out.append(u"\\\\");
                break;
            case '"':
                out.append(u"\\\"");
                break;
            case '\n':
                out.append(u"\\n");
                break;
            case '\r':
                out.append(u"\\r");
                break;
            case '\t':
                out.append(u"\\t");
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out.append(QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0')));
                } else if (c.isHighSurrogate() && i + 1 < text.size() &&
                           text.at(i + 1).isLowSurrogate()) {
                    out.append(c);
                    out.append(text.at(++i));
                } else if (c.isSurrogate() || u == 0xFEFF) {
                    // A lone surrogate has no UTF-8 form, and a leading BOM would be taken for
                    // the file's own: both go as escapes.
                    out.append(QStringLiteral("\\u%1").arg(u, 4, 16, QChar(u'0')));
                } else {
                    out.append(c);
                }
        }
    }
    out.append(u'"');
    return out;
}

QByteArray IniDocument::serialize() const {
    QString out;
    for (const Section& section : sections_) {
        if (section.entries.isEmpty() && section.name.isEmpty())
            continue;
        if (!out.isEmpty())
            out.append(u'\n');
        if (!section.name.isEmpty() || !out.isEmpty())
            out.append(u'[' + section.name + QStringLiteral("]\n"));
        for (const Entry& entry : section.entries) {
            if (entry.comment)
                out.append(entry.text + u'\n');
            else
                out.append(entry.key + u'=' +
                           (entry.text.isEmpty() ? QString() : quote(entry.text)) + u'\n');
        }
    }
    return out.toUtf8();
}

QString IniDocument::value(const QString& section, const QString& key) const {
    if (const Section* s = findSection(section)) {
        for (const Entry& entry : s->entries)
            if (!entry.comment && entry.key == key)
                return entry.text;
    }
    return {};
}

void IniDocument::setValue(const QString& sectionName, const QString& key, const QString& text) {
    Section& s = section(sectionName);
    for (Entry& entry : s.entries) {
        if (!entry.comment && entry.key == key) {
            entry.text = text;
            return;
        }
    }
    s.entries.append(Entry{key, text});
}

IniDocument::Section& IniDocument::section(const QString& name) {
    if (Section* s = findSection(name))
        return *s;
    sections_.append(Section{name, {}});
    return sections_.last();
}

IniDocument::Section* IniDocument::findSection(const QString& name) {
    for (Section& s : sections_)
        if (s.name == name)
            return &s;
    return nullptr;
}

const IniDocument::Section* IniDocument::findSection(const QString& name) const {
    for (const Section& s : sections_)
        if (s.name == name)
            return &s;
    return nullptr;
}
