#pragma once

// The program's collection: ten numbered entries, each a file path and a name, and the
// caption of the main window. The windows show it and the editors change it; the settings
// store keeps it between runs. Texts are kept exactly as set, blanks included.

#include <QObject>
#include <QString>

#include <array>

class EntryTable : public QObject {
    Q_OBJECT
public:
    static constexpr int count = 10;

    explicit EntryTable(QObject* parent = nullptr);

    // Entry n, 1 to count.
    QString file(int n) const;
    void setFile(int n, const QString& path);
    QString name(int n) const;
    void setName(int n, const QString& name);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // Every name, then every path, emptied; the caption stays.
    void clearEntries();

signals:
    // Every set is announced, even of the text already there, so that a view always shows
    // what was set last, a first empty caption included.
    void entryChanged(int n);
    void captionChanged(const QString& caption);

private:
    struct Entry {
        QString file;
        QString name;
    };
    Entry& entry(int n);
    const Entry& entry(int n) const;

    std::array<Entry, count> entries_;
    QString caption_;
};
