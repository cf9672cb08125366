#include "app/karaoke_session.h"

#include "app/playback_clock.h"
#include "app/song_adjustments.h"
#include "archive/song_files.h"
#include "entries/entry_table.h"
#include "karaoke/karaoke_screen.h"
#include "sound_client/sound_player.h"

#include <QAction>
#include <QCoreApplication>
#include <QThreadPool>

namespace {

constexpr Lyrics::Encoding allEncodings[] = {
    Lyrics::Encoding::Auto,  Lyrics::Encoding::Windows1251, Lyrics::Encoding::Koi8R,
    Lyrics::Encoding::Cp866, Lyrics::Encoding::Utf8,        Lyrics::Encoding::Latin1,
};

QString encodingKey(int n) {
    return QStringLiteral("encoding%1").arg(n);
}

// The stored name of an encoding, read back; anything else is Auto.
Lyrics::Encoding encodingNamed(const QString& name) {
    for (Lyrics::Encoding encoding : allEncodings)
        if (name.compare(Lyrics::encodingName(encoding), Qt::CaseInsensitive) == 0)
            return encoding;
    return Lyrics::Encoding::Auto;
}

}  // namespace

KaraokeSession::KaraokeSession(const SoundPlayer& sound, const EntryTable& entries, QObject* parent)
    : QObject(parent), sound_(sound), entries_(entries) {
    encodings_.fill(Lyrics::Encoding::Auto);
    // The words have a thread of their own: the player opens files on Qt's shared pool, and a
    // press must never wait behind the last song's words (on one core that pool has a single
    // thread).
    wordsReader_.setMaxThreadCount(1);
    wordsReader_.setThreadPriority(QThread::LowPriority);
    endCheck_.setInterval(250);
    connect(&endCheck_, &QTimer::timeout, this, &KaraokeSession::checkEnded);
}

KaraokeSession::~KaraokeSession() {
    delete screen_;
}

void KaraokeSession::read(const SettingsStore& store) {
    const QString name = QString::fromLatin1(section);
    openAtStart_ = store.read(name, QStringLiteral("screen")) == u"1";
    geometry_ = QByteArray::fromBase64(store.read(name, QStringLiteral("geometry")).toLatin1());
    smoothPicture_ = store.read(name, QStringLiteral("smooth")) == u"1";
    for (int n = 1; n <= EntryTable::count; ++n)
        encodings_[n - 1] = encodingNamed(store.read(name, encodingKey(n)));
}

QList<SettingsStore::Value> KaraokeSession::values() const {
    const bool open = screen_ && screen_->isVisible();
    const QByteArray geometry = screen_ ? screen_->saveGeometry() : geometry_;
    QList<SettingsStore::Value> values{
        {QStringLiteral("screen"), open ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("geometry"), QString::fromLatin1(geometry.toBase64())},
        {QStringLiteral("smooth"), smoothPicture_ ? QStringLiteral("1") : QStringLiteral("0")},
    };
    for (int n = 1; n <= EntryTable::count; ++n) {
        const Lyrics::Encoding encoding = encodings_[n - 1];
        values.append({encodingKey(n), encoding == Lyrics::Encoding::Auto
                                           ? QString()
                                           : Lyrics::encodingName(encoding)});
    }
    return values;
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
        if (entry_ > 0)
            loadWords();  // the song that plays
    }
    if (screen_->isMinimized())
        screen_->showNormal();
    else
        screen_->show();
    screen_->raise();
    screen_->activateWindow();
}

void KaraokeSession::setScreenActions(const QList<QAction*>& actions) {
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

void KaraokeSession::showAdjustText() {
    if (screen_)
        screen_->setAdjustText(entry_ > 0 ? SongAdjustments::describe(adjust_) : QString());
}

void KaraokeSession::songStarted(int entry, const QString& path) {
    entry_ = entry;
    path_ = path;
    emit encodingShown(entry > 0 ? encodings_[entry - 1] : Lyrics::Encoding::Auto);
    loadWords();
}

void KaraokeSession::songStopped() {
    ++generation_;
    entry_ = 0;
    path_.clear();
    adjust_ = SongAdjust();
    showAdjustText();
    endCheck_.stop();
    if (screen_)
        screen_->clear();
    clock_.reset();
}

void KaraokeSession::chooseEncoding(Lyrics::Encoding encoding) {
    if (entry_ <= 0)
        return;
    encodings_[entry_ - 1] = encoding;
    emit encodingShown(encoding);
    loadWords();
}

void KaraokeSession::loadWords() {
    const quint64 generation = ++generation_;
    const QString path = path_;
    const Lyrics::Encoding encoding = encodings_[entry_ - 1];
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
    endCheck_.start();
    emit melodyChannelFound(song.melodyChannel);
    emit wordsShown();
}

void KaraokeSession::checkEnded() {
    if (sound_.isPlaying())
        return;
    endCheck_.stop();
    entry_ = 0;
    adjust_ = SongAdjust();
    if (screen_) {
        screen_->setAdjustText(QString());
        screen_->songEnded();
    }
    emit songEnded();
}

void KaraokeSession::screenClosed() {
    if (screen_)
        geometry_ = screen_->saveGeometry();
}
