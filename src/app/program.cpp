#include "app/program.h"

#include "app/karaoke_session.h"
#include "app/main_window.h"
#include "app/start_window.h"
#include "entries/entry_storage.h"
#include "process/process_end.h"
#include "sound_client/module_interface.h"
#include "sound_client/sound_player.h"
#include "sound_client/sound_system.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QRegularExpression>

Program::Program()
    : player_(std::make_unique<SoundPlayer>()),
      audio_(std::make_unique<SoundSystem>(*player_)),
      karaoke_(std::make_unique<KaraokeSession>(*player_, entries_)) {}

Program::Program(const QString& settingsPath, const QString& lockPath,
                 std::unique_ptr<SoundModule> sound)
    : store_(settingsPath),
      instance_(lockPath),
      player_(std::make_unique<SoundPlayer>()),
      karaoke_(std::make_unique<KaraokeSession>(*player_, entries_)) {
    player_->attach(std::move(sound));
}

Program::Program(const QString& settingsPath, const QString& lockPath,
                 const QStringList& soundModules)
    : store_(settingsPath),
      instance_(lockPath),
      player_(std::make_unique<SoundPlayer>()),
      audio_(std::make_unique<SoundSystem>(*player_, soundModules)),
      karaoke_(std::make_unique<KaraokeSession>(*player_, entries_)) {}

Program::~Program() {
    karaoke_.reset();
    delete mainWindow_;
}

Form2* Program::mainWindow() const {
    return mainWindow_;
}

void Program::start() {
    startWindow_ = new Form1;
    connect(startWindow_, &Form1::showMainWindowRequested, this, &Program::showMainWindow);
    connect(startWindow_, &Form1::closed, this, &Program::startWindowClosed);
    // The sound module, the output and the soundfont would compete with the first frame: they
    // come up on a thread of their own once the start window is painted. A press that comes
    // earlier plays as soon as they are ready.
    if (audio_)
        startWindow_->installEventFilter(this);
    startWindow_->show();
}

