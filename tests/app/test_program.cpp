// The start window inside the running program: closed by the user before any click, the
// program ends with nothing read or stored; a click brings up the main window, whose load
// closes the start window.

#include "app/start_window.h"
#include "support/program_fixture.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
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

QTEST_MAIN(TestProgram)
#include "test_program.moc"
