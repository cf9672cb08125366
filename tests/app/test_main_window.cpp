// The main window built as designed, and what its commands, buttons and load do.

#include "app/main_window.h"
#include "app/program.h"
#include "entries/entry_table.h"
#include "process/single_instance.h"
#include "sound_engine/audio_engine.h"
#include "sound_engine/sound_output.h"
#include "support/program_fixture.h"
#include "support/sound_fixtures.h"
#include "ui/design_units.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

using namespace TestAudio;

// Runs the whole program behind its main window and checks what the user would see, hear and find
// stored. Each test builds its own ProgramFixture, acts through the window's widgets or through
// the entries, and then reads the recorded message boxes, the count of program ends, the settings
// file or the sound engine's rendered output. Tests that need a settings file or a lock in place
// first build the fixture with false, prepare it, and call showMainWindow() themselves. The _data
// slots supply the rows that the test of the same name fetches and runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the fonts are installed before any window
    // is laid out.
    void initTestCase() { Design::installFonts(); }

    void geometry_data();
    void geometry();
    void rowsAsDesigned();
    void menus_data();
    void menus();
    void menuBarInOrder();
    void exitKeys_data();
    void exitKeys();
    void fileLabelsTellTheWholePath();

    void emptyRowReportsAndMusicGoesOn();
    void pressPlaysTheRowsFileUnchanged();
    void aHandOnItsWayToPlayReadiesTheSound_data();
    void aHandOnItsWayToPlayReadiesTheSound();
    void unplayableFileIsShownNamingTheFile();
    void resetEmptiesEntriesAndSilences();
    void secondInstanceIsRefused();
    void closeWhileDisabledIsRefused();
    void emptyCaptionShowsAnEmptyTitleBar();
    void failedStoresAreReported_data();
    void failedStoresAreReported();
    void closeQuestionAnswersInItsOwnWords();
    void damagedFileIsToldOverTheMainWindow();
};

// The frame and the first and last rows are sampled in twips. The ten rows are 480 twips apart:
// 240 + 9 * 480 = 4560, the top of row 10.
void TestMainWindow::geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twipsRect");
    QTest::newRow("Frame1") << "Frame1" << QRect(120, 120, 6135, 5055);
    QTest::newRow("Label21") << "Label21" << QRect(120, 240, 255, 255);
    QTest::newRow("name1") << "name1" << QRect(480, 240, 1575, 255);
    QTest::newRow("file1") << "file1" << QRect(2160, 240, 3375, 255);
    QTest::newRow("Command1") << "Command1" << QRect(5520, 240, 495, 375);
    QTest::newRow("Label30") << "Label30" << QRect(120, 4560, 255, 255);
    QTest::newRow("name10") << "name10" << QRect(480, 4560, 1575, 255);
    QTest::newRow("file10") << "file10" << QRect(2160, 4560, 3375, 255);
    QTest::newRow("Command10") << "Command10" << QRect(5520, 4560, 495, 375);
}

// The expected rectangle goes through the same Design conversion as the layout, so the test holds
// at whatever scale twips become pixels. geometry() is relative to the widget's parent, and so are
// the figures in the data.
void TestMainWindow::geometry() {
    QFETCH(QString, name);
    QFETCH(QRect, twipsRect);
    ProgramFixture f;
    QWidget* widget = f.window()->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), Design::twipsRect(twipsRect.x(), twipsRect.y(), twipsRect.width(),
                                                   twipsRect.height()));
    // The client area is checked apart from the controls, since they could all be in place inside
    // a window of the wrong size.
    QCOMPARE(f.window()->centralWidget()->size(), QSize(Design::twips(6390), Design::twips(5310)));
}

