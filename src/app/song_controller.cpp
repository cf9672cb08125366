#include "app/song_controller.h"

#include "app/karaoke_session.h"
#include "app/performance_file.h"
#include "entries/entry_table.h"
#include "sound_client/sound_player.h"
#include "ui/message_box.h"


#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

SongController::SongController(SoundPlayer& player, const EntryTable& entries,
                               KaraokeSettings& settings, KaraokeSession& karaoke, QObject* parent)
    : QObject(parent), player_(player), entries_(entries), settings_(settings), karaoke_(karaoke) {
    connect(&player_, &SoundPlayer::started, this, &SongController::songStarted);
    connect(&player_, &SoundPlayer::ended, this, &SongController::songEnded);
    connect(&player_, &SoundPlayer::error, this, &SongController::songFailed);
    connect(&player_, &SoundPlayer::pausedChanged, this, &SongController::pausedShown);
    connect(&karaoke_, &KaraokeSession::melodyChannelFound, this,
            &SongController::melodyChannelFound);
    connect(&player_, &SoundPlayer::recordingFailed, this, &SongController::recordingFailed);
}

void SongController::setWindow(QWidget* window) {
    window_ = window;
}

void SongController::applyVolume() {
    player_.setVolume(settings_.volume);
}

void SongController::play(int entry) {
    const QString path = entries_.file(entry);
    if (path.isEmpty()) {
        Messages::show(window_, tr("Не выбран файл"), QMessageBox::Critical);
        return;
    }
    // The song before is over for the recording, whether or not this one will play.
    stopRecording();
    playingEntry_ = entry;
    started_ = false;
    midi_ = false;
    melodyChannel_ = -1;
    pressedAdjust_ = settings_.song(entry).adjust;
    // The press stops the song before; the new one starts at its entry's own key and tempo.
    showAdjust();
    player_.play(path, pressedAdjust_);
}

void SongController::songStarted(const QString& fileName) {
    if (playingEntry_ <= 0)
        return;
    started_ = true;
    midi_ = player_.isMidiFile(fileName);
    melodyChannel_ = -1;
    const SongSettings& song = settings_.song(playingEntry_);
    emit encodingShown(song.encoding);
    karaoke_.songStarted(playingEntry_, fileName, song.encoding);
    // Changed while the file was opening: the song takes what its entry has now.
    if (song.adjust != pressedAdjust_)
        player_.setAdjust(song.adjust);
    showAdjust();
    if (settings_.record)
        startRecording();
}

void SongController::songEnded() {
    // An end that crossed a press on its way is the end of the song before: the one pressed
    // plays on.
    if (!started_ || player_.isPlaying())
        return;
    karaoke_.songEnded();
    songStopped();
}

void SongController::stop() {
    player_.stop();
    karaoke_.songStopped();
    songStopped();
}

void SongController::resetSongs() {
    settings_.resetSongs();
    stop();
}

void SongController::songStopped() {
    stopRecording();
    playingEntry_ = 0;
    started_ = false;
    midi_ = false;
    melodyChannel_ = -1;
    showAdjust();
}

void SongController::songFailed(const QString& fileName, const QString& reason) {
    // The song pressed will not play: nothing is there for the song's items to change.
    if (!started_)
        songStopped();
    QString text = tr("Не удалось воспроизвести файл «%1».\n%2").arg(fileName, reason);
    for (const QString& hint : pathHints(fileName)) text += u'\n' + hint;
    Messages::show(window_, text, QMessageBox::Critical);
}

void SongController::setPaused(bool paused) {
    player_.setPaused(paused);
    // With nothing playing there is nothing to hold, and the player says no change; the
    // check mark, which the click has already turned, goes back to the truth.
    emit pausedShown(player_.isPaused());
}

void SongController::changeKey(int steps) {
    SongAdjust adjust = playingAdjust();
    adjust.setSemitones(adjust.semitones() + steps);
    adjustSong(adjust);
}

