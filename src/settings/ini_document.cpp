#include "settings/ini_document.h"

#include <QStringDecoder>

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Reads a quoted value starting just after the opening quote. Returns false if the quote
// is never closed, an escape is unknown, or anything but a comment follows the value.
bool readQuoted(const QString& line, qsizetype pos, QString* text) {
    text->clear();
    for (; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == u'"') {
            const QString rest = line.mid(pos + 1).trimmed();
            return rest.isEmpty() || rest.startsWith(u';') || rest.startsWith(u'#');
        }
        if (c != u'\\') {
            text->append(c);
            continue;
        }
        if (++pos >= line.size())
            return false;
        switch (line.at(pos).unicode()) {
            case '\\': text->append(u'\\'); break;
            case '"': text->append(u'"'); break;
            case 'n': text->append(u'\n'); break;
            case 'r': text->append(u'\r'); break;
            case 't': text->append(u'\t'); break;
            case 'x': {
                const QString hex = line.mid(pos + 1, 2);
                bool ok = false;
                const int code = hex.toInt(&ok, 16);
                if (hex.size() != 2 || !ok)
                    return false;
                text->append(QChar(code));
                pos += 2;
                break;
            }
            default: return false;
        }
    }
    return false;
}

}  // namespace

IniDocument IniDocument::parse(const QByteArray& bytes) {
    IniDocument doc;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString content = decoder.decode(bytes);
    if (decoder.hasError())
        doc.complete_ = false;

    Section* current = nullptr;
    const QStringList lines = content.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            if (close < 0)
                doc.complete_ = false;
            const QString name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            current = doc.findSection(name);
            if (!current) {
                doc.sections_.append(Section{name, {}});
                current = &doc.sections_.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            doc.complete_ = false;
            continue;
        }
        const QString key = line.left(eq).trimmed();
        qsizetype pos = eq + 1;
        while (pos < line.size() && isBlank(line.at(pos)))
            ++pos;
        QString text;
        if (pos < line.size() && line.at(pos) == u'"') {
            if (!readQuoted(line, pos + 1, &text))
                doc.complete_ = false;
        } else {
            // A hand-written value: taken as it stands, without the blanks at its end.
            text = line.mid(pos);
            while (!text.isEmpty() && isBlank(text.back()))
                text.chop(1);
        }
        if (!current) {
            doc.sections_.append(Section{QString(), {}});
            current = &doc.sections_.last();
        }
        doc.setValue(current->name, key, text);
    }
    return doc;
}

QString IniDocument::quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\': out.append(u"\\\\"); break;
            case '"': out.append(u"\\\""); break;
            case '\n': out.append(u"\\n"); break;
            case '\r': out.append(u"\\r"); break;
            case '\t': out.append(u"\\t"); break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    out.append(QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0')));
                else
                    out.append(c);
        }
    }
    out.append(u'"');
    return out;
}

QByteArray IniDocument::serialize() const {
    QString out;
    for (const Section& section : sections_) {
        if (!out.isEmpty())
            out.append(u'\n');
        if (!section.name.isEmpty() || &section != &sections_.first())
            out.append(QStringLiteral("[") + section.name + QStringLiteral("]\n"));
        for (const Entry& entry : section.entries)
            out.append(entry.key + u'=' + (entry.text.isEmpty() ? QString() : quote(entry.text)) +
                       u'\n');
    }
    return out.toUtf8();
}

QString IniDocument::value(const QString& section, const QString& key) const {
    if (const Section* s = findSection(section)) {
        for (const Entry& entry : s->entries)
            if (entry.key == key)
                return entry.text;
    }
    return {};
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& text) {
    Section* s = findSection(section);
    if (!s) {
        sections_.append(Section{section, {}});
        s = &sections_.last();
    }
    for (Entry& entry : s->entries) {
        if (entry.key == key) {
            entry.text = text;
            return;
        }
    }
    s->entries.append(Entry{key, text});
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