void TestMainWindow::rowsAsDesigned() {
    ProgramFixture f;
    QList<QWidget*> focusChain;
    for (int n = 1; n <= 10; ++n) {
        // The number labels run from Label21 for row 1 to Label30 for row 10, hence 20 + n.
        auto* number = f.window()->findChild<QLabel*>(QStringLiteral("Label%1").arg(20 + n));
        QVERIFY(number);
        QCOMPARE(number->text(), QString::number(n));
        QVERIFY(f.window()->findChild<QLabel*>(QStringLiteral("name%1").arg(n))->text().isEmpty());
        auto* button = f.window()->findChild<QPushButton*>(QStringLiteral("Command%1").arg(n));
        QCOMPARE(button->text(), QStringLiteral(">>"));
        QCOMPARE(button->toolTip(), QStringLiteral("Воспроизвести"));
        focusChain << button;
    }
    // Tab goes from each play button to the next; nothing else takes the focus.
    for (int n = 0; n < 10; ++n) {
        // Qt's focus chain is a ring that also holds widgets Tab passes over, such as labels, so
        // the loop below walks on to the next one whose policy includes TabFocus.
        QWidget* next = focusChain[n]->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        // The modulo closes the ring: after Command10, index 9, the expected widget is (9 + 1) %
        // 10 = 0, which is Command1.
        QCOMPARE(next, focusChain[(n + 1) % 10]);
    }
    // The player is there but never seen.
    QVERIFY(f.window()->findChild<QWidget*>(QStringLiteral("MediaPlayer1")) == nullptr);
    // The name is carried by the player object that the fixture hands out, while the search
    // through the window's widgets above finds nothing under it.
    QCOMPARE(f.player().objectName(), QStringLiteral("MediaPlayer1"));
}

// The order of the items is part of what is tested: menus() compares them with the menu's actions
// position by position. An empty third field means the item must have no shortcut at all.
void TestMainWindow::menus_data() {
    QTest::addColumn<QString>("menu");
    // objectName|caption|shortcuts, "-" for separators; the shortcuts apart by ";", the one the
    // menu shows first.
    QTest::addColumn<QStringList>("items");
    QTest::newRow("Караоке") << "mnuKaraoke|Караоке"
                             << QStringList{"mnuSaveIsmeneniya|Сохранить изменения|F6",
                                            "mnuResetOptions|Сбить все настройки|Ctrl+D",
                                            "ролпрол|-|", "mnuExit|Выход|Ctrl+F4;Ctrl+Q"};
    QTest::newRow("Параметры") << "mnuParameters|Параметры"
                               << QStringList{"mnuPutMidi|Выбрать путь к MIDI файлам|Ctrl+O",
                                              "рол|-|", "mnuCaption|Заголовок окна|",
                                              "mnuOptionsWindow|Настройки окна|Ctrl+W"};
    QTest::newRow("Справка") << "mnuhelp|Справка"
                             << QStringList{"mnuhelp1|Что делать-то?|F1", "прол|-|",
                                            "mnuAbout|О программе|F2"};
    QTest::newRow("Песня") << "mnuSong|Песня"
                           << QStringList{"mnuLyrics|Текст песни|Ctrl+T",
                                          "mnuPause|Пауза|Ctrl+P",
                                          "mnuStop|Остановить|Ctrl+.",
                                          "mnuAdjustSeparator|-|",
                                          "mnuKeyUp|Тональность выше|Ctrl+Up",
                                          "mnuKeyDown|Тональность ниже|Ctrl+Down",
                                          "mnuTempoUp|Темп быстрее|Ctrl+Right",
                                          "mnuTempoDown|Темп медленнее|Ctrl+Left",
                                          "mnuOriginal|Исходная тональность и темп|Ctrl+0",
                                          "mnuMelody|Мелодия|Ctrl+M",
                                          "mnuVolumeSeparator|-|",
                                          "mnuLouder|Громче|Ctrl+Shift+Up",
                                          "mnuQuieter|Тише|Ctrl+Shift+Down",
                                          "mnuSongSeparator|-|",
                                          "mnuLyricsEncoding|Кодировка текста|"};
    // The echo's submenu carries the key that steps through it.
    QTest::newRow("Микрофон") << "mnuMicrophone|Микрофон"
                              << QStringList{"mnuHearSelf|Слышать себя|Ctrl+I",
                                             "mnuEcho|Эхо|Ctrl+E",
                                             "mnuMicLevelSeparator|-|",
                                             "mnuMicLouder|Микрофон громче|Alt+Up",
                                             "mnuMicQuieter|Микрофон тише|Alt+Down",
                                             "mnuMicDeviceSeparator|-|",
                                             "mnuMicDevice|Устройство|",
                                             "mnuRecordSeparator|-|",
                                             "mnuRecord|Записывать исполнение|Ctrl+R"};
}

