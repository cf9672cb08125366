// What a screen reader and a keyboard-only user meet: every control that takes the focus has
// a name to announce, and every window can be used without a mouse.

#include "app/secondary_window.h"
#include "app/start_window.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { WindowLayer::installFonts(); }
    void focusableControlsHaveNames_data();
    void focusableControlsHaveNames();
    void startWindowAnswersTheKeyboard_data();
    void startWindowAnswersTheKeyboard();
};

void TestAccessibility::focusableControlsHaveNames_data() {
    QTest::addColumn<QString>("window");
    for (const char* name : {"Form2", "Form3", "Form4", "Form5", "Form6", "Form7"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAccessibility::focusableControlsHaveNames() {
    QFETCH(QString, window);
    MainWindowFixture f;
    f.window->show();
    QWidget* shown = f.window.get();
    if (window != u"Form2") {
        const QHash<QString, void (Form2::*)()> open{
            {QStringLiteral("Form3"), &Form2::showFilePathEditor},
            {QStringLiteral("Form4"), &Form2::showEntryNameEditor},
            {QStringLiteral("Form5"), &Form2::showAbout},
            {QStringLiteral("Form6"), &Form2::showHelp},
            {QStringLiteral("Form7"), &Form2::showCaptionEditor}};
        (f.window.get()->*open.value(window))();
        shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                shown = top;
        QVERIFY(shown);
    }
    const QList<QWidget*> controls = shown->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* control : controls) {
        if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(shown))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        const QString name = accessible->text(QAccessible::Name).trimmed();
        QVERIFY2(!name.isEmpty() && name != u"???",
                 qPrintable(control->objectName() + QStringLiteral(": '") + name + u'\''));
        ++checked;
    }
    QVERIFY(checked > 0);
    if (window != u"Form2")
        shown->close();
}

void TestAccessibility::startWindowAnswersTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("showsMainWindow");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << false;
}

void TestAccessibility::startWindowAnswersTheKeyboard() {
    QFETCH(int, key);
    QFETCH(bool, showsMainWindow);
    Form1 start;
    start.show();
    QSignalSpy requested(&start, &Form1::showMainWindowRequested);
    QTest::keyClick(&start, Qt::Key(key));
    QCOMPARE(requested.size(), showsMainWindow ? 1 : 0);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
