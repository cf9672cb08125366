#pragma once

// The settings file as the tests prepare and read it.

#include "settings/settings_store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace SettingsFixtures {

// The file's bytes, or empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// The texts paired with the 21 keys of the entry table, in the stored order.
QList<SettingsStore::Value> valuesFor(const QStringList& texts);
// The 21 values the store holds, in the stored order.
QStringList storedValues(const SettingsStore& store);

}  // namespace SettingsFixtures
