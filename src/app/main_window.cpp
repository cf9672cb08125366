#include "app/main_window.h"

#include "editors/caption_editor.h"
#include "editors/entry_name_editor.h"
#include "editors/file_path_editor.h"
#include "entries/entry_table.h"
#include "info/about_window.h"
#include "info/help_window.h"
#include "ui/design_units.h"
#include "ui/window_placement.h"

#include <QAccessible>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

using Design::twips;
using Design::twipsRect;

namespace {

// How "Кодировка текста" names an encoding.
QString encodingLabel(Lyrics::Encoding encoding) {
    switch (encoding) {
        case Lyrics::Encoding::Auto:
            return Form2::tr("Авто");
        case Lyrics::Encoding::Windows1251:
            return QStringLiteral("Windows-1251");
        case Lyrics::Encoding::Koi8R:
            return QStringLiteral("KOI8-R");
        case Lyrics::Encoding::Cp866:
            return QStringLiteral("CP866");
        case Lyrics::Encoding::Utf8:
            return QStringLiteral("UTF-8");
        case Lyrics::Encoding::Latin1:
            return QStringLiteral("Latin-1");
    }
    return QString();
}

// How "Эхо" names an echo, and its item's name.
QString echoLabel(Echo echo) {
    switch (echo) {
        case Echo::None:
            return Form2::tr("Нет");
        case Echo::Room:
            return Form2::tr("Комната");
        case Echo::Hall:
            return Form2::tr("Зал");
        case Echo::Cathedral:
            return Form2::tr("Собор");
    }
    return QString();
}

const char* echoItemName(Echo echo) {
    switch (echo) {
        case Echo::None:
            return "mnuEchoNone";
        case Echo::Room:
            return "mnuEchoRoom";
        case Echo::Hall:
            return "mnuEchoHall";
        case Echo::Cathedral:
            return "mnuEchoCathedral";
    }
    return "";
}

QString noDeviceText() {
    return Form2::tr("Нет ни одного микрофона: подключите микрофон");
}

}  // namespace

