/*
 * Builds the sound, song, karaoke and microphone services, shows the start window, and on request
 * brings up the main window wired to them. The sound starts once, after the first paint or when
 * the main window is asked for, whichever comes first. showMainWindow() makes its connections
 * before load() fills entries_ and settings_, the two objects that the services were given by
 * reference. Storing runs the other way: the live screen state is gathered into settings_ and goes
 * out together with the entries through EntryStorage.
 */
#include "app/program.h"

#include "app/karaoke_session.h"
#include "app/main_window.h"
#include "app/microphone_controller.h"
#include "app/song_controller.h"
#include "app/start_window.h"
#include "entries/entry_storage.h"
#include "process/process_end.h"
#include "sound_client/module_interface.h"
#include "sound_client/sound_player.h"
#include "sound_client/sound_system.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QEvent>

// Members are built in the order the header declares them, and each service takes references to
// earlier ones: the player comes first, and the karaoke session precedes the song controller that
// is given it. Reordering the declarations would hand out unbuilt objects.
Program::Program()
    : player_(std::make_unique<SoundPlayer>()),
      audio_(std::make_unique<SoundSystem>(*player_)),
      karaoke_(std::make_unique<KaraokeSession>(*player_, entries_)),
      song_(std::make_unique<SongController>(*player_, entries_, settings_, *karaoke_)),
      microphone_(std::make_unique<MicrophoneController>(*player_, settings_)) {}

// Leaves audio_ null, so start() installs no paint filter and startSound() does nothing; the
// caller's module is attached here instead.
Program::Program(const QString& settingsPath, const QString& lockPath,
                 std::unique_ptr<SoundModule> sound)
    : store_(settingsPath),
      instance_(lockPath),
      player_(std::make_unique<SoundPlayer>()),
      karaoke_(std::make_unique<KaraokeSession>(*player_, entries_)),
      song_(std::make_unique<SongController>(*player_, entries_, settings_, *karaoke_)),
      microphone_(std::make_unique<MicrophoneController>(*player_, settings_)) {
    player_->attach(std::move(sound));
}

// Unlike the constructor above, this one has an audio_, so the sound still comes up in the
// background through startSound().
Program::Program(const QString& settingsPath, const QString& lockPath,
                 const QStringList& soundModules)
    : store_(settingsPath),
      instance_(lockPath),
      player_(std::make_unique<SoundPlayer>()),
      audio_(std::make_unique<SoundSystem>(*player_, soundModules)),
      karaoke_(std::make_unique<KaraokeSession>(*player_, entries_)),
      song_(std::make_unique<SongController>(*player_, entries_, settings_, *karaoke_)),
      microphone_(std::make_unique<MicrophoneController>(*player_, settings_)) {}

// Users go before what they use: the song controller holds references to the karaoke session, the
// player and the settings, so it is released before them. The player and the tables are destroyed
// afterwards as ordinary members.
Program::~Program() {
    microphone_.reset();
    song_.reset();
    karaoke_.reset();
    // A QPointer reads null if the window was never made or is already gone, and deleting null
    // does nothing.
    delete mainWindow_;
}

// Null until showMainWindow() first creates the window.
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
        // Only the first paint matters; later repaints no longer pass through here.
        startWindow_->removeEventFilter(this);
        // Queued, so that the frame painted now reaches the screen first.
        QMetaObject::invokeMethod(this, &Program::startSound, Qt::QueuedConnection);
    }
    // The base class answers false, so the paint goes on to the window itself.
    return QObject::eventFilter(watched, event);
}

// Reached by the queued call after the first paint and directly from showMainWindow();
// soundStarted_ turns the second arrival into nothing.
void Program::startSound() {
    if (audio_ && !soundStarted_) {
        soundStarted_ = true;
        audio_->startInBackground();
    }
}

