// The main window built as designed, and what its commands, buttons and load do.

#include "app/main_window.h"
#include "app/player.h"
#include "app/window_layer.h"
#include "support/test_support.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace TestAudio;

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { WindowLayer::installFonts(); }

    void geometry_data();
    void geometry();
    void rowsAsDesigned();
    void menus_data();
    void menus();

    void emptyRowReportsAndMusicGoesOn();
    void pressPlaysTheRowsFileUnchanged();
    void unplayableFileIsShownNamingTheFile();
    void resetEmptiesEntriesAndSilences();
    void secondInstanceIsRefused();
    void closeWhileDisabledIsRefused();
    void emptyCaptionShowsAnEmptyTitleBar();
    void failedStoresAreReported_data();
    void failedStoresAreReported();
};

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

void TestMainWindow::geometry() {
    QFETCH(QString, name);
    QFETCH(QRect, twipsRect);
    MainWindowFixture f;
    QWidget* widget = f.window->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), WindowLayer::twipsRect(twipsRect.x(), twipsRect.y(),
                                                        twipsRect.width(), twipsRect.height()));
    QCOMPARE(f.window->centralWidget()->size(),
             QSize(WindowLayer::twips(6390), WindowLayer::twips(5310)));
}

void TestMainWindow::rowsAsDesigned() {
    MainWindowFixture f;
    QList<QWidget*> focusChain;
    for (int n = 1; n <= 10; ++n) {
        auto* number = f.window->findChild<QLabel*>(QStringLiteral("Label%1").arg(20 + n));
        QVERIFY(number);
        QCOMPARE(number->text(), QString::number(n));
        QVERIFY(f.window->findChild<QLabel*>(QStringLiteral("name%1").arg(n))->text().isEmpty());
        auto* button = f.window->findChild<QPushButton*>(QStringLiteral("Command%1").arg(n));
        QCOMPARE(button->text(), QStringLiteral(">>"));
        QCOMPARE(button->toolTip(), QStringLiteral("Воспроизвести"));
        focusChain << button;
    }
    // Tab goes from each play button to the next; nothing else takes the focus.
    for (int n = 0; n < 10; ++n) {
        QWidget* next = focusChain[n]->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        QCOMPARE(next, focusChain[(n + 1) % 10]);
    }
    // The player is there but never seen.
    QVERIFY(f.window->findChild<QWidget*>(QStringLiteral("MediaPlayer1")) == nullptr);
    QCOMPARE(f.player.objectName(), QStringLiteral("MediaPlayer1"));
}

void TestMainWindow::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");  // objectName|caption|shortcut, "-" for separators
    QTest::newRow("Караоке") << "mnuKaraoke|Караоке"
                             << QStringList{"mnuSaveIsmeneniya|Сохранить изменения|F6",
                                            "mnuResetOptions|Сбить все настройки|Ctrl+D",
                                            "ролпрол|-|", "mnuExit|Выход|Ctrl+F4"};
    QTest::newRow("Параметры") << "mnuParameters|Параметры"
                               << QStringList{"mnuPutMidi|Выбрать путь к MIDI файлам|Ctrl+O",
                                              "рол|-|", "mnuCaption|Заголовок окна|",
                                              "mnuOptionsWindow|Настройки окна|Ctrl+W"};
    QTest::newRow("Справка") << "mnuhelp|Справка"
                             << QStringList{"mnuhelp1|Что делать-то?|F1", "прол|-|",
                                            "mnuAbout|О программе|F2"};
}

void TestMainWindow::menus() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    MainWindowFixture f;
    const QStringList head = menu.split(u'|');
    auto* qmenu = f.window->menuBar()->findChild<QMenu*>(head[0]);
    QVERIFY(qmenu);
    QCOMPARE(qmenu->title(), head[1]);
    const QList<QAction*> actions = qmenu->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const QStringList item = items[i].split(u'|');
        QCOMPARE(actions[i]->objectName(), item[0]);
        if (item[1] == u"-") {
            QVERIFY(actions[i]->isSeparator());
        } else {
            QCOMPARE(actions[i]->text(), item[1]);
            QCOMPARE(actions[i]->shortcut(), QKeySequence(item[2]));
        }
    }
}

void TestMainWindow::emptyRowReportsAndMusicGoesOn() {
    MainWindowFixture f;
    QTemporaryDir dir;
    f.window->setEntryFile(1, writeWav(dir.path(), QStringLiteral("a.wav"), rate, 3.0));
    f.window->playButton(1)->click();
    QVERIFY(waitStarted(f.player));
    f.window->playButton(2)->click();
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Не выбран файл"));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Pelmodor"));
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    QVERIFY(f.engine.isPlaying());
}

