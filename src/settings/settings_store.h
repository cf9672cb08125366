#pragma once

// The per-user settings store: text values addressed by section and key in one INI file,
// by default $XDG_CONFIG_HOME/Lirovane/Lirovane.ini.
//
// Every write rewrites the whole file through QSaveFile (a temporary file, flushed to disk,
// then renamed over the old one), so a crash leaves the old file or the new one, never a mix.
// Values round-trip exactly: each is written quoted, with backslash escapes, so blanks at
// either end, quotes, backslashes, '=', ';' and '#' survive. Keys and sections the program
// does not know are kept as they are.

#include <QList>
#include <QString>

#include <utility>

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
    // is left as it was and *error (if given) says why, in Russian.
    bool write(const QString& section, const QList<Value>& values, QString* error = nullptr);

    // Whether the file as last read could be understood whole (a missing file counts as whole).
    struct ReadReport {
        bool exists = false;
        bool complete = true;
    };
    ReadReport inspect() const;

    // A sentence for the user, once, when the file was found damaged and what could not be
    // read was kept aside; empty otherwise.
    QString takeDamageNotice();

private:
    QString path_;
};
