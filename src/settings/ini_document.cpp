#include "settings/ini_document.h"

#include <QStringDecoder>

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

}  // namespace

IniDocument IniDocument::parse(const QByteArray& bytes) {
    IniDocument doc;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString content = decoder.decode(bytes);
    if (decoder.hasError())
        doc.complete_ = false;
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);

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
