#pragma once

// The settings file's section "karaoke", beside the 21 designed values and stored with them:
// the karaoke screen's own place, each entry's song settings, the volume and the microphone.
// Read and written here and nowhere else.

#include "entries/entry_table.h"
#include "lyrics/text_encoding.h"
#include "settings/settings_store.h"
#include "sound_client/microphone.h"
#include "sound_client/song_adjust.h"
#include "sound_client/volume.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>

// What the singer set for one entry's song. An entry keeps it by its number, whatever its
// file: a new path plays as the singer set that entry.
//
// A new setting is a member here and a row of storedSettings (karaoke_settings.cpp), which
// names its key and says how its text reads and is written; its default is stored as empty
// text, a text that means nothing reads as the default, and "Сбить все настройки" clears it.
struct SongSettings {
    SongAdjust adjust;                                   // key, tempo, melody switch
    Lyrics::Encoding encoding = Lyrics::Encoding::Auto;  // of the words
};

struct KaraokeSettings {
    static constexpr char section[] = "karaoke";

    // The karaoke screen: whether it was open at the last close, where it stood, and whether
    // it scales pictures smoothly.
    struct Screen {
        bool open = false;
        QByteArray geometry;
        bool smoothPicture = false;
    };

    Screen screen;
    std::array<SongSettings, EntryTable::count> songs{};
    Volume volume;
    // The singer's microphone, and whether each song that plays is recorded.
    MicrophoneSettings microphone;
    bool record = false;

    // Entry n, 1 to EntryTable::count.
    SongSettings& song(int n) { return songs.at(size_t(n - 1)); }
    const SongSettings& song(int n) const { return songs.at(size_t(n - 1)); }

    // "Сбить все настройки": every entry's settings back at their defaults, but for the
    // encoding of its words, which the reset has always left as it was. The screen, the
    // volume, the microphone and the recording are the program's, not an entry's.
    void resetSongs();

    // A file without the section reads as the defaults; each value that means nothing (not a
    // number, out of bounds, an unknown name) reads as its default, value by value, so one bad
    // line costs only itself. The microphone's numbers out of their bounds read as the nearest
    // within them.
    static KaraokeSettings read(const SettingsStore& store);
    // Every key of the section, the defaults as empty text (the switches as "0").
    QList<SettingsStore::Value> values() const;
};
