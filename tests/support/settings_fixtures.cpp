/*
 * Pairs plain texts with the entry table's keys and reads stored values back by the same key list,
 * so both directions share one order.
 */
#include "support/settings_fixtures.h"

#include "entries/entry_storage.h"

#include <QFile>

namespace SettingsFixtures {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<SettingsStore::Value> valuesFor(const QStringList& texts) {
    QList<SettingsStore::Value> values;
    const QStringList keys = EntryStorage::allKeys();
    // Stops at the shorter list: three texts fill only the first three keys.
    for (int i = 0; i < texts.size() && i < keys.size(); ++i)
        values.append({keys.at(i), texts.at(i)});
    return values;
}

QStringList storedValues(const SettingsStore& store) {
    QStringList values;
    for (const QString& key : EntryStorage::allKeys())
        values << store.read(QString::fromLatin1(EntryStorage::section), key);
    return values;
}

}  // namespace SettingsFixtures
