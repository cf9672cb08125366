/*
 * Builds the setting keys from entry numbers counted from 1, so both lists follow entryCount
 * without further edits here.
 */
#include "settings/program_settings.h"

namespace ProgramSettings {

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
    for (int n = 1; n <= entryCount; ++n) keys << fileKey(n);
    for (int n = 1; n <= entryCount; ++n) keys << nameKey(n);
    return keys;
}

QStringList allKeys() {
    // entryKeys() returns a fresh list, so appending here alters no other list.
    return entryKeys() << captionKey();
}

}  // namespace ProgramSettings