void SongController::changeTempo(int steps) {
    SongAdjust adjust = playingAdjust();
    adjust.setTempoPercent(adjust.tempoPercent() + steps * SongAdjust::tempoStep);
    adjustSong(adjust);
}

void SongController::restoreOriginal() {
    SongAdjust adjust;
    adjust.setMelody(playingAdjust().melody());
    adjustSong(adjust);
}

void SongController::setMelody(bool on) {
    SongAdjust adjust = playingAdjust();
    adjust.setMelody(on);
    adjustSong(adjust);
}

void SongController::adjustSong(const SongAdjust& adjust) {
    // With no song pressed there is nothing to change.
    if (playingEntry_ <= 0)
        return;
    SongAdjust& kept = settings_.song(playingEntry_).adjust;
    if (adjust == kept)
        return;
    kept = adjust;
    if (started_)
        player_.setAdjust(adjust);
    showAdjust();
}

SongAdjust SongController::playingAdjust() const {
    return playingEntry_ > 0 ? settings_.song(playingEntry_).adjust : SongAdjust{};
}

void SongController::chooseEncoding(Lyrics::Encoding encoding) {
    // The words are read once the song has started; before, and once it is over, there are
    // none to read again.
    if (!started_)
        return;
    settings_.song(playingEntry_).encoding = encoding;
    emit encodingShown(encoding);
    karaoke_.setEncoding(encoding);
}

void SongController::changeVolume(int steps) {
    settings_.volume = settings_.volume.stepped(steps);
    applyVolume();
}

void SongController::setRecording(bool on) {
    settings_.record = on;
    if (!on)
        stopRecording();
    else if (started_ && !recording_)
        startRecording();
}

void SongController::startRecording() {
    recordingPath_ = performanceFilePath(performanceFolder(), entries_.name(playingEntry_),
                                         QDateTime::currentDateTime());
    recording_ = true;
    // A recording refused at once says so from within the call.
    player_.startRecording(recordingPath_);
    recording_ = recording_ && player_.isRecording();
    karaoke_.showRecording(recording_);
}

void SongController::stopRecording() {
    if (!recording_)
        return;
    recording_ = false;
    player_.stopRecording();
    karaoke_.showRecording(false);
}

void SongController::recordingFailed(const QString& path, const QString& reason) {
    if (!recording_ || path != recordingPath_)
        return;
    recording_ = false;
    karaoke_.showRecording(false);
    // The song goes on, so the singer is told on the karaoke screen, not in a box in the way.
    karaoke_.showRecordingFailure(tr("Запись остановлена. %1").arg(reason));
}

void SongController::melodyChannelFound(int channel) {
    if (!started_ || channel == melodyChannel_)
        return;
    melodyChannel_ = channel;
    player_.setMelodyChannel(channel);
    showAdjust();
}

void SongController::showAdjust() {
    const SongAdjust adjust = playingAdjust();
    emit melodyShown(adjust.melody(), started_ && midi_ && melodyChannel_ >= 0);
    karaoke_.showAdjust(started_ ? adjust : SongAdjust{});
}

QStringList SongController::pathHints(const QString& path) {
    // A path is handed over as typed, so a file that is there means the path meant what it
    // said. Otherwise these are the usual ways a path that looks right goes wrong.
    if (path.isEmpty() || QFileInfo::exists(path))
        return {};
    QStringList hints;
    if (path.front().isSpace())
        hints << tr("Подсказка: путь начинается с пробела.");
    if (path.back().isSpace())
        hints << tr("Подсказка: путь кончается пробелом.");
    const QString bare = path.trimmed();
    if (bare == u'~' || bare.startsWith(QStringLiteral("~/")))
        hints << tr("Подсказка: «~» здесь не означает домашнюю папку.");
    // A scheme of two letters or more: "C:/" is a drive, "file://", "http://" are addresses.
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    if (address.match(bare).hasMatch())
        hints << tr("Подсказка: это адрес, а не путь к файлу.");
    return hints;
}
