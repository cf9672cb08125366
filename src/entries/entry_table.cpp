/*
 * Keeps the entries in an array counted from zero behind numbers counted from one: the accessors
 * go through entry(), which turns entry 1 into element 0 and entry 10 into element 9. Setters
 * store first and emit second, so a slot reads the new text.
 */
#include "entries/entry_table.h"

EntryTable::EntryTable(QObject* parent) : QObject(parent) {}

EntryTable::Entry& EntryTable::entry(int n) {
    Q_ASSERT(n >= 1 && n <= count);
    return entries_[size_t(n - 1)];
}

const EntryTable::Entry& EntryTable::entry(int n) const {
    Q_ASSERT(n >= 1 && n <= count);
    return entries_[size_t(n - 1)];
}

QString EntryTable::file(int n) const {
    return entry(n).file;
}

void EntryTable::setFile(int n, const QString& path) {
    entry(n).file = path;
    emit entryChanged(n);
}

QString EntryTable::name(int n) const {
    return entry(n).name;
}

void EntryTable::setName(int n, const QString& name) {
    entry(n).name = name;
    emit entryChanged(n);
}

void EntryTable::setCaption(const QString& caption) {
    caption_ = caption;
    emit captionChanged(caption_);
}

// Going through the setters announces an entry twice; during the name signals the old paths still
// stand.
void EntryTable::clearEntries() {
    for (int n = 1; n <= count; ++n) setName(n, QString());
    for (int n = 1; n <= count; ++n) setFile(n, QString());
}
