// The start window inside the running program: closed by the user before any click, the
// program ends with nothing read or stored; a click brings up the main window, whose load
// closes the start window. The sound module comes after the start window: a press made before
// it is there plays once it is, and without it the program runs on and a press says why.

#include "app/start_window.h"
#include "support/sound_fixtures.h"
#include "support/program_fixture.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void closedBeforeAnyClick_data();
    void closedBeforeAnyClick();
    void clickShowsMainWindow();
    void pressBeforeTheSoundModule_data();
    void pressBeforeTheSoundModule();

private:
    static Form1* startWindow();
    QString configFolder() const;
};

void TestProgram::initTestCase() {
    Design::installFonts();
    QApplication::setApplicationName(QStringLiteral("Lirovane"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The settings folder is this test's own (set by the test set-up), never the user's.
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
}

void TestProgram::init() {
    QVERIFY(QDir(configFolder()).removeRecursively());
}

QString TestProgram::configFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lirovane");
}

Form1* TestProgram::startWindow() {
    const QList<Form1*> open = WindowHelpers::openWindows<Form1>();
    return open.isEmpty() ? nullptr : open.first();
}

void TestProgram::closedBeforeAnyClick_data() {
    QTest::addColumn<bool>("byWindowSystem");
    QTest::newRow("close key (Alt+F4)") << true;
    QTest::newRow("close()") << false;
}

void TestProgram::closedBeforeAnyClick() {
    QFETCH(bool, byWindowSystem);
    // The program over the user's own settings file and lock, as it runs for real; the test
    // set-up makes both folders this test's own.
    ProgramFixture f(SettingsStore::defaultPath(), SingleInstance::defaultLockPath(), false);
    QCOMPARE(f.settingsPath(), configFolder() + QStringLiteral("/Lirovane.ini"));
    f.program->start();
    QPointer<Form1> form = startWindow();
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form.data()));

    // The program's event loop must end by itself once the start window is closed.
    bool timedOut = false;
    QTimer::singleShot(0, form, [&] {
        if (byWindowSystem)
            form->windowHandle()->close();
        else
            form->close();
    });
    QTimer::singleShot(10000, qApp, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!timedOut);
    WindowHelpers::flushDeletes();

    QVERIFY(!form);  // gone, not just hidden
    QCOMPARE(f.window(), nullptr);
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.ends.count, 0);
    // Nothing read, nothing stored: no settings file, not even its folder.
    QVERIFY2(!QDir(configFolder()).exists(), qPrintable(configFolder()));
}

void TestProgram::clickShowsMainWindow() {
    ProgramFixture f(SettingsStore::defaultPath(), SingleInstance::defaultLockPath(), false);
    f.program->start();
    QPointer<Form1> form = startWindow();
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form.data()));
    auto* frame = form->findChild<QFrame*>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    const QPoint surface =
        frame->mapTo(form.data(), QPoint(Design::twips(4500), Design::twips(4200)));
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, surface);

    QVERIFY(f.window());
    QVERIFY(f.window()->isVisible());
    WindowHelpers::flushDeletes();
    QVERIFY2(!form, "the main window's load closes the start window");
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.ends.count, 0);
}

void TestProgram::pressBeforeTheSoundModule_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("plays");
    QTest::newRow("the module built beside the program")
        << QStringLiteral(LIROVANE_SOUND_MODULE) << true;
    QTest::newRow("no module") << QStringLiteral("/nonexistent/lirovane_sound.so") << false;
}

void TestProgram::pressBeforeTheSoundModule() {
    QFETCH(QString, module);
    QFETCH(bool, plays);
    QTemporaryDir music;
    const QString song = TestAudio::writeMidi(music.path(), QStringLiteral("song.mid"));
    ProgramFixture f(QStringList{module});
    f.program->start();
    // start() only asked for the module; the press comes before it is loaded.
    QVERIFY(f.program->showMainWindow());
    QVERIFY(!f.player().isAttached());
    f.entries().setFile(1, song);
    QSignalSpy started(&f.player(), &SoundPlayer::started);
    f.window()->playButton(1)->click();
    if (plays) {
        QVERIFY(started.wait(10000));
        QCOMPARE(started.first().first().toString(), song);
        // SDL's dummy driver (the test set-up's) renders the song on.
        QTRY_VERIFY_WITH_TIMEOUT(f.player().position().midiTick > 0, 10000);
        QVERIFY(f.boxes.shown.isEmpty());
        f.window()->findChild<QAction*>(QStringLiteral("mnuStop"))->trigger();
        QVERIFY(!f.player().isPlaying());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.shown.isEmpty(), 10000);
    QCOMPARE(f.boxes.shown[0].icon, QMessageBox::Critical);
    const QString text = f.boxes.shown[0].text;
    QVERIFY2(text.contains(song), qPrintable(text));
    QVERIFY2(
        text.contains(QStringLiteral("Не удалось загрузить звуковой модуль программы: нет файла ")),
        qPrintable(text));
    // The program runs on, and every press says the same.
    QVERIFY(f.window()->isVisible());
    f.window()->playButton(1)->click();
    QCOMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown[1].text, text);
    QVERIFY(started.isEmpty());
    QCOMPARE(f.ends.count, 0);
}

QTEST_MAIN(TestProgram)
#include "test_program.moc"
