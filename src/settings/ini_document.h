#pragma once

// An INI document as the settings store reads and writes it: sections of key = value lines,
// in the order they stand in the file. Parsing is forgiving (hand-edited files still give what
// they can), and reports whether every line was understood.

#include <QByteArray>
#include <QList>
#include <QString>

class IniDocument {
public:
    static IniDocument parse(const QByteArray& bytes);
    QByteArray serialize() const;

    // Empty text for a key that is not there.
    QString value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& text);

    // False when some line could not be read: UTF-8 with bytes lost, a section heading
    // without ']', a line without '=', an unterminated quote, a bad escape or text after the
    // closing quote. Lines that could not be read are dropped from the document. A line that is
    // not UTF-8 at all is read as Windows-1251 (a file edited by hand in an old editor) and is
    // no damage; serialize() writes UTF-8 always.
    bool complete() const { return complete_; }

    // The value as written: in double quotes, with \\ \" \n \r \t \xHH and \uHHHH escapes, so
    // blanks at either end and every character survive.
    static QString quote(const QString& text);

private:
    struct Entry {
        QString key;
        QString text;
        bool comment = false;  // a comment line kept as it stood; text holds the line
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };

    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
    Section& section(const QString& name);

    QList<Section> sections_;
    bool complete_ = true;
};