bool Program::showMainWindow() {
    const bool first = !mainWindow_;
    if (first) {
        // Set before load() closes the start window: startWindowClosed() would otherwise take that
        // for the user leaving and quit the program.
        mainWindowRequested_ = true;
        // Asked for before the start window was ever painted: a press must still play.
        startSound();
        // Created without a parent, so the destructor deletes it.
        mainWindow_ = new Form2(entries_);
        // The main window's invisible media player control.
        player_->setObjectName(QStringLiteral("MediaPlayer1"));
        SongController* song = song_.get();
        song->setWindow(mainWindow_);
        // All connections are made before load(), so that whatever the services emit while stored
        // values are applied already reaches the window.
        connect(mainWindow_, &Form2::playRequested, song, &SongController::play);
        connect(mainWindow_, &Form2::pressExpected, player_.get(), &SoundPlayer::expectPress);
        connect(mainWindow_, &Form2::pauseRequested, song, &SongController::setPaused);
        connect(mainWindow_, &Form2::stopRequested, song, &SongController::stop);
        connect(mainWindow_, &Form2::keyChangeRequested, song, &SongController::changeKey);
        connect(mainWindow_, &Form2::tempoChangeRequested, song, &SongController::changeTempo);
        connect(mainWindow_, &Form2::originalRequested, song, &SongController::restoreOriginal);
        connect(mainWindow_, &Form2::melodyRequested, song, &SongController::setMelody);
        connect(mainWindow_, &Form2::volumeChangeRequested, song, &SongController::changeVolume);
        connect(mainWindow_, &Form2::lyricsEncodingChosen, song, &SongController::chooseEncoding);
        // The way back: the controller reports the state in force, which may differ from the
        // click. A pause with nothing playing, for instance, returns the player's own state and
        // the check mark turns back.
        connect(song, &SongController::pausedShown, mainWindow_, &Form2::showPaused);
        connect(song, &SongController::melodyShown, mainWindow_, &Form2::showMelody);
        connect(song, &SongController::encodingShown, mainWindow_, &Form2::showLyricsEncoding);
        karaoke_->setScreenActions(mainWindow_->songActions());

        MicrophoneController* microphone = microphone_.get();
        connect(mainWindow_, &Form2::hearSelfRequested, microphone,
                &MicrophoneController::setHearSelf);
        connect(mainWindow_, &Form2::echoChosen, microphone, &MicrophoneController::setEcho);
        connect(mainWindow_, &Form2::echoStepRequested, microphone,
                &MicrophoneController::stepEcho);
        connect(mainWindow_, &Form2::microphoneGainChangeRequested, microphone,
                &MicrophoneController::changeGain);
        connect(mainWindow_, &Form2::captureDeviceChosen, microphone,
                &MicrophoneController::chooseDevice);
        connect(mainWindow_, &Form2::captureDevicesRequested, microphone,
                &MicrophoneController::listDevices);
        connect(microphone, &MicrophoneController::microphoneShown, mainWindow_,
                &Form2::showMicrophone);
        connect(microphone, &MicrophoneController::devicesShown, mainWindow_,
                &Form2::showCaptureDevices);
        // Recording goes to the song controller, not the microphone's, because a recording begins
        // and ends with its song.
        connect(mainWindow_, &Form2::recordRequested, song, &SongController::setRecording);
        connect(player_.get(), &SoundPlayer::microphoneNotice, karaoke_.get(),
                &KaraokeSession::showNotice);
        karaoke_->setScreenActions(mainWindow_->microphoneActions());

        connect(mainWindow_, &Form2::lyricsRequested, karaoke_.get(), &KaraokeSession::open);
        connect(mainWindow_, &Form2::saveRequested, this, &Program::saveEntries);
        connect(mainWindow_, &Form2::resetRequested, this, &Program::resetEntries);
        // Ends the process without storing, unlike closeRequested below, which goes through
        // storeAll() first.
        connect(mainWindow_, &Form2::exitRequested, this, [] { ProcessEnd::end(0); });
        connect(mainWindow_, &Form2::closeRequested, this, [this] {
            storeAll();
            ProcessEnd::end(0);
        });
        // On false the new window stays hidden and the caller learns that the process is to end.
        if (!load())
            return false;
    }
    // Later calls skip the whole block above and only show the existing window again.
    mainWindow_->show();
    if (first && karaoke_->openAtStart())
        karaoke_->open();
    // Told over the main window once it is on the screen, not alone in the screen's corner.
    const QString damage = first ? store_.takeDamageNotice() : QString();
    if (!damage.isEmpty())
        Messages::show(mainWindow_, damage, QMessageBox::Warning);
    return true;
}

// The order matters: the lock is checked before anything is read, and the values are read before
// they are applied.
bool Program::load() {
    // Null when showMainWindow() is called without start().
    if (startWindow_)
        startWindow_->close();
    if (instance_.anotherInstanceRunning()) {
        Messages::show(nullptr, tr("Программа 'Lirovane' уже запущена!"), QMessageBox::Information,
                       QStringLiteral("Lirovane"));
        ProcessEnd::end(0);
        return false;
    }
    EntryStorage::read(store_, entries_);
    // Assigned into the same object the controllers refer to, so they see the new values at once;
    // the lines below pass on what must be pushed to the screen, the player and the microphone.
    settings_ = KaraokeSettings::read(store_);
    karaoke_->restoreScreen(settings_.screen);
    song_->applyVolume();
    microphone_->apply();
    // Only the display is set here: the song controller reads settings_.record itself when a song
    // starts.
    mainWindow_->showRecordingChosen(settings_.record);
    return true;
}

// Makes a single attempt and reports a failure, with no retry; the user can simply save again. The
// karaoke section goes out in the same write.
void Program::saveEntries() {
    QString error;
    if (!EntryStorage::write(store_, EntryStorage::entryValues(entries_), &error,
                             {karaokeValues()}))
        Messages::show(mainWindow_, error, QMessageBox::Critical);
}

// Empties the table first, then lets the song controller reset the songs' settings and stop the
// playing one. It writes nothing itself; a later save or close does.
void Program::resetEntries() {
    entries_.clearEntries();
    song_->resetSongs();
}

// Takes allValues() where saveEntries() takes entryValues(). On false, storeAll() shows the text
// left in error.
bool Program::writeAll(QString* error) {
    return EntryStorage::write(store_, EntryStorage::allValues(entries_), error, {karaokeValues()});
}

SettingsStore::SectionValues Program::karaokeValues() {
    // Fetched from the live session at each write, since settings_.screen otherwise holds what was
    // last read or stored.
    settings_.screen = karaoke_->screenState();
    return {QString::fromLatin1(KaraokeSettings::section), settings_.values()};
}

// Returns once a write succeeds or the user gives up; the close handler ends the process in either
// case.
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
        // Esc counts as Retry, so leaving unsaved takes a deliberate press of the other button.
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