void TestMainWindow::menus() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    ProgramFixture f;
    const QStringList head = menu.split(u'|');
    // The menu is looked up by object name, not by title, so a wrong title fails its own
    // comparison below rather than the lookup.
    auto* qmenu = f.window()->menuBar()->findChild<QMenu*>(head[0]);
    QVERIFY(qmenu);
    QCOMPARE(qmenu->title(), head[1]);
    const QList<QAction*> actions = qmenu->actions();
    // Equal sizes must be established before the loop, which indexes the actions by the position
    // in the expected list.
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const QStringList item = items[i].split(u'|');
        QCOMPARE(actions[i]->objectName(), item[0]);
        // Separators are still checked by object name above, but they have no caption or key to
        // compare.
        if (item[1] == u"-") {
            QVERIFY(actions[i]->isSeparator());
        } else {
            QCOMPARE(actions[i]->text(), item[1]);
            // For "Ctrl+F4;Ctrl+Q" this gives two sequences in that order. SkipEmptyParts makes an
            // empty field an empty list, where a plain split would give one empty sequence and the
            // comparison would fail.
            QList<QKeySequence> keys;
            for (const QString& key : item[2].split(u';', Qt::SkipEmptyParts))
                keys << QKeySequence(key);
            QCOMPARE(actions[i]->shortcuts(), keys);
            // value(0) returns an empty QKeySequence when the list is empty, which is what
            // shortcut() returns for an action without keys.
            QCOMPARE(actions[i]->shortcut(), keys.value(0));
        }
    }
}

// Menus are found by name in menus(), which says nothing about their order. Here the names are
// read from the bar's own actions, so the menus and their actions must carry the same object
// names.
void TestMainWindow::menuBarInOrder() {
    ProgramFixture f;
    QStringList names;
    QStringList titles;
    for (QAction* action : f.window()->menuBar()->actions()) {
        names << action->objectName();
        titles << action->text();
    }
    // The song's own menu comes after "Караоке", the microphone's after it; the designed three
    // keep their order.
    QCOMPARE(names,
             (QStringList{"mnuKaraoke", "mnuSong", "mnuMicrophone", "mnuParameters", "mnuhelp"}));
    QCOMPARE(titles, (QStringList{"Караоке", "Песня", "Микрофон", "Параметры", "Справка"}));
}

void TestMainWindow::exitKeys_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("Ctrl+F4") << QKeyCombination(Qt::ControlModifier, Qt::Key_F4);
    // Where the desktop takes Ctrl+F4 for itself (XFCE, KDE), the Quit key still leaves.
    QTest::newRow("Ctrl+Q") << QKeyCombination(Qt::ControlModifier, Qt::Key_Q);
}

void TestMainWindow::exitKeys() {
    QFETCH(QKeyCombination, key);
    ProgramFixture f;
    // An unsaved change is made first, so that the missing settings file at the end shows that
    // leaving this way drops changes. Closing the window does store, as
    // closeWhileDisabledIsRefused() checks.
    f.entries().setName(1, QStringLiteral("не сохранится"));
    f.window()->show();
    f.window()->activateWindow();
    // Qt matches window shortcuts only in the active window, so the key must wait for the
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    QTest::keyClick(f.window(), key.key(), key.keyboardModifiers());
    QCOMPARE(f.ends.count, 1);
    // Exit stores nothing.
    QVERIFY(!QFile::exists(f.settingsPath()));
}

