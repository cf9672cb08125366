#pragma once

// What a file is to the program, told by the extension of its name in any case.

#include <QStringView>

#include <array>

enum class FileKind { Sound, Graphics, Midi, Archive, Other };

FileKind fileKind(QStringView name);

// The sound files of MP3+G songs, in the order they are looked for beside a .cdg.
inline constexpr std::array<QStringView, 4> soundExtensions = {u"mp3", u"ogg", u"flac", u"wav"};
