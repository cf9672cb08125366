#pragma once

// Where a recorded performance goes: a file of its own in the music folder, named after the
// entry and the moment, that nothing in the entry's name can send elsewhere.

#include <QDateTime>
#include <QString>

// The music folder's Lirovane/ sub-folder: QStandardPaths::MusicLocation (XDG_MUSIC_DIR on
// Linux), or ~/Music when the system names none.
QString performanceFolder();

// <folder>/<entry name> <yyyy-MM-dd> <HH-mm-ss>.flac, its first free form: " (2)", " (3)"...
// before ".flac" when the name is taken. The entry's name is made one safe file name: no path
// separators nor characters Windows refuses in a name, no control characters, no leading dots
// or spaces, at most 200 bytes of UTF-8 (cut between characters); "Исполнение" when nothing is
// left. An invalid when is taken as now.
QString performanceFilePath(const QString& folder, const QString& entryName, const QDateTime& when);