void TestMainWindow::fileLabelsTellTheWholePath() {
    // What a tooltip shows of its text: markup is rendered, plain text is shown as it is.
    const auto shownTip = [](const QLabel* label) {
        // Qt's tooltips use this same test to choose between rich and plain text. A label may
        // therefore hold either the bare path or escaped markup, and both must come out as the
        // same visible text.
        const QString tip = label->toolTip();
        if (!Qt::mightBeRichText(tip))
            return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };
    const QString stored =
        QStringLiteral("/home/user/Музыка/Караоке/Старые песни о главном/Выпуск 3/12 - Песня.kar");
    // The path is written before the window is loaded, so the first check covers a tooltip set
    // from the stored settings. The later ones cover tooltips set by changes to the entries.
    ProgramFixture f(false);
    f.store().write(QStringLiteral("parametrs"), {{QStringLiteral("file3"), stored}});
    QVERIFY(f.program->showMainWindow());
    QCOMPARE(f.window()->fileLabel(3)->toolTip(), stored);
    // The label is too narrow for the whole of it.
    QVERIFY(f.window()->fileLabel(3)->fontMetrics().horizontalAdvance(stored) >
            f.window()->fileLabel(3)->width());
    for (int n : {1, 2, 4, 10}) QVERIFY(f.window()->fileLabel(n)->toolTip().isEmpty());

    // The three paths cover blanks at the ends and doubled in the middle, which HTML would
    // collapse; tags and an ampersand, which it would interpret; and backslashes.
    for (const QString& path : {QStringLiteral("  /tmp/два  пробела.mid "),
                                QStringLiteral("/tmp/<b>жирный</b> & <i>нет</i>.mid"),
                                QStringLiteral("C:\\Песни\\1.mid")}) {
        // The entry is changed, not the label: the label must follow at once, with no event loop
        // run in between.
        f.entries().setFile(3, path);
        QCOMPARE(shownTip(f.window()->fileLabel(3)), path);
        // The row itself shows the path as typed too, markup and all.
        QCOMPARE(f.window()->fileLabel(3)->textFormat(), Qt::PlainText);
        QCOMPARE(f.window()->fileLabel(3)->text(), path);
    }
    f.entries().setName(3, QStringLiteral("<b>Калинка</b>"));
    QCOMPARE(f.window()->nameLabel(3)->textFormat(), Qt::PlainText);
    f.entries().setFile(3, QString());
    QVERIFY(f.window()->fileLabel(3)->toolTip().isEmpty());

    // Row 3 is empty again by now, so another row is filled to show that the reset clears the
    // tooltip as well as the text.
    f.entries().setFile(7, stored);
    QCOMPARE(f.window()->fileLabel(7)->toolTip(), stored);
    f.window()->findChild<QAction*>(QStringLiteral("mnuResetOptions"))->trigger();
    QVERIFY(f.window()->fileLabel(7)->toolTip().isEmpty());
}

void TestMainWindow::emptyRowReportsAndMusicGoesOn() {
    ProgramFixture f;
    QTemporaryDir dir;
    // Three seconds of sound are enough for the file to be still playing when the empty row is
    // pressed.
    f.entries().setFile(1, writeWav(dir.path(), QStringLiteral("a.wav"), rate, 3.0));
    f.window()->playButton(1)->click();
    // Playing begins some time after the click. Without this wait the last check could not tell
    // music that was stopped from music that had not yet started.
    QVERIFY(waitStarted(f.player()));
    f.window()->playButton(2)->click();
    // The size is checked before the first box is read, as a failed QCOMPARE leaves the test and
    // so guards the indexing.
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Не выбран файл"));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Pelmodor"));
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(f.engine.isPlaying());
}

void TestMainWindow::pressPlaysTheRowsFileUnchanged() {
    ProgramFixture f;
    QTemporaryDir dir;
    // Blanks at either end belong to the path and reach the player as they are.
    const QString path = writeWav(dir.path(), QStringLiteral(" tone #1 & ü .wav "), rate);
    f.entries().setFile(7, path);
    f.engine.loadSoundFont(rate, soundFont());
    // The spy must exist before the click to see the signal. wait() counts only emissions made
    // while it runs, so the test also relies on started coming later from the event loop, not from
    // within click().
    QSignalSpy started(&f.player(), &SoundPlayer::started);
    f.window()->playButton(7)->click();
    QVERIFY(started.wait(5000));
    QCOMPARE(started.first().first().toString(), path);
    // The sound is judged from a block rendered out of the engine here, so the file has to be
    // really audible, not merely reported as started.
    QVERIFY(peak(render(f.engine, 1024)) > 0.1f);
    QVERIFY(f.boxes.shown.isEmpty());
}

// The Tab row targets Command2 because the focus is put on Command1 beforehand. The two rows with
// false use labels, a path and the number of row 5, to show that it is the button that counts and
// not its whole row.
void TestMainWindow::aHandOnItsWayToPlayReadiesTheSound_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("readied");
    QTest::newRow("pointer onto a play button") << "Command3"
                                                << "pointer" << true;
    QTest::newRow("Tab onto the next play button") << "Command2"
                                                   << "tab" << true;
    QTest::newRow("Space held down on the focused button") << "Command1"
                                                           << "space" << true;
    QTest::newRow("pointer onto a path") << "file3"
                                         << "pointer" << false;
    QTest::newRow("pointer onto a row's number") << "Label25"
                                                 << "pointer" << false;
}

