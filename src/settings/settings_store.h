#pragma once

// The per-user settings store: text values addressed by section and key in one INI file,
// by default $XDG_CONFIG_HOME/Lirovane/Lirovane.ini.
//
// Every write rewrites the whole file through QSaveFile (a temporary file, flushed to disk,
// then renamed over the old one; the folder is flushed too), so a crash leaves the old file or
// the new one, never a mix. Values round-trip exactly: each is written quoted, with backslash
// escapes, so blanks at either end, quotes, backslashes, '=', ';' and '#' survive. Keys,
// sections and comments the program does not know are kept as they are. The file is UTF-8;
// lines of Windows-1251 (a file edited in an old editor) read right and are written back in
// UTF-8 at the next write.
//
// A file that cannot be understood whole (hand-edited, or damaged) gives what could be read,
// and a copy of it is kept beside it (Lirovane.ini.damaged-YYYYMMDD-HHMMSS) before any write
// replaces it; the user is told once, through takeDamageNotice().

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

class IniDocument;

class SettingsStore {
public:
    using Value = std::pair<QString, QString>;  // key, text

    // The file the store keeps by default, for the program "Lirovane".
    static QString defaultPath();

    explicit SettingsStore(QString filePath = defaultPath());

    QString filePath() const { return path_; }

    // Reads the file again; a key that was never written reads as empty text.
    QString read(const QString& section, const QString& key) const;

    // Creates or replaces the values in one write of the whole file. On failure the old file
    // is left as it was, nothing is left behind, and *error (if given) names the file and the
    // reason, in Russian. A file that exists but cannot be read is never replaced, and a
    // damaged one only once its copy is kept.
    bool write(const QString& section, const QList<Value>& values, QString* error = nullptr);
    // The same for values of several sections, still in one write.
    struct SectionValues {
        QString section;
        QList<Value> values;
    };
    bool write(const QList<SectionValues>& sections, QString* error = nullptr);

    // Whether the file as it is now could be understood whole (a missing file counts as whole).
    struct ReadReport {
        bool exists = false;
        bool readable = true;  // false: it exists but could not be opened or read
        bool complete = true;  // false: unreadable, or some part of it could not be understood
        QString backupPath;    // the copy kept of a damaged file, once there is one
    };
    ReadReport inspect() const;

    // A sentence for the user, once, after the file was found damaged (naming the copy kept of
    // it) or unreadable; empty otherwise and on every later call.
    QString takeDamageNotice();

private:
    struct Contents {
        QByteArray bytes;
        bool exists = false;
        bool readable = true;
        QString readError;
    };
    Contents load() const;
    // Notes what load() found wrong and, for a damaged file, keeps its copy. False when the
    // file must not be replaced: it could not be read, or its copy could not be kept (*reason).
    bool noteDamage(const Contents& contents, bool complete, QString* reason) const;
    bool keepCopy(const QByteArray& bytes, QString* reason) const;
    // The document the bytes hold; the load reads 21 values from one unchanged file, which is
    // then parsed once.
    std::shared_ptr<const IniDocument> parse(const QByteArray& bytes) const;

    QString path_;
    // What was found wrong with the file, remembered across the reads of one run so that a
    // damaged file is copied and reported once.
    mutable QByteArray copiedBytes_;
    mutable QString backupPath_;
    mutable QString reportedFault_;
    mutable QString notice_;
    mutable QByteArray parsedBytes_;
    mutable std::shared_ptr<const IniDocument> parsed_;
};
