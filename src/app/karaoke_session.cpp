#include "app/karaoke_session.h"

#include "app/playback_clock.h"
#include "archive/song_files.h"
#include "entries/entry_table.h"
#include "karaoke/karaoke_screen.h"
#include "sound_client/sound_player.h"

#include <QAction>
#include <QCoreApplication>
#include <QThreadPool>

#include <cstdlib>
#include <utility>

namespace {

// What the screen's corner shows of a song that is not at the original, such as
// "Тональность +2 · Темп 90 %"; empty at the original.
QString describe(const SongAdjust& adjust) {
    QStringList parts;
    if (adjust.semitones() != 0)
        // A true minus sign, as wide as the plus.
        parts << QCoreApplication::translate("KaraokeSession", "Тональность %1")
                     .arg(
                         (adjust.semitones() > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) +
                         QString::number(std::abs(adjust.semitones())));
    if (adjust.tempoPercent() != 100)
        parts << QCoreApplication::translate("KaraokeSession", "Темп %1 %")
                     .arg(adjust.tempoPercent());
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace

KaraokeSession::KaraokeSession(const SoundPlayer& sound, const EntryTable& entries, QObject* parent)
    : QObject(parent), sound_(sound), entries_(entries) {
    // The words have a thread of their own: the player opens files on Qt's shared pool, and a
    // press must never wait behind the last song's words (on one core that pool has a single
    // thread).
    wordsReader_.setMaxThreadCount(1);
    wordsReader_.setThreadPriority(QThread::LowPriority);
}

// The screen is created without a parent, so nothing else here deletes it. It goes before the
// members do, among them the clock it reads.
KaraokeSession::~KaraokeSession() {
    delete screen_;
}

void KaraokeSession::restoreScreen(const KaraokeSettings::Screen& screen) {
    openAtStart_ = screen.open;
    geometry_ = screen.geometry;
    smoothPicture_ = screen.smoothPicture;
}

KaraokeSettings::Screen KaraokeSession::screenState() const {
    KaraokeSettings::Screen state;
    state.open = screen_ && screen_->isVisible();
    state.geometry = screen_ ? screen_->saveGeometry() : geometry_;
    state.smoothPicture = smoothPicture_;
    return state;
}

void KaraokeSession::open() {
    if (!screen_) {
        screen_ = new KaraokeScreen;
        if (geometry_.isEmpty() || !screen_->restoreGeometry(geometry_))
            screen_->resize(960, 540);
        connect(screen_, &KaraokeScreen::closed, this, &KaraokeSession::screenClosed);
        screen_->setSmoothPicture(smoothPicture_);
        connect(screen_, &KaraokeScreen::smoothPictureChanged, this,
                [this](bool smooth) { smoothPicture_ = smooth; });
        for (QAction* action : screenActions_)
            if (action)
                screen_->addAction(action);
        showAdjustText();
        screen_->setRecording(recording_);
        if (entry_ > 0)
            loadWords();  // the song that plays
    }
    if (screen_->isMinimized())
        screen_->showNormal();
    else
        screen_->show();
    screen_->raise();
    screen_->activateWindow();
    if (!unseenFailure_.isEmpty())
        screen_->showMessage(std::exchange(unseenFailure_, QString()));
}

void KaraokeSession::setScreenActions(const QList<QAction*>& actions) {
    // Each group stands apart in the screen's menu.
    if (!screenActions_.isEmpty() && !actions.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        screenActions_.append(separator);
        if (screen_)
            screen_->addAction(separator);
    }
    for (QAction* action : actions) {
        screenActions_.append(action);
        if (screen_)
            screen_->addAction(action);
    }
}

void KaraokeSession::showAdjust(const SongAdjust& adjust) {
    adjust_ = adjust;
    showAdjustText();
}

void KaraokeSession::showRecording(bool on) {
    recording_ = on;
    if (screen_)
        screen_->setRecording(on);
}

void KaraokeSession::showNotice(const QString& text) {
    if (screen_ && screen_->isVisible())
        screen_->showMessage(text);
}

void KaraokeSession::showRecordingFailure(const QString& text) {
    if (screen_ && screen_->isVisible())
        screen_->showMessage(text);
    else
        unseenFailure_ = text;
}

void KaraokeSession::showAdjustText() {
    if (screen_)
        screen_->setAdjustText(entry_ > 0 ? describe(adjust_) : QString());
}

void KaraokeSession::songStarted(int entry, const QString& path, Lyrics::Encoding encoding) {
    entry_ = entry;
    path_ = path;
    encoding_ = encoding;
    loadWords();
}

void KaraokeSession::setEncoding(Lyrics::Encoding encoding) {
    if (entry_ <= 0)
        return;
    encoding_ = encoding;
    loadWords();
}

void KaraokeSession::songEnded() {
    // Words still on their way are for a song that is over.
    ++generation_;
    entry_ = 0;
    path_.clear();
    adjust_ = SongAdjust();
    if (screen_) {
        screen_->setAdjustText(QString());
        screen_->songEnded();
    }
}

void KaraokeSession::songStopped() {
    ++generation_;
    entry_ = 0;
    path_.clear();
    adjust_ = SongAdjust();
    showAdjustText();
    if (screen_)
        screen_->clear();
    clock_.reset();
}

void KaraokeSession::loadWords() {
    const quint64 generation = ++generation_;
    const QString path = path_;
    const Lyrics::Encoding encoding = encoding_;
    // The graphics are for the screen alone (opening it reads the song again).
    const bool withGraphics = screen_;
    QPointer<KaraokeSession> self(this);
    // Reading the words never stands in the way of the sound, which has started already.
    wordsReader_.start([self, generation, path, encoding, withGraphics] {
        // A karaoke disc's graphics carry the words; a song with them needs no other.
        SongFiles::Graphics graphics;
        if (withGraphics)
            graphics = SongFiles::readGraphics(path);
        Lyrics::LoadedSong song;
        if (graphics.status == SongFiles::Graphics::Status::None)
            song = Lyrics::load(path, encoding);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, song = std::move(song), graphics = std::move(graphics)] {
                if (self)
                    self->wordsLoaded(generation, song, graphics);
            },
            Qt::QueuedConnection);
    });
}

void KaraokeSession::wordsLoaded(quint64 generation, const Lyrics::LoadedSong& song,
                                 const SongFiles::Graphics& graphics) {
    if (generation != generation_ || entry_ <= 0)
        return;
    auto clock = std::make_unique<PlaybackClock>(sound_, song.tempo);
    if (screen_) {
        const QString name = entries_.name(entry_);
        using Status = SongFiles::Graphics::Status;
        if (graphics.status == Status::Found)
            screen_->showPicture(name, graphics.data, clock.get());
        else if (graphics.status == Status::Failed)
            screen_->showProblem(name, graphics.error);
        else
            screen_->showSong(name, song.words, clock.get());
    }
    // The screen now reads the new clock; the old one may go.
    clock_ = std::move(clock);
    emit melodyChannelFound(song.melodyChannel);
    emit wordsShown();
}

void KaraokeSession::screenClosed() {
    // values() asks the screen itself while it exists; this copy serves once it has been deleted.
    if (screen_)
        geometry_ = screen_->saveGeometry();
}
