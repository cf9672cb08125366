/*
 * Converts each entry's key, tempo and melody switch, and the common volume, to and from texts in
 * one settings section. read() and values() build their key names with the same helpers, so both
 * must keep to them. The original setting is written as an empty text, which read() turns back
 * into the default.
 */
#include "app/song_adjustments.h"

#include <QCoreApplication>

#include <optional>

namespace {

QString keyKey(int n) {
    return QStringLiteral("key%1").arg(n);
}
QString tempoKey(int n) {
    return QStringLiteral("tempo%1").arg(n);
}
QString melodyKey(int n) {
    return QStringLiteral("melody%1").arg(n);
}
QString volumeKey() {
    return QStringLiteral("volume");
}

// A whole number within the bounds, or nothing.
std::optional<int> number(const QString& text, int min, int max) {
    // Empty text fails toInt(), which is how an original setting comes back as nothing; both
    // bounds are themselves allowed.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

void SongAdjustments::read(const SettingsStore& store, const QString& section) {
    for (int n = 1; n <= entryCount; ++n) {
        // Starts from the defaults for each entry, so a rejected value leaves nothing behind from
        // an earlier read.
        SongAdjust adjust;
        if (auto semitones = number(store.read(section, keyKey(n)), SongAdjust::minSemitones,
                                    SongAdjust::maxSemitones))
            adjust.setSemitones(*semitones);
        if (auto tempo = number(store.read(section, tempoKey(n)), SongAdjust::minTempoPercent,
                                SongAdjust::maxTempoPercent))
            adjust.setTempoPercent(*tempo);
        const QString melody = store.read(section, melodyKey(n)).trimmed();
        // Only "0" silences the melody; any other text keeps the default.
        if (melody == u"0")
            adjust.setMelody(false);
        adjusts_[n - 1] = adjust;
    }
    // Out-of-range text is dropped, not clamped: "-5" reads as 100, while setVolume(-5) gives 0.
    volume_ = number(store.read(section, volumeKey()), minVolume, maxVolume).value_or(maxVolume);
}

// Returns 31 values, three for each of ten entries and then the volume, including those at the
// original. Entry 3 at +2 and 90 % gives key3 "2", tempo3 "90" and an empty melody3 if its melody
// is on.
QList<SettingsStore::Value> SongAdjustments::values() const {
    QList<SettingsStore::Value> values;
    for (int n = 1; n <= entryCount; ++n) {
        const SongAdjust& adjust = adjusts_[n - 1];
        values.append(
            {keyKey(n), adjust.semitones() == 0 ? QString() : QString::number(adjust.semitones())});
        values.append({tempoKey(n), adjust.tempoPercent() == 100
                                        ? QString()
                                        : QString::number(adjust.tempoPercent())});
        values.append({melodyKey(n), adjust.melody() ? QString() : QStringLiteral("0")});
    }
    values.append({volumeKey(), volume_ == maxVolume ? QString() : QString::number(volume_)});
    return values;
}

void SongAdjustments::setAdjust(int n, const SongAdjust& adjust) {
    // at() throws std::out_of_range for an entry outside 1 to 10.
    adjusts_.at(n - 1) = adjust;
}

void SongAdjustments::clearEntries() {
    adjusts_.fill(SongAdjust{});
}

void SongAdjustments::setVolume(int percent) {
    volume_ = std::clamp(percent, minVolume, maxVolume);
}

QString SongAdjustments::describe(const SongAdjust& adjust) {
    QStringList parts;
    if (adjust.semitones() != 0)
        // A true minus sign, as wide as the plus.
        parts << QCoreApplication::translate("SongAdjustments", "Тональность %1")
                     .arg((adjust.semitones() > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) +
                          QString::number(std::abs(adjust.semitones())));
    // With -3 semitones and tempo 90 the result is "Тональность −3 · Темп 90 %"; the melody switch
    // is not mentioned.
    if (adjust.tempoPercent() != 100)
        parts
            << QCoreApplication::translate("SongAdjustments", "Темп %1 %").arg(adjust.tempoPercent());
    return parts.join(QStringLiteral(" \u00B7 "));
}
