// The start window inside the running program: closed by the user before any click, the
// program ends with nothing read or stored; a click brings up the main window, whose load
// closes the start window.

#include "app/main_window.h"
#include "app/program.h"
#include "app/start_window.h"
#include "app/window_layer.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

class StartProgramTest : public QObject {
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

void StartProgramTest::initTestCase() {
    WindowLayer::installFonts();
    QApplication::setApplicationName(QStringLiteral("Lirovane"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The settings folder is this test's own (set by the test set-up), never the user's.
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
}

void StartProgramTest::init() {
    QVERIFY(QDir(configFolder()).removeRecursively());
}

QString StartProgramTest::configFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lirovane");
}

Form1* StartProgramTest::startWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<Form1*>(widget); form && form->isVisible())
            return form;
    return nullptr;
}

void StartProgramTest::closedBeforeAnyClick_data() {
    QTest::addColumn<bool>("byWindowSystem");
    QTest::newRow("close key (Alt+F4)") << true;
    QTest::newRow("close()") << false;
}

void StartProgramTest::closedBeforeAnyClick() {
    QFETCH(bool, byWindowSystem);
    MessageBoxRecorder boxes;
    EndProcessRecorder ends;
    Program program;
    program.start();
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!form);  // gone, not just hidden
    QCOMPARE(program.mainWindow(), nullptr);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(ends.count, 0);
    // Nothing read, nothing stored: no settings file, not even its folder.
    QVERIFY2(!QDir(configFolder()).exists(), qPrintable(configFolder()));
}

void StartProgramTest::clickShowsMainWindow() {
    MessageBoxRecorder boxes;
    EndProcessRecorder ends;
    Program program;
    program.start();
    QPointer<Form1> form = startWindow();
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form.data()));
    auto* frame = form->findChild<QFrame*>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    const QPoint surface =
        frame->mapTo(form.data(), QPoint(WindowLayer::twips(4500), WindowLayer::twips(4200)));
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, surface);

    QVERIFY(program.mainWindow());
    QVERIFY(program.mainWindow()->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(!form, "the main window's load closes the start window");
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(ends.count, 0);
    delete program.mainWindow();
}

QTEST_MAIN(StartProgramTest)
#include "tst_start_program.moc"