// The sound device is closed while nothing plays and takes longer to open than the rest of a
// press, so the pointer or the focus reaching ">>" opens it.
void TestMainWindow::aHandOnItsWayToPlayReadiesTheSound() {
    QFETCH(QString, target);
    QFETCH(QString, gesture);
    QFETCH(bool, readied);
    // Declared before the program, so that it outlives the engine's use of it.
    struct CountingOutput : SoundOutput {
        // Counts the requests to open the output. Nothing is opened, so the test needs no sound
        // device.
        int asked = 0;
        void request() override { ++asked; }
        void renew() override {}
    } output;
    ProgramFixture f;
    int& asked = output.asked;
    f.engine.attachOutput(&output);
    f.window()->show();
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    auto* widget = f.window()->findChild<QWidget*>(target);
    QVERIFY(widget);
    // The pointer starts away from every control; the focus is on Command1.
    QTest::mouseMove(f.window(), QPoint(1, 1));
    f.window()->playButton(1)->setFocus();
    QApplication::processEvents();
    // Showing the window and focusing Command1 may already have asked for the sound, so the count
    // starts again just before the gesture.
    asked = 0;
    // playRequested would tell of a real press. It must stay silent for every gesture, including
    // Space, which is pressed but not released.
    QSignalSpy pressed(f.window(), &Form2::playRequested);
    if (gesture == u"tab")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    else if (gesture == u"space")
        QTest::keyPress(widget, Qt::Key_Space);  // the click comes when it is let go
    else
        QTest::mouseMove(widget, widget->rect().center());
    // The focus may move only after the key event is handled, so this retries until it has
    // arrived.
    if (gesture == u"tab")
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    QApplication::processEvents();
    // Only whether the sound was asked for matters, not how often: one gesture may bring several
    // events.
    QCOMPARE(asked > 0, readied);
    // Readying plays nothing.
    QVERIFY(pressed.isEmpty());
    QVERIFY(!f.engine.isPlaying());
}

void TestMainWindow::unplayableFileIsShownNamingTheFile() {
    ProgramFixture f;
    QTemporaryDir dir;
    // A folder's path is used: it exists and the row is not empty, so the press gets past the "Не
    // выбран файл" check and fails in playing.
    f.entries().setFile(3, dir.path());
    f.window()->playButton(3)->click();
    // The failure may be reported after click() has returned, so the box is waited for, up to five
    // seconds.
    QVERIFY(QTest::qWaitFor([&] { return !f.boxes.shown.isEmpty(); }, 5000));
    QVERIFY(f.boxes.shown[0].text.contains(dir.path()));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Pelmodor"));
}

void TestMainWindow::resetEmptiesEntriesAndSilences() {
    ProgramFixture f;
    QTemporaryDir dir;
    // The rows hold MIDI files, which need a sound font to be heard. The peak above 0.01 before
    // the reset gives the silence after it a meaning.
    f.engine.loadSoundFont(rate, soundFont());
    for (int n = 1; n <= 10; ++n) {
        f.entries().setFile(n, writeMidi(dir.path(), QStringLiteral("%1.mid").arg(n)));
        f.entries().setName(n, QStringLiteral("Песня %1").arg(n));
    }
    f.entries().setCaption(QStringLiteral("Мой караоке"));
    f.window()->playButton(4)->click();
    QVERIFY(waitStarted(f.player()));
    QVERIFY(peak(render(f.engine, 1024)) > 0.01f);

    f.window()->findChild<QAction*>(QStringLiteral("mnuResetOptions"))->trigger();
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(f.entries().file(n).isEmpty());
        QVERIFY(f.entries().name(n).isEmpty());
        QVERIFY(f.window()->fileLabel(n)->text().isEmpty());
        QVERIFY(f.window()->nameLabel(n)->text().isEmpty());
    }
    // The caption is the one setting here that the reset must leave alone, both in the entries and
    // in the title bar.
    QCOMPARE(f.entries().caption(), QStringLiteral("Мой караоке"));
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Мой караоке"));
    // The very next block must be fully silent, so the reset has to cut the sound and not just let
    // the song run out.
    QCOMPARE(peak(render(f.engine, 1024)), 0.0f);
    QVERIFY(f.player().fileName().isEmpty());
    QVERIFY(!f.player().isEnabled());
    // Every row now answers with the message until a path is entered again.
    f.window()->playButton(4)->click();
    QCOMPARE(f.boxes.shown.size(), 1);
}

