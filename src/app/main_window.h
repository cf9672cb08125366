#pragma once

// The main window: a view of the entry table, its ten rows with their play buttons, the
// caption as its title, the three designed menus, the song's own and the microphone's. It
// opens the editors and the information windows itself; what the user asks of the collection,
// of the song playing (play, pause, stop, save, reset, leave, close) and of the microphone it
// says through its signals.

#include "lyrics/text_encoding.h"
#include "sound_client/microphone.h"

#include <QList>
#include <QMainWindow>

class EntryTable;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

class Form2 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form2(EntryTable& entries, QWidget* parent = nullptr);

    // The labels and the button of row n, 1 to 10.
    QLabel* fileLabel(int n) const;
    QLabel* nameLabel(int n) const;
    QPushButton* playButton(int n) const;
    // The items of "Песня" that act on the song that plays, for the karaoke screen to answer
    // their keys too.
    QList<QAction*> songActions() const { return songActions_; }
    // The items of "Микрофон" that have keys, for the karaoke screen likewise.
    QList<QAction*> microphoneActions() const { return microphoneActions_; }

signals:
    void playRequested(int entry);
    // The pointer or the focus came to a play button, or one is being pressed down: a press
    // may follow.
    void pressExpected();
    // "Пауза" chosen: paused is the state the user asked for.
    void pauseRequested(bool paused);
    void stopRequested();
    // "Текст песни": the karaoke screen, opened or brought to the front.
    void lyricsRequested();
    // "Тональность выше" / "ниже": steps is +1 or -1 semitone.
    void keyChangeRequested(int steps);
    // "Темп быстрее" / "медленнее": steps is +1 or -1 tempo step.
    void tempoChangeRequested(int steps);
    // "Исходная тональность и темп".
    void originalRequested();
    // "Мелодия" chosen: on is the state the user asked for.
    void melodyRequested(bool on);
    // "Громче" / "Тише": steps is +1 or -1 volume step.
    void volumeChangeRequested(int steps);
    // An encoding of "Кодировка текста" chosen.
    void lyricsEncodingChosen(Lyrics::Encoding encoding);
    // "Слышать себя" chosen: on is the state the user asked for.
    void hearSelfRequested(bool on);
    // An echo of "Эхо" chosen, or the next one asked for by its key.
    void echoChosen(Echo echo);
    void echoStepRequested();
    // "Микрофон громче" / "Микрофон тише": steps is +1 or -1 step of its gain.
    void microphoneGainChangeRequested(int steps);
    // A device of "Устройство" chosen, by its name.
    void captureDeviceChosen(const QString& name);
    // "Устройство" is about to show: the list may have changed.
    void captureDevicesRequested();
    // "Записывать исполнение" chosen: on is the state the user asked for.
    void recordRequested(bool on);
    void saveRequested();
    void resetRequested();
    void exitRequested();
    // The close box, or the window manager's close, while no secondary window is open. The
    // window closes once the signal has been handled.
    void closeRequested();

public slots:
    void showFilePathEditor();
    void showEntryNameEditor();
    void showCaptionEditor();
    void showHelp();
    void showAbout();
    // The check mark of "Пауза", which follows the player, not the clicks.
    void showPaused(bool paused);
    // The check mark of "Мелодия", and whether the song that plays has a melody line to silence.
    void showMelody(bool on, bool available);
    // The check mark of "Кодировка текста", for the song that plays.
    void showLyricsEncoding(Lyrics::Encoding encoding);
    // The check marks of "Слышать себя" and "Эхо".
    void showMicrophone(const MicrophoneSettings& settings);
    // The items of "Устройство", chosen the device named so (empty: the first, the system's
    // default). With no device at all the microphone's items are greyed, saying why.
    void showCaptureDevices(const QList<CaptureDevice>& devices, const QString& chosen);
    // The check mark of "Записывать исполнение".
    void showRecordingChosen(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildRows();
    void buildMenus();
    void buildMicrophoneMenu();
    void showEntry(int n);
    void showTitle();

    EntryTable& entries_;
    bool placed_ = false;
    QList<QLabel*> names_;
    QList<QLabel*> files_;
    QList<QPushButton*> buttons_;
    QAction* pause_ = nullptr;
    QAction* melody_ = nullptr;
    QList<QAction*> songActions_;
    QList<QAction*> encodings_;  // in the order of Lyrics::allEncodings
    QAction* hearSelf_ = nullptr;
    QList<QAction*> echoes_;  // in the order of Echo
    QMenu* devices_ = nullptr;
    QAction* record_ = nullptr;
    // Every item of "Микрофон" but "Устройство", greyed without a device.
    QList<QAction*> microphoneItems_;
    QList<QAction*> microphoneActions_;
};