Form2::Form2(EntryTable& entries, QWidget* parent) : QMainWindow(parent), entries_(entries) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Lirovane"));
    setWindowIcon(QIcon(QStringLiteral(":/images/program_icon")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* client = new QWidget(this);
    client->setFixedSize(twips(6390), twips(5310));
    setCentralWidget(client);
    buildRows();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    for (int n = 1; n <= EntryTable::count; ++n) showEntry(n);
    connect(&entries_, &EntryTable::entryChanged, this, &Form2::showEntry);
    connect(&entries_, &EntryTable::captionChanged, this, &QWidget::setWindowTitle);
}

void Form2::buildRows() {
    auto* frame = new QFrame(centralWidget());
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(twipsRect(120, 120, 6135, 5055));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Design::setBackgroundColor(frame, 0x00C0C0C0);

    QWidget* previous = nullptr;
    for (int n = 1; n <= EntryTable::count; ++n) {
        const int top = 240 + 480 * (n - 1);
        auto makeLabel = [&](const QString& name, int left, int width) {
            auto* label = new QLabel(frame);
            label->setObjectName(name);
            label->setGeometry(twipsRect(left, top, width, 255));
            // Entry labels are opaque in the button face colour, as plain labels are.
            Design::setBackgroundColor(label, 0x8000000F);
            // A name or a path is shown as typed, never read as markup.
            label->setTextFormat(Qt::PlainText);
            return label;
        };
        QLabel* number = makeLabel(QStringLiteral("Label%1").arg(20 + n), 120, 255);
        number->setText(QString::number(n));
        names_.append(makeLabel(QStringLiteral("name%1").arg(n), 480, 1575));
        files_.append(makeLabel(QStringLiteral("file%1").arg(n), 2160, 3375));

        auto* button = new QPushButton(QStringLiteral(">>"), frame);
        button->setObjectName(QStringLiteral("Command%1").arg(n));
        button->setGeometry(twipsRect(5520, top, 495, 375));
        button->setToolTip(tr("Воспроизвести"));
        button->setFocusPolicy(Qt::StrongFocus);
        // The row's number labels its button for screen readers. The name and the path carry
        // the entry's own text, in which a '&' would turn into a shortcut on a label with a
        // buddy, so they reach the button as its name and description instead (showEntry).
        number->setBuddy(button);
        connect(button, &QPushButton::clicked, this, [this, n] { emit playRequested(n); });
        button->installEventFilter(this);
        if (previous)
            setTabOrder(previous, button);
        previous = button;
        buttons_.append(button);
    }
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    // A hand on its way to ">>" is the earliest sign of a press; the sound device, closed while
    // nothing plays, takes longer to open than the rest of a press. A button clicks when it is
    // let go, so a touch or a key held down on a button that already had the pointer or the
    // focus still gives the device a head start.
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::KeyPress:
            emit pressExpected();
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form2::buildMenus() {
    auto addMenu = [this](const char* name, const QString& title) {
        QMenu* menu = menuBar()->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addItem = [this](QMenu* menu, const char* name, const QString& text,
                          const QKeySequence& shortcut, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // The separators are designed menu items too, each named as designed.
    auto addSeparator = [](QMenu* menu, const QString& name) {
        menu->addSeparator()->setObjectName(name);
    };

    QMenu* karaoke = addMenu("mnuKaraoke", tr("Караоке"));
    addItem(karaoke, "mnuSaveIsmeneniya", tr("Сохранить изменения"), QKeySequence(Qt::Key_F6),
            &Form2::saveRequested);
    addItem(karaoke, "mnuResetOptions", tr("Сбить все настройки"),
            QKeySequence(Qt::CTRL | Qt::Key_D), &Form2::resetRequested);
    addSeparator(karaoke, QStringLiteral("ролпрол"));
    QAction* exit = addItem(karaoke, "mnuExit", tr("Выход"), QKeySequence(Qt::CTRL | Qt::Key_F4),
                            &Form2::exitRequested);
    // XFCE and KDE take Ctrl+F4 for switching workspaces, so the item answers the desktop's
    // Quit key too. Ctrl+Q stands for it where the platform names none (Windows, and the
    // offscreen platform of the tests); Ctrl+F4 stays first, the one the menu shows.
    QList<QKeySequence> exitKeys{exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Quit))
        if (!exitKeys.contains(key))
            exitKeys << key;
    exit->setShortcuts(exitKeys);

    // The song's own menu, an addition beside the designed three.
    QMenu* song = addMenu("mnuSong", tr("Песня"));
    addItem(song, "mnuLyrics", tr("Текст песни"), QKeySequence(Qt::CTRL | Qt::Key_T),
            &Form2::lyricsRequested);
    pause_ = addItem(song, "mnuPause", tr("Пауза"), QKeySequence(Qt::CTRL | Qt::Key_P),
                     &Form2::pauseRequested);
    pause_->setCheckable(true);
    QAction* stop = addItem(song, "mnuStop", tr("Остановить"),
                            QKeySequence(Qt::CTRL | Qt::Key_Period), &Form2::stopRequested);
    songActions_ << pause_ << stop;
    // The key, the tempo and the melody of the song that plays, which its entry remembers;
    // then the volume, which is the same for every song.
    addSeparator(song, QStringLiteral("mnuAdjustSeparator"));
    auto addStep = [&](const char* name, const QString& text, const QKeySequence& shortcut,
                       void (Form2::*signal)(int), int steps) {
        QAction* action = song->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this,
                [this, signal, steps] { emit(this->*signal)(steps); });
        songActions_ << action;
        return action;
    };
    addStep("mnuKeyUp", tr("Тональность выше"), QKeySequence(Qt::CTRL | Qt::Key_Up),
            &Form2::keyChangeRequested, 1);
    addStep("mnuKeyDown", tr("Тональность ниже"), QKeySequence(Qt::CTRL | Qt::Key_Down),
            &Form2::keyChangeRequested, -1);
    addStep("mnuTempoUp", tr("Темп быстрее"), QKeySequence(Qt::CTRL | Qt::Key_Right),
            &Form2::tempoChangeRequested, 1);
    addStep("mnuTempoDown", tr("Темп медленнее"), QKeySequence(Qt::CTRL | Qt::Key_Left),
            &Form2::tempoChangeRequested, -1);
    songActions_ << addItem(song, "mnuOriginal", tr("Исходная тональность и темп"),
                            QKeySequence(Qt::CTRL | Qt::Key_0), &Form2::originalRequested);
    melody_ = addItem(song, "mnuMelody", tr("Мелодия"), QKeySequence(Qt::CTRL | Qt::Key_M),
                      &Form2::melodyRequested);
    melody_->setCheckable(true);
    songActions_ << melody_;
    showMelody(true, false);
    addSeparator(song, QStringLiteral("mnuVolumeSeparator"));
    addStep("mnuLouder", tr("Громче"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up),
            &Form2::volumeChangeRequested, 1);
    addStep("mnuQuieter", tr("Тише"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down),
            &Form2::volumeChangeRequested, -1);
    addSeparator(song, QStringLiteral("mnuSongSeparator"));
    // The encoding of the song's words, for the song that plays; its items are named by their
    // place in the list.
    QMenu* encodings = song->addMenu(tr("Кодировка текста"));
    encodings->setObjectName(QStringLiteral("mnuLyricsEncoding"));
    encodings->menuAction()->setObjectName(QStringLiteral("mnuLyricsEncoding"));
    auto* group = new QActionGroup(this);
    for (Lyrics::Encoding encoding : Lyrics::allEncodings) {
        QAction* action = encodings->addAction(encodingLabel(encoding));
        action->setObjectName(QStringLiteral("mnuLyricsEncoding%1").arg(encodings_.size()));
        action->setCheckable(true);
        action->setChecked(encoding == Lyrics::Encoding::Auto);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, encoding] { emit lyricsEncodingChosen(encoding); });
        encodings_.append(action);
    }

    buildMicrophoneMenu();

    QMenu* parameters = addMenu("mnuParameters", tr("Параметры"));
    addItem(parameters, "mnuPutMidi", tr("Выбрать путь к MIDI файлам"),
            QKeySequence(Qt::CTRL | Qt::Key_O), &Form2::showFilePathEditor);
    addSeparator(parameters, QStringLiteral("рол"));
    addItem(parameters, "mnuCaption", tr("Заголовок окна"), QKeySequence(),
            &Form2::showCaptionEditor);
    addItem(parameters, "mnuOptionsWindow", tr("Настройки окна"),
            QKeySequence(Qt::CTRL | Qt::Key_W), &Form2::showEntryNameEditor);

    QMenu* help = addMenu("mnuhelp", tr("Справка"));
    addItem(help, "mnuhelp1", tr("Что делать-то?"), QKeySequence(Qt::Key_F1), &Form2::showHelp);
    addSeparator(help, QStringLiteral("прол"));
    addItem(help, "mnuAbout", tr("О программе"), QKeySequence(Qt::Key_F2), &Form2::showAbout);
}