void TestMainWindow::secondInstanceIsRefused() {
    ProgramFixture f(false);
    f.store().write(QStringLiteral("parametrs"),
                    {{QStringLiteral("file1"), QStringLiteral("x.mid")}});
    // Stands for the running program: it uses the fixture's lock path and asks first, so the
    // program finds the lock taken. It must live until the end of the test, or the lock would be
    // given up.
    SingleInstance first(f.lockPath());
    QVERIFY(!first.anotherInstanceRunning());
    // The raw bytes are kept, so that even a rewrite with the same values in another form would be
    // noticed.
    const QByteArray before = [&] {
        QFile file(f.settingsPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    QVERIFY(!f.program->showMainWindow());
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Программа 'Lirovane' уже запущена!"));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Lirovane"));
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Information);
    // The refused start must also end the program, once, and not leave it running without a
    // window.
    QCOMPARE(f.ends.count, 1);
    QVERIFY(f.entries().file(1).isEmpty());  // nothing was read
    QFile file(f.settingsPath());
    file.open(QIODevice::ReadOnly);
    QCOMPARE(file.readAll(), before);
}

void TestMainWindow::closeWhileDisabledIsRefused() {
    ProgramFixture f;
    f.window()->show();
    f.window()->setEnabled(false);
    // close() returns false when the close event was ignored. The window must then have neither
    // ended the program nor stored anything; the same call after enabling does both.
    QVERIFY(!f.window()->close());
    QCOMPARE(f.ends.count, 0);
    QVERIFY(!QFile::exists(f.settingsPath()));
    f.window()->setEnabled(true);
    QVERIFY(f.window()->close());
    QCOMPARE(f.ends.count, 1);
    QVERIFY(QFile::exists(f.settingsPath()));
}

void TestMainWindow::emptyCaptionShowsAnEmptyTitleBar() {
    ProgramFixture f;  // a first run: the stored caption is empty
    // The window has to be shown first, as windowHandle() is null until the native window exists.
    f.window()->show();
    QVERIFY(f.window()->windowTitle().isEmpty());
    // Qt would put the program's name there; the title bar must stay blank.
    QVERIFY(f.window()->windowHandle()->title().trimmed().isEmpty());
    f.entries().setCaption(QStringLiteral("Караоке у Пети"));
    QCOMPARE(f.window()->windowHandle()->title(), QStringLiteral("Караоке у Пети"));
    // Going back to an empty caption is checked too, since a title already given to the native
    // window has to be cleared again.
    f.entries().setCaption(QString());
    QVERIFY(f.window()->windowTitle().isEmpty());
    QVERIFY(f.window()->windowHandle()->title().trimmed().isEmpty());
}

void TestMainWindow::failedStoresAreReported_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("boxes");
    QTest::newRow("save changes") << "save" << 1;
    // The first box is answered with Retry, the store fails again and brings the second, and
    // Discard then lets the window close: two boxes.
    QTest::newRow("close: retry, then quit without storing") << "close" << 2;
}

