/*
 * Translates between the entry table and the key and value pairs of one settings section. read()
 * fills a table straight from the store, while saving takes two steps: entryValues() or
 * allValues() builds the list, and write() sends it.
 */
#include "entries/entry_storage.h"

#include "entries/entry_table.h"

namespace EntryStorage {

namespace {

QString sectionName() {
    return QString::fromLatin1(section);
}

}  // namespace

QString fileKey(int entry) {
    return QStringLiteral("file%1").arg(entry);
}
QString nameKey(int entry) {
    return QStringLiteral("name%1").arg(entry);
}
QString captionKey() {
    return QStringLiteral("windowcaption");
}

QStringList entryKeys() {
    QStringList keys;
    // Two loops keep the files together ahead of the names; a single loop would give file1, name1,
    // file2. entryValues() follows the same order, so change both together.
    for (int n = 1; n <= EntryTable::count; ++n) keys << fileKey(n);
    for (int n = 1; n <= EntryTable::count; ++n) keys << nameKey(n);
    return keys;
}

QStringList allKeys() {
    return entryKeys() << captionKey();
}

void read(const SettingsStore& store, EntryTable& table) {
    for (int n = 1; n <= EntryTable::count; ++n)
        table.setFile(n, store.read(sectionName(), fileKey(n)));
    for (int n = 1; n <= EntryTable::count; ++n)
        table.setName(n, store.read(sectionName(), nameKey(n)));
    table.setCaption(store.read(sectionName(), captionKey()));
}

QList<SettingsStore::Value> entryValues(const EntryTable& table) {
    QList<SettingsStore::Value> values;
    for (int n = 1; n <= EntryTable::count; ++n) values.append({fileKey(n), table.file(n)});
    for (int n = 1; n <= EntryTable::count; ++n) values.append({nameKey(n), table.name(n)});
    return values;
}

QList<SettingsStore::Value> allValues(const EntryTable& table) {
    return entryValues(table) << SettingsStore::Value{captionKey(), table.caption()};
}

bool write(SettingsStore& store, const QList<SettingsStore::Value>& values, QString* error,
           const QList<SettingsStore::SectionValues>& beside) {
    // This section goes first and the others follow in a single store call, so one result and one
    // error text cover them all.
    QList<SettingsStore::SectionValues> sections{{sectionName(), values}};
    sections += beside;
    return store.write(sections, error);
}

}  // namespace EntryStorage
