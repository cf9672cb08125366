#pragma once

// Where the settings store keeps the entry table: 21 text values in the section "parametrs",
// the ten paths, the ten names and the caption, always read and written in that order.

#include "settings/settings_store.h"

#include <QList>
#include <QString>
#include <QStringList>

class EntryTable;

namespace EntryStorage {

inline constexpr char section[] = "parametrs";

QString fileKey(int entry);  // "file1" ... "file10"
QString nameKey(int entry);  // "name1" ... "name10"
QString captionKey();        // "windowcaption"

// The 20 entry keys in the order they are read and written: the files, then the names.
QStringList entryKeys();
// All 21 keys: the entry keys, then the caption.
QStringList allKeys();

// Fills the table from the store; a value never written reads as empty text.
void read(const SettingsStore& store, EntryTable& table);

// The 20 entry values, or all 21 with the caption, in the stored order.
QList<SettingsStore::Value> entryValues(const EntryTable& table);
QList<SettingsStore::Value> allValues(const EntryTable& table);

// One write of the given values, and of the other sections' values given beside them; on
// failure *error says why, in Russian.
bool write(SettingsStore& store, const QList<SettingsStore::Value>& values, QString* error,
           const QList<SettingsStore::SectionValues>& beside = {});

}  // namespace EntryStorage