void Form2::buildMicrophoneMenu() {
    // The microphone's own menu, an addition beside the song's. Its keys are free on the
    // common desktops (XFCE takes Ctrl+Alt+arrows, KDE and GNOME the Meta combinations).
    QMenu* microphone = menuBar()->addMenu(tr("Микрофон"));
    microphone->setObjectName(QStringLiteral("mnuMicrophone"));
    microphone->menuAction()->setObjectName(QStringLiteral("mnuMicrophone"));
    // A greyed item says why in its tooltip.
    microphone->setToolTipsVisible(true);
    auto addItem = [&](QMenu* menu, const char* name, const QString& text,
                       const QKeySequence& shortcut) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        return action;
    };
    auto addSeparator = [&](const char* name) {
        microphone->addSeparator()->setObjectName(QString::fromLatin1(name));
    };

    hearSelf_ =
        addItem(microphone, "mnuHearSelf", tr("Слышать себя"), QKeySequence(Qt::CTRL | Qt::Key_I));
    hearSelf_->setCheckable(true);
    connect(hearSelf_, &QAction::triggered, this, &Form2::hearSelfRequested);

    QMenu* echoes = microphone->addMenu(tr("Эхо"));
    echoes->setObjectName(QStringLiteral("mnuEcho"));
    QAction* echo = echoes->menuAction();
    echo->setObjectName(QStringLiteral("mnuEcho"));
    // The submenu's own key steps through its choices; a click on it only opens it.
    echo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(echo, &QAction::triggered, this, &Form2::echoStepRequested);
    auto* echoGroup = new QActionGroup(this);
    for (int n = 0; n < echoCount; ++n) {
        const Echo choice = Echo(n);
        QAction* action = addItem(echoes, echoItemName(choice), echoLabel(choice), {});
        action->setCheckable(true);
        echoGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, choice] { emit echoChosen(choice); });
        echoes_.append(action);
    }

    addSeparator("mnuMicLevelSeparator");
    QAction* louder = addItem(microphone, "mnuMicLouder", tr("Микрофон громче"),
                              QKeySequence(Qt::ALT | Qt::Key_Up));
    connect(louder, &QAction::triggered, this, [this] { emit microphoneGainChangeRequested(1); });
    QAction* quieter = addItem(microphone, "mnuMicQuieter", tr("Микрофон тише"),
                               QKeySequence(Qt::ALT | Qt::Key_Down));
    connect(quieter, &QAction::triggered, this, [this] { emit microphoneGainChangeRequested(-1); });

    addSeparator("mnuMicDeviceSeparator");
    devices_ = microphone->addMenu(tr("Устройство"));
    devices_->setObjectName(QStringLiteral("mnuMicDevice"));
    devices_->menuAction()->setObjectName(QStringLiteral("mnuMicDevice"));
    connect(devices_, &QMenu::aboutToShow, this, &Form2::captureDevicesRequested);

    addSeparator("mnuRecordSeparator");
    record_ = addItem(microphone, "mnuRecord", tr("Записывать исполнение"),
                      QKeySequence(Qt::CTRL | Qt::Key_R));
    record_->setCheckable(true);
    connect(record_, &QAction::triggered, this, &Form2::recordRequested);

    microphoneItems_ = {hearSelf_, echo, louder, quieter, record_};
    microphoneActions_ = microphoneItems_;
    showMicrophone(MicrophoneSettings());
}

