#pragma once

// The program's 21 stored values: where each lives in the settings store.

#include <QString>
#include <QStringList>

namespace ProgramSettings {

inline constexpr int entryCount = 10;
inline constexpr char section[] = "parametrs";

QString fileKey(int entry);  // "file1" ... "file10"
QString nameKey(int entry);  // "name1" ... "name10"
QString captionKey();        // "windowcaption"

// The 20 entry keys in the order they are read and written: the files, then the names.
QStringList entryKeys();
// All 21 keys: the entry keys, then the caption.
QStringList allKeys();

}  // namespace ProgramSettings