void TestMainWindow::failedStoresAreReported() {
    QFETCH(QString, command);
    QFETCH(int, boxes);
    // A file where the settings folder should be: no write can succeed, even as root.
    QTemporaryDir dir;
    // An ordinary file named Lirovane takes the folder's place, so Lirovane/Lirovane.ini can be
    // neither created nor opened, whatever the user's rights.
    QFile blocker(dir.filePath(QStringLiteral("Lirovane")));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    ProgramFixture f(dir.filePath(QStringLiteral("Lirovane/Lirovane.ini")), QString());
    // A settings file that cannot be reached must not stop the start; only storing fails.
    QVERIFY(f.loaded);
    // Both commands get the same answers, yet saving is expected to show one box: it reports the
    // failure and does not try again even though Retry comes first.
    f.boxes.answers = {QMessageBox::Retry, QMessageBox::Discard};
    if (command == u"save") {
        f.window()->findChild<QAction*>(QStringLiteral("mnuSaveIsmeneniya"))->trigger();
    } else {
        f.window()->show();
        f.window()->close();
        QCOMPARE(f.ends.count, 1);
    }
    QCOMPARE(f.boxes.shown.size(), boxes);
    for (const auto& box : f.boxes.shown) {
        // The box must name the place that could not be written. The folder's path also begins the
        // file's path, so either wording passes.
        QVERIFY2(box.text.contains(dir.filePath(QStringLiteral("Lirovane"))), qPrintable(box.text));
        QCOMPARE(box.title, QStringLiteral("Pelmodor"));
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
}

void TestMainWindow::closeQuestionAnswersInItsOwnWords() {
    // The real box, as the user meets it, over a store that cannot be written.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("Lirovane")));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    ProgramFixture f(dir.filePath(QStringLiteral("Lirovane/Lirovane.ini")), QString());
    QVERIFY(f.loaded);
    f.window()->show();
    // An empty handler lets real message boxes appear instead of being recorded. The recorder is
    // kept so that it can be put back.
    const Messages::Handler recorder = Messages::setHandler({});

    QList<QStringList> asked;  // each box's question's last line, then its buttons' texts
    bool escapeDidNothing = false;
    // A QPointer turns null when its box is destroyed, so a second box that happens to get the
    // same address is not taken for the first.
    QPointer<QMessageBox> last;
    // close() does not return while a box is open, so the answers have to come from a timer that
    // fires inside the box's own event loop.
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer ticks many times while one box is open; each box is noted and answered only
        // once.
        if (!box || box == last)
            return;
        last = box;
        QStringList seen{box->text().split(u'\n').last()};
        for (QAbstractButton* button : box->buttons()) seen << button->text();
        asked << seen;
        if (asked.size() == 1) {
            // Esc is the answer that loses nothing: try again, so the box comes back.
            QTest::keyClick(box, Qt::Key_Escape);
            if (box->isVisible()) {
                // Reached only if Esc left the box open. It is then closed by its button, so that
                // the test fails on the flag below instead of hanging.
                escapeDidNothing = true;
                box->button(QMessageBox::Discard)->click();
            }
        } else if (QAbstractButton* leave = box->button(QMessageBox::Discard)) {
            leave->click();
        } else {
            // A box without the expected button is dismissed anyway, so that close() returns and
            // the comparisons can report what was shown.
            box->reject();
        }
    });
    answerer.start();
    f.window()->close();
    answerer.stop();
    // Put back before the checks, since a failing check returns from the test at once.
    Messages::setHandler(recorder);

    QVERIFY(!escapeDidNothing);
    QCOMPARE(asked.size(), 2);
    for (QStringList& seen : asked) {
        // takeFirst() removes the question as it compares it, which leaves only the button texts
        // in the list.
        QCOMPARE(seen.takeFirst(), QStringLiteral("Повторить попытку или выйти без сохранения?"));
        // The order of buttons in a QMessageBox depends on the desktop's style, so the texts are
        // sorted before comparing: "В" comes before "П".
        seen.sort();
        QCOMPARE(seen, (QStringList{"Выйти без сохранения", "Повторить"}));
    }
    QCOMPARE(f.ends.count, 1);
}

void TestMainWindow::damagedFileIsToldOverTheMainWindow() {
    ProgramFixture f(false);
    {
        // The inner block closes the file before the program starts, so all of the text is on the
        // disk when it is read.
        QFile file(f.settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The section's closing bracket is left out on purpose; the value under it can still be
        // read, as the last check expects.
        file.write("[parametrs\nfile2=\"два\"\n");
    }
    bool windowShownWhenAsked = false;
    // Declared on its own because the handler below calls it by reference. It is assigned when
    // setHandler() returns the previous handler, before any box can be shown.
    Messages::Handler recorder;
    recorder = Messages::setHandler([&](const Messages::Request& request) {
        // Visibility is noted at the moment of asking; checked after the start, it could not tell
        // whether the box or the window came first.
        windowShownWhenAsked = request.parent && request.parent->isVisible();
        return recorder(request);
    });
    const bool loaded = f.program->showMainWindow();
    // The handler refers to local variables of this test, so it must be removed before they go out
    // of scope, and before a check can return early.
    Messages::setHandler(recorder);
    QVERIFY(loaded);

    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY2(f.boxes.shown[0].text.contains(QStringLiteral("повреждён")),
             qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(f.boxes.shown[0].parent, f.window());
    QVERIFY(windowShownWhenAsked);
    // What could be read was read before the window showed it.
    QCOMPARE(f.window()->fileLabel(2)->text(), QStringLiteral("два"));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in a .cpp file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