void Form2::showMicrophone(const MicrophoneSettings& settings) {
    hearSelf_->setChecked(settings.hearSelf);
    echoes_.value(int(settings.echo))->setChecked(true);
}

void Form2::showRecordingChosen(bool on) {
    record_->setChecked(on);
}

void Form2::showCaptureDevices(const QList<CaptureDevice>& devices, const QString& chosen) {
    const bool none = devices.isEmpty();
    for (QAction* item : microphoneItems_) {
        item->setEnabled(!none);
        item->setToolTip(none ? noDeviceText() : QString());
    }

    // The submenu may be open: its items are replaced in place.
    devices_->clear();
    delete devices_->findChild<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly);
    if (none) {
        QAction* item = devices_->addAction(noDeviceText());
        item->setObjectName(QStringLiteral("mnuMicDeviceNone"));
        item->setEnabled(false);
        return;
    }
    auto* group = new QActionGroup(devices_);
    for (qsizetype n = 0; n < devices.size(); ++n) {
        const CaptureDevice& device = devices[n];
        QString text = device.description.isEmpty() ? device.name : device.description;
        // A device's name is shown as the system gives it, never as a shortcut.
        QAction* item = devices_->addAction(text.replace(u'&', QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("mnuMicDevice%1").arg(n));
        item->setCheckable(true);
        // No choice is the system's default, which comes first. A chosen device that is not
        // there checks nothing: it is still the choice, for when it comes back.
        item->setChecked(chosen.isEmpty() ? n == 0 : device.name == chosen);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, name = device.name] { emit captureDeviceChosen(name); });
    }
}

void Form2::showLyricsEncoding(Lyrics::Encoding encoding) {
    const auto at = std::find(Lyrics::allEncodings.begin(), Lyrics::allEncodings.end(), encoding);
    if (at != Lyrics::allEncodings.end())
        encodings_[at - Lyrics::allEncodings.begin()]->setChecked(true);
}

void Form2::showEntry(int n) {
    const QString path = entries_.file(n);
    fileLabel(n)->setText(path);
    // The label shows only the start of a long path; the tooltip has all of it. A path that
    // looks like markup is escaped, or the tooltip would show something else.
    fileLabel(n)->setToolTip(Qt::mightBeRichText(path)
                                 ? QStringLiteral("<p style=\"white-space:pre\">") +
                                       path.toHtmlEscaped() + QStringLiteral("</p>")
                                 : path);
    nameLabel(n)->setText(entries_.name(n));

    // What the button plays, in its name; the path, or that there is none, in its description.
    const QString name = entries_.name(n).simplified();
    playButton(n)->setAccessibleName(
        name.isEmpty() ? tr("Воспроизвести %1").arg(n)
                       : tr("Воспроизвести %1: %2").arg(QString::number(n), name));
    playButton(n)->setAccessibleDescription(path.isEmpty() ? tr("Не выбран файл") : path);
}

QLabel* Form2::fileLabel(int n) const {
    return files_.at(n - 1);
}
QLabel* Form2::nameLabel(int n) const {
    return names_.at(n - 1);
}
QPushButton* Form2::playButton(int n) const {
    return buttons_.at(n - 1);
}

void Form2::closeEvent(QCloseEvent* event) {
    // While a secondary window is open the main window takes no input, its close box included.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    emit closeRequested();
    event->accept();
}

void Form2::showFilePathEditor() {
    (new Form3(entries_, this))->showWindow();
}
void Form2::showEntryNameEditor() {
    (new Form4(entries_, this))->showWindow();
}
void Form2::showCaptionEditor() {
    (new Form7(entries_, this))->showWindow();
}
void Form2::showHelp() {
    (new Form6(this))->showWindow();
}
void Form2::showAbout() {
    (new Form5(this))->showWindow();
}

void Form2::showPaused(bool paused) {
    pause_->setChecked(paused);
}

void Form2::showMelody(bool on, bool available) {
    melody_->setChecked(on);
    melody_->setEnabled(available);
}

void Form2::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placed_) {
        placed_ = true;
        centreOnScreen(this);
    }
    // The focus is shown from the start, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    showTitle();
}

void Form2::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange) {
        showTitle();
        // Qt tells screen readers nothing of a new title by itself.
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void Form2::showTitle() {
    // Qt shows the program's name in a title bar whose title is empty; an empty caption must
    // leave the title bar empty. Only the native title gets the blank: windowTitle() keeps the
    // caption exactly as it is.
    if (windowTitle().isEmpty() && windowHandle())
        windowHandle()->setTitle(QStringLiteral(" "));
}