void TestMainWindow::pressPlaysTheRowsFileUnchanged() {
    MainWindowFixture f;
    QTemporaryDir dir;
    // Blanks at either end belong to the path and reach the player as they are.
    const QString path = writeWav(dir.path(), QStringLiteral(" tone #1 & ü .wav "), rate);
    f.window->setEntryFile(7, path);
    f.engine.prepare(rate, soundFont());
    QSignalSpy started(&f.player, &Player::started);
    f.window->playButton(7)->click();
    QVERIFY(started.wait(5000));
    QCOMPARE(started.first().first().toString(), path);
    QVERIFY(peak(render(f.engine, 1024)) > 0.1f);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestMainWindow::unplayableFileIsShownNamingTheFile() {
    MainWindowFixture f;
    QTemporaryDir dir;
    f.window->setEntryFile(3, dir.path());
    f.window->playButton(3)->click();
    QVERIFY(QTest::qWaitFor([&] { return !f.boxes.shown.isEmpty(); }, 5000));
    QVERIFY(f.boxes.shown[0].text.contains(dir.path()));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Pelmodor"));
}

void TestMainWindow::resetEmptiesEntriesAndSilences() {
    MainWindowFixture f;
    QTemporaryDir dir;
    f.engine.prepare(rate, soundFont());
    for (int n = 1; n <= 10; ++n) {
        f.window->setEntryFile(n, writeMidi(dir.path(), QStringLiteral("%1.mid").arg(n)));
        f.window->setEntryName(n, QStringLiteral("Песня %1").arg(n));
    }
    f.window->setWindowTitle(QStringLiteral("Мой караоке"));
    f.window->playButton(4)->click();
    QVERIFY(waitStarted(f.player));
    QVERIFY(peak(render(f.engine, 1024)) > 0.01f);

    f.window->findChild<QAction*>(QStringLiteral("mnuResetOptions"))->trigger();
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(f.window->entryFile(n).isEmpty());
        QVERIFY(f.window->entryName(n).isEmpty());
    }
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Мой караоке"));
    QCOMPARE(peak(render(f.engine, 1024)), 0.0f);
    QVERIFY(f.player.fileName().isEmpty());
    QVERIFY(!f.player.isEnabled());
    // Every row now answers with the message until a path is entered again.
    f.window->playButton(4)->click();
    QCOMPARE(f.boxes.shown.size(), 1);
}

void TestMainWindow::secondInstanceIsRefused() {
    MainWindowFixture f(false);
    f.store.write(QStringLiteral("parametrs"),
                  {{QStringLiteral("file1"), QStringLiteral("x.mid")}});
    SingleInstance first(f.dir.filePath(QStringLiteral("Lirovane.lock")));
    QVERIFY(!first.anotherInstanceRunning());
    const QByteArray before = [&] {
        QFile file(f.settingsPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    QVERIFY(!f.window->load(nullptr, f.instance));
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Программа 'Lirovane' уже запущена!"));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Lirovane"));
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Information);
    QCOMPARE(f.ends.count, 1);
    QVERIFY(f.window->entryFile(1).isEmpty());  // nothing was read
    QFile file(f.settingsPath());
    file.open(QIODevice::ReadOnly);
    QCOMPARE(file.readAll(), before);
}

void TestMainWindow::closeWhileDisabledIsRefused() {
    MainWindowFixture f;
    f.window->show();
    f.window->setEnabled(false);
    QVERIFY(!f.window->close());
    QCOMPARE(f.ends.count, 0);
    QVERIFY(!QFile::exists(f.settingsPath()));
    f.window->setEnabled(true);
    QVERIFY(f.window->close());
    QCOMPARE(f.ends.count, 1);
    QVERIFY(QFile::exists(f.settingsPath()));
}

void TestMainWindow::emptyCaptionShowsAnEmptyTitleBar() {
    MainWindowFixture f;  // a first run: the stored caption is empty
    f.window->show();
    QVERIFY(f.window->windowTitle().isEmpty());
    // Qt would put the program's name there; the title bar must stay blank.
    QVERIFY(f.window->windowHandle()->title().trimmed().isEmpty());
    f.window->setWindowTitle(QStringLiteral("Караоке у Пети"));
    QCOMPARE(f.window->windowHandle()->title(), QStringLiteral("Караоке у Пети"));
    f.window->setWindowTitle(QString());
    QVERIFY(f.window->windowTitle().isEmpty());
    QVERIFY(f.window->windowHandle()->title().trimmed().isEmpty());
}

void TestMainWindow::failedStoresAreReported_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("boxes");
    QTest::newRow("save changes") << "save" << 1;
    QTest::newRow("close: retry, then quit without storing") << "close" << 2;
}

void TestMainWindow::failedStoresAreReported() {
    QFETCH(QString, command);
    QFETCH(int, boxes);
    MainWindowFixture f;
    // A file where the settings folder should be: no write can succeed, even as root.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("Lirovane")));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    SettingsStore broken(dir.filePath(QStringLiteral("Lirovane/Lirovane.ini")));
    Form2 window(broken, f.player);
    window.load(nullptr, f.instance);
    f.boxes.answers = {QMessageBox::Retry, QMessageBox::Discard};
    if (command == u"save") {
        window.saveChanges();
    } else {
        window.show();
        window.close();
        QCOMPARE(f.ends.count, 1);
    }
    QCOMPARE(f.boxes.shown.size(), boxes);
    for (const auto& box : f.boxes.shown) {
        QVERIFY2(box.text.contains(dir.filePath(QStringLiteral("Lirovane"))), qPrintable(box.text));
        QCOMPARE(box.title, QStringLiteral("Pelmodor"));
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