bool Program::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the filter also sees the window's last events while it is destroyed,
    // when it is no longer a Form1 that startWindow_ could be compared as.
    if (event->type() == QEvent::Paint && watched == startWindow_) {
        startWindow_->removeEventFilter(this);
        // Queued, so that the frame painted now reaches the screen first.
        QMetaObject::invokeMethod(this, &Program::startSound, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void Program::startSound() {
    if (audio_ && !soundStarted_) {
        soundStarted_ = true;
        audio_->startInBackground();
    }
}

bool Program::showMainWindow() {
    const bool first = !mainWindow_;
    if (first) {
        mainWindowRequested_ = true;
        // Asked for before the start window was ever painted: a press must still play.
        startSound();
        mainWindow_ = new Form2(entries_);
        // The main window's invisible media player control.
        player_->setObjectName(QStringLiteral("MediaPlayer1"));
        connect(mainWindow_, &Form2::playRequested, this, &Program::playEntry);
        connect(mainWindow_, &Form2::pressExpected, player_.get(), &SoundPlayer::expectPress);
        connect(mainWindow_, &Form2::pauseRequested, this, &Program::pause);
        connect(mainWindow_, &Form2::stopRequested, player_.get(), &SoundPlayer::stop);
        connect(mainWindow_, &Form2::stopRequested, karaoke_.get(), &KaraokeSession::songStopped);
        connect(mainWindow_, &Form2::stopRequested, this, &Program::songStopped);
        connect(mainWindow_, &Form2::keyChangeRequested, this, [this](int steps) {
            SongAdjust adjust = playingAdjust();
            adjust.setSemitones(adjust.semitones() + steps);
            adjustSong(adjust);
        });
        connect(mainWindow_, &Form2::tempoChangeRequested, this, [this](int steps) {
            SongAdjust adjust = playingAdjust();
            adjust.setTempoPercent(adjust.tempoPercent() + steps * SongAdjust::tempoStep);
            adjustSong(adjust);
        });
        connect(mainWindow_, &Form2::originalRequested, this, [this] {
            SongAdjust adjust;
            adjust.setMelody(playingAdjust().melody());
            adjustSong(adjust);
        });
        connect(mainWindow_, &Form2::melodyRequested, this, [this](bool on) {
            SongAdjust adjust = playingAdjust();
            adjust.setMelody(on);
            adjustSong(adjust);
        });
        connect(mainWindow_, &Form2::volumeChangeRequested, this, &Program::changeVolume);
        connect(karaoke_.get(), &KaraokeSession::melodyChannelFound, this,
                &Program::melodyChannelFound);
        connect(karaoke_.get(), &KaraokeSession::songEnded, this, &Program::songStopped);
        karaoke_->setScreenActions(mainWindow_->songActions());
        connect(mainWindow_, &Form2::lyricsRequested, karaoke_.get(), &KaraokeSession::open);
        connect(mainWindow_, &Form2::lyricsEncodingChosen, this, &Program::chooseEncoding);
        connect(player_.get(), &SoundPlayer::started, this, &Program::songStarted);
        connect(player_.get(), &SoundPlayer::pausedChanged, mainWindow_, &Form2::showPaused);
        connect(mainWindow_, &Form2::saveRequested, this, &Program::saveEntries);
        connect(mainWindow_, &Form2::resetRequested, this, &Program::resetEntries);
        connect(mainWindow_, &Form2::exitRequested, this, [] { ProcessEnd::end(0); });
        connect(mainWindow_, &Form2::closeRequested, this, [this] {
            storeAll();
            ProcessEnd::end(0);
        });
        connect(player_.get(), &SoundPlayer::error, this,
                [this](const QString& fileName, const QString& reason) {
                    // The song pressed will not play: nothing is there for the song's items to
                    // change.
                    if (!started_)
                        songStopped();
                    showPlayerError(fileName, reason);
                });
        if (!load())
            return false;
    }
    mainWindow_->show();
    if (first && karaoke_->openAtStart())
        karaoke_->open();
    // Told over the main window once it is on the screen, not alone in the screen's corner.
    const QString damage = first ? store_.takeDamageNotice() : QString();
    if (!damage.isEmpty())
        Messages::show(mainWindow_, damage, QMessageBox::Warning);
    return true;
}

bool Program::load() {
    if (startWindow_)
        startWindow_->close();
    if (instance_.anotherInstanceRunning()) {
        Messages::show(nullptr, tr("Программа 'Lirovane' уже запущена!"), QMessageBox::Information,
                       QStringLiteral("Lirovane"));
        ProcessEnd::end(0);
        return false;
    }
    EntryStorage::read(store_, entries_);
    settings_ = KaraokeSettings::read(store_);
    karaoke_->restoreScreen(settings_.screen);
    player_->setVolume(settings_.volume.percent());
    return true;
}

void Program::playEntry(int n) {
    const QString path = entries_.file(n);
    if (path.isEmpty()) {
        Messages::show(mainWindow_, tr("Не выбран файл"), QMessageBox::Critical);
        return;
    }
    playingEntry_ = n;
    started_ = false;
    midi_ = false;
    melodyChannel_ = -1;
    pressedAdjust_ = settings_.song(n).adjust;
    // The press stops the song before; the new one starts at its entry's own key and tempo.
    showAdjust();
    player_->play(path, pressedAdjust_);
}

void Program::songStarted(const QString& fileName) {
    if (playingEntry_ <= 0)
        return;
    started_ = true;
    midi_ = player_->isMidiFile(fileName);
    melodyChannel_ = -1;
    const SongSettings& song = settings_.song(playingEntry_);
    mainWindow_->showLyricsEncoding(song.encoding);
    karaoke_->songStarted(playingEntry_, fileName, song.encoding);
    // Changed while the file was opening: the song takes what its entry has now.
    if (song.adjust != pressedAdjust_)
        player_->setAdjust(song.adjust);
    showAdjust();
}

void Program::songStopped() {
    playingEntry_ = 0;
    started_ = false;
    midi_ = false;
    melodyChannel_ = -1;
    showAdjust();
}

void Program::adjustSong(const SongAdjust& wanted) {
    // With no song pressed there is nothing to change.
    if (playingEntry_ <= 0)
        return;
    const SongAdjust adjust = wanted;
    SongAdjust& kept = settings_.song(playingEntry_).adjust;
    if (adjust == kept)
        return;
    kept = adjust;
    if (started_)
        player_->setAdjust(adjust);
    showAdjust();
}

SongAdjust Program::playingAdjust() const {
    return playingEntry_ > 0 ? settings_.song(playingEntry_).adjust : SongAdjust{};
}

void Program::chooseEncoding(Lyrics::Encoding encoding) {
    // The words are read once the song has started; before, and once it is over, there are
    // none to read again.
    if (!started_)
        return;
    settings_.song(playingEntry_).encoding = encoding;
    mainWindow_->showLyricsEncoding(encoding);
    karaoke_->setEncoding(encoding);
}

void Program::changeVolume(int steps) {
    settings_.volume = settings_.volume.stepped(steps);
    player_->setVolume(settings_.volume.percent());
}

void Program::melodyChannelFound(int channel) {
    if (!started_ || channel == melodyChannel_)
        return;
    melodyChannel_ = channel;
    player_->setMelodyChannel(channel);
    showAdjust();
}

void Program::showAdjust() {
    const SongAdjust adjust = playingAdjust();
    if (mainWindow_)
        mainWindow_->showMelody(adjust.melody(), started_ && midi_ && melodyChannel_ >= 0);
    karaoke_->showAdjust(started_ ? adjust : SongAdjust{});
}

void Program::pause(bool paused) {
    player_->setPaused(paused);
    // With nothing playing there is nothing to hold, and the player says no change; the
    // check mark, which the click has already turned, goes back to the truth.
    mainWindow_->showPaused(player_->isPaused());
}

void Program::showPlayerError(const QString& fileName, const QString& reason) {
    QString text = tr("Не удалось воспроизвести файл «%1».\n%2").arg(fileName, reason);
    for (const QString& hint : pathHints(fileName)) text += u'\n' + hint;
    Messages::show(mainWindow_, text, QMessageBox::Critical);
}

QStringList Program::pathHints(const QString& path) {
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

void Program::saveEntries() {
    QString error;
    if (!EntryStorage::write(store_, EntryStorage::entryValues(entries_), &error,
                             {karaokeValues()}))
        Messages::show(mainWindow_, error, QMessageBox::Critical);
}

void Program::resetEntries() {
    entries_.clearEntries();
    settings_.resetSongs();
    player_->stop();
    karaoke_->songStopped();
    songStopped();
}

bool Program::writeAll(QString* error) {
    return EntryStorage::write(store_, EntryStorage::allValues(entries_), error, {karaokeValues()});
}

SettingsStore::SectionValues Program::karaokeValues() {
    settings_.screen = karaoke_->screenState();
    return {QString::fromLatin1(KaraokeSettings::section), settings_.values()};
}

void Program::storeAll() {
    for (;;) {
        QString error;
        if (writeAll(&error))
            return;
        // The buttons say the question's own words, and Esc is the answer that loses nothing.
        Messages::Request question;
        question.parent = mainWindow_;
        question.text = error + u'\n' + tr("Повторить попытку или выйти без сохранения?");
        question.icon = QMessageBox::Critical;
        question.buttons = QMessageBox::Retry | QMessageBox::Discard;
        question.buttonTexts = {{QMessageBox::Retry, tr("Повторить")},
                                {QMessageBox::Discard, tr("Выйти без сохранения")}};
        question.escapeButton = QMessageBox::Retry;
        const auto answer = Messages::ask(question);
        if (answer != QMessageBox::Retry)
            return;
    }
}

void Program::startWindowClosed() {
    // Closed by the user before the main window was asked for: nothing was read, nothing is
    // stored, the program ends.
    if (!mainWindowRequested_)
        QCoreApplication::quit();
}
