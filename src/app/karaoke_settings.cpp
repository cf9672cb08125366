/*
 * Turns the store's text for the karaoke section into a KaraokeSettings and back. read() starts
 * from a default object and lays over it whatever text makes sense, while values() walks the same
 * fields the other way and returns pairs of key and text. The per-entry settings go through one
 * table in both directions, so a row's key and text format cannot drift apart. Numbers of a song
 * and the volume are refused when out of bounds; the microphone's are clamped.
 */
#include "app/karaoke_settings.h"

#include <algorithm>
#include <optional>

namespace {

// A whole number within the bounds, or nothing. Out of bounds is not brought within them: a
// stored 13 semitones was not written by this program, and reads as the original.
std::optional<int> number(const QString& text, int min, int max) {
    // Empty text and a number too big for an int both fail in toInt, so they end as nothing and
    // the caller keeps its default.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// One value that each entry stores under the key stem + its number ("key1" ... "key10").
struct StoredSetting {
    const char* stem;
    // Sets the value from the stored text; a text that means nothing leaves the default.
    void (*read)(SongSettings& song, const QString& text);
    // Two different values must give different texts: values() compares this text with the
    // default's to decide whether to store it as empty.
    QString (*write)(const SongSettings& song);
};

const StoredSetting storedSettings[] = {
    {"encoding",
     [](SongSettings& song, const QString& text) {
         song.encoding = Lyrics::encodingNamed(text).value_or(Lyrics::Encoding::Auto);
     },
     [](const SongSettings& song) { return Lyrics::encodingName(song.encoding); }},
    {"key",
     [](SongSettings& song, const QString& text) {
         // The condition asks whether there is a number, not whether it is nonzero, so a stored 0
         // is applied too.
         if (auto semitones = number(text, SongAdjust::minSemitones, SongAdjust::maxSemitones))
             song.adjust.setSemitones(*semitones);
     },
     [](const SongSettings& song) { return QString::number(song.adjust.semitones()); }},
    {"tempo",
     [](SongSettings& song, const QString& text) {
         if (auto percent = number(text, SongAdjust::minTempoPercent, SongAdjust::maxTempoPercent))
             song.adjust.setTempoPercent(*percent);
     },
     [](const SongSettings& song) { return QString::number(song.adjust.tempoPercent()); }},
    {"melody",
     [](SongSettings& song, const QString& text) {
         // The text is compared, not parsed: only a lone 0 turns the melody off, and anything else
         // leaves the switch as it was.
         if (text.trimmed() == u"0")
             song.adjust.setMelody(false);
     },
     [](const SongSettings& song) {
         return song.adjust.melody() ? QStringLiteral("1") : QStringLiteral("0");
     }},
};

// A whole number brought within the bounds, or nothing when it is none.
std::optional<int> clampedNumber(const QString& text, int min, int max) {
    bool ok = false;
    // Parsed as 64 bits so that a number too big for an int still clamps: 3000000000 within 0 to 1
    // gives 1, where toInt would have failed.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return int(std::clamp<qlonglong>(value, min, max));
}

QString key(const StoredSetting& setting, int n) {
    return QString::fromLatin1(setting.stem) + QString::number(n);
}

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// These names are the file's format, so renaming one loses the value already stored under it.
const QString screenKey = QStringLiteral("screen");
const QString geometryKey = QStringLiteral("geometry");
const QString smoothKey = QStringLiteral("smooth");
const QString volumeKey = QStringLiteral("volume");
const QString hearSelfKey = QStringLiteral("micHearSelf");
const QString echoKey = QStringLiteral("micEcho");
const QString micVolumeKey = QStringLiteral("micVolume");
const QString deviceKey = QStringLiteral("micDevice");
const QString recordKey = QStringLiteral("micRecord");

}  // namespace

void KaraokeSettings::resetSongs() {
    for (SongSettings& song : songs) {
        // Starting from a fresh object means a member added to SongSettings is reset without a
        // change here.
        SongSettings cleared;
        cleared.encoding = song.encoding;
        song = cleared;
    }
}

KaraokeSettings KaraokeSettings::read(const SettingsStore& store) {
    const QString name = QString::fromLatin1(section);
    KaraokeSettings settings;
    settings.screen.open = store.read(name, screenKey) == u"1";
    // Bytes that are no geometry are not caught here; KaraokeSession::open falls back to 960 by
    // 540 when they are empty or restoreGeometry refuses them.
    settings.screen.geometry = QByteArray::fromBase64(store.read(name, geometryKey).toLatin1());
    settings.screen.smoothPicture = store.read(name, smoothKey) == u"1";
    for (const StoredSetting& setting : storedSettings)
        for (int n = 1; n <= EntryTable::count; ++n)
            setting.read(settings.song(n), store.read(name, key(setting, n)));
    if (auto percent = number(store.read(name, volumeKey), Volume::min, Volume::max))
        settings.volume = Volume(*percent);

    MicrophoneSettings& microphone = settings.microphone;
    // With these bounds 5 reads as on and -3 as off; text that is no number keeps the default.
    if (auto on = clampedNumber(store.read(name, hearSelfKey), 0, 1))
        microphone.hearSelf = *on == 1;
    // The clamp keeps the cast within the known echoes, which matters because
    // Form2::showMicrophone picks its menu item by this number.
    if (auto echo = clampedNumber(store.read(name, echoKey), 0, echoCount - 1))
        microphone.echo = Echo(*echo);
    // The gain is stored in percent but its top is defined as a step, so the bound is worked out
    // from that step and follows it.
    const int loudest = MicGain::fromStep(MicGain::maxStep).percent();
    if (auto percent = clampedNumber(store.read(name, micVolumeKey), 0, loudest))
        microphone.gain = MicGain(*percent);
    microphone.device = store.read(name, deviceKey);
    if (auto on = clampedNumber(store.read(name, recordKey), 0, 1))
        settings.record = *on == 1;
    return settings;
}

QList<SettingsStore::Value> KaraokeSettings::values() const {
    QList<SettingsStore::Value> values{
        {screenKey, flag(screen.open)},
        {geometryKey, QString::fromLatin1(screen.geometry.toBase64())},
        {smoothKey, flag(screen.smoothPicture)},
    };
    const SongSettings defaults;
    for (const StoredSetting& setting : storedSettings) {
        const QString defaultText = setting.write(defaults);
        for (int n = 1; n <= EntryTable::count; ++n) {
            // An entry whose encoding is still Auto gives the same text as the defaults, so its
            // key goes out with empty text.
            const QString text = setting.write(song(n));
            values.append({key(setting, n), text == defaultText ? QString() : text});
        }
    }
    // Empty text fails in number() on the next read, so an untouched volume takes whatever the
    // default is then.
    values.append({volumeKey, volume == Volume() ? QString() : QString::number(volume.percent())});

    const MicrophoneSettings defaultMicrophone;
    values.append({hearSelfKey, flag(microphone.hearSelf)});
    // The echo is stored as its enumerator's number, so reordering Echo would change what existing
    // files mean.
    values.append({echoKey, microphone.echo == defaultMicrophone.echo
                                ? QString()
                                : QString::number(int(microphone.echo))});
    values.append({micVolumeKey, microphone.gain == defaultMicrophone.gain
                                     ? QString()
                                     : QString::number(microphone.gain.percent())});
    values.append({deviceKey, microphone.device});
    values.append({recordKey, flag(record)});
    return values;
}
