#pragma once

// What the singer set for each entry's song (its key, its tempo, whether the melody line
// sounds) and the program's volume, kept in the settings file's section "karaoke" beside the
// karaoke screen's own values and stored with the entries. An entry keeps its settings by its
// number, whatever its file: a new path plays in the key the singer chose for that entry.

#include "settings/settings_store.h"
#include "sound_client/song_adjust.h"

#include <QList>
#include <QString>

#include <array>

class SongAdjustments {
public:
    static constexpr int entryCount = 10;
    static constexpr int minVolume = 0;
    static constexpr int maxVolume = 100;
    static constexpr int volumeStep = 10;

    // Reads the section; each value that means nothing (not a number, out of bounds) reads as
    // the original, value by value, so one bad line costs only itself.
    void read(const SettingsStore& store, const QString& section);
    // The values to store: for an entry at the original, empty texts.
    QList<SettingsStore::Value> values() const;

    // Entry n, 1 to 10.
    SongAdjust adjust(int n) const { return adjusts_.at(n - 1); }
    // Brought within the bounds.
    void setAdjust(int n, const SongAdjust& adjust);
    // Every entry back at the original; the volume stays.
    void clearEntries();

    int volume() const { return volume_; }
    void setVolume(int percent);

    // What the karaoke screen shows of a song that is not at the original, such as
    // "Тональность +2 · Темп 90 %"; empty at the original.
    static QString describe(const SongAdjust& adjust);

private:
    std::array<SongAdjust, entryCount> adjusts_{};
    int volume_ = maxVolume;
};
