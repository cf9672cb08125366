/*
 * Fills one LoadedSong in steps, first from the song file and then, if that gave no words, from
 * the LRC file beside it. A MIDI file's tempo map is built before its words are read, because the
 * map turns their ticks into times. Each step adds to the same object, so problems from several
 * files pile up and headers found early can outlive the words. The melody guess comes last, as it
 * needs the final words.
 */
#include "lyrics/song_loader.h"

#include "lyrics/lrc_reader.h"
#include "lyrics/melody_guess.h"
#include "lyrics/midi_file.h"
#include "lyrics/midi_words.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Lyrics {

namespace {

QString quoted(const QString& path) {
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// Changes words, encoding and origin together, and only when the file has words. A file that is
// too big or cannot be opened adds a problem; one without words adds none.
void readLrcFile(const QString& path, Encoding encoding, LoadedSong& song) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        song.problems.append(QStringLiteral("Не удалось открыть файл слов %1.").arg(quoted(path)));
        return;
    }
    if (file.size() > maxLrcBytes) {
        song.problems.append(
            QStringLiteral("Файл слов %1 слишком велик, он не прочитан.").arg(quoted(path)));
        return;
    }
    LrcWords lrc = readLrc(file.readAll(), encoding);
    if (!lrc.words.hasWords())
        return;
    // A title from the MIDI file's own headers stays when the LRC file has none.
    if (lrc.words.title.isEmpty())
        lrc.words.title = song.words.title;
    if (lrc.words.artist.isEmpty())
        lrc.words.artist = song.words.artist;
    song.words = std::move(lrc.words);
    song.encoding = lrc.encoding;
    song.origin = WordsOrigin{WordsOrigin::Kind::LrcFile, path, {}};
}

}  // namespace

QString lrcFileFor(const QString& songPath) {
    const QFileInfo song(songPath);
    // Only the last extension goes: "a.b.mp3" looks for "a.b.lrc".
    const QString base = song.completeBaseName();
    const QDir dir = song.absoluteDir();
    const QString lower = base + QStringLiteral(".lrc");
    if (QFileInfo(dir.filePath(lower)).isFile())
        return dir.filePath(lower);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    // Makes the pick the same on every run: of "song.LRC" and "song.Lrc" the first wins, as
    // capitals sort before small letters.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        // The equal length keeps "song 2.lrc" from matching "song".
        if (name.size() == lower.size() && name.startsWith(base) &&
            name.endsWith(QStringLiteral(".lrc"), Qt::CaseInsensitive))
            return dir.filePath(name);
    }
    return {};
}

LoadedSong load(const QString& songPath, Encoding encoding) {
    LoadedSong song;
    QFile file(songPath);
    if (!file.open(QIODevice::ReadOnly)) {
        song.problems.append(QStringLiteral("Не удалось открыть файл %1.").arg(quoted(songPath)));
        return song;
    }
    MidiFile midi;
    // Peeking leaves the read position at the start, so readAll below still gets the whole file.
    if (looksLikeMidi(file.peek(12))) {
        if (file.size() > maxMidiBytes) {
            song.problems.append(
                QStringLiteral("Файл %1 слишком велик для файла MIDI, слова не прочитаны.")
                    .arg(quoted(songPath)));
        } else {
            MidiReadOptions options;
            options.channelEvents = file.size() <= maxMelodyGuessBytes;
            midi = readMidi(file.readAll(), options);
            song.problems += midi.problems;
            song.tempo = TempoMap(midi);
            MidiWords words = readMidiWords(midi, song.tempo, encoding);
            // Moved even when there are no lines, so that readLrcFile can fall back on a title or
            // artist from the headers.
            song.words = std::move(words.words);
            if (song.words.hasWords()) {
                song.encoding = words.encoding;
                song.origin = WordsOrigin{words.eventType == MidiEvent::MetaText
                                              ? WordsOrigin::Kind::MidiTextEvents
                                              : WordsOrigin::Kind::MidiLyricEvents,
                                          songPath, words.tracks};
            }
        }
    }
    file.close();
    // The kind is still None for a sound file, an oversized MIDI file and one without words, so
    // all of these go on to the LRC file.
    const bool midiWords = song.origin.kind == WordsOrigin::Kind::MidiTextEvents ||
                           song.origin.kind == WordsOrigin::Kind::MidiLyricEvents;
    if (!midiWords) {
        if (const QString lrc = lrcFileFor(songPath); !lrc.isEmpty())
            readLrcFile(lrc, encoding, song);
    }
    // An LRC file beside a MIDI song is timed to it, so its words find the melody as well. The
    // track names are in the file's code page, which its own words show best.
    if (midi.isValid())
        song.melodyChannel =
            guessMelodyChannel(midi, song.words, song.tempo, midiWords ? song.encoding : encoding);
    return song;
}

}  // namespace Lyrics
