// The editors as the program's main window opens them: what an open editor keeps from the
// user, the road of a saved path to a press, and the caption's road to the settings store.

#include "entries/entry_storage.h"
#include "support/sound_fixtures.h"
#include "support/editor_helpers.h"
#include "support/program_fixture.h"
#include "support/window_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace EditorHelpers;
using WindowHelpers::typeText;

// The tests go through the widgets, with mouse clicks, keys and menu actions, and then compare
// what the main window shows, what the player was given and what the settings store holds.
class TestEditing : public QObject {
    Q_OBJECT

private slots:
    void mainWindowTakesNoInputWhileOpen_data();
    void mainWindowTakesNoInputWhileOpen();
    void savedPathsReachPlayback();
    void captionStoredOnlyWhenMainWindowCloses();
};

void TestEditing::mainWindowTakesNoInputWhileOpen_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("Form3") << "Form3";
    QTest::newRow("Form4") << "Form4";
    QTest::newRow("Form7") << "Form7";
}

void TestEditing::mainWindowTakesNoInputWhileOpen() {
    QFETCH(QString, form);

    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* window = f.window();
    // The dialog is deleted after it closes, and QPointer turns null at that moment. That is what
    // the wait for !editor rests on; a plain pointer would be left dangling.
    QPointer<QDialog> editor = openEditor(window, form);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QVERIFY(!window->isEnabled());

    // Row 1 has no file: a working play button would say so.
    QTest::mouseClick(window->playButton(1), Qt::LeftButton);
    QVERIFY(f.boxes.shown.isEmpty());
    // Neither the shortcuts nor the close box reach it.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    // The editor under test counts as one and the other as none: 1 and 0 for Form3, 0 and 1 for
    // Form4, 0 and 0 for Form7. A shortcut that got through would raise one of the counts.
    QCOMPARE(openEditors(QStringLiteral("Form3")).size(), form == QLatin1String("Form3") ? 1 : 0);
    QCOMPARE(openEditors(QStringLiteral("Form4")).size(), form == QLatin1String("Form4") ? 1 : 0);
    window->close();
    // close() is refused while the editor is open: the window stays on the screen and the program
    // has not ended.
    QVERIFY(window->isVisible());
    QCOMPARE(f.ends.count, 0);

    editor->close();
    // Polls with the event loop running, which the deletion of the dialog needs. The window must
    // be enabled again by the time the dialog is gone.
    QTRY_VERIFY(!editor);
    QVERIFY(window->isEnabled());
}

void TestEditing::savedPathsReachPlayback() {
    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* window = f.window();
    QTemporaryDir music;
    const QString wav = TestAudio::writeWav(music.path(), QStringLiteral("тон.wav"), 44100, 0.5);
    // Row 4 starts with a file so that emptying its box in the editor has something to take away.
    f.entries().setFile(4, wav);

    QPointer<QDialog> editor = openEditor(window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    // Typed by hand into row 3, and row 4 emptied.
    box(editor, 3)->setFocus();
    typeText(box(editor, 3), wav);
    box(editor, 4)->clear();
    // Return in a box stands for the editor's confirming button: the dialog closes and both
    // changes, the path in row 3 and the empty row 4, reach the main window together.
    QTest::keyClick(box(editor, 3), Qt::Key_Return);
    QTRY_VERIFY(!editor);

    QCOMPARE(window->fileLabel(3)->text(), wav);
    QCOMPARE(window->fileLabel(4)->text(), QString());
    QTest::mouseClick(window->playButton(3), Qt::LeftButton);
    QVERIFY(TestAudio::waitStarted(f.player()));
    QCOMPARE(f.player().fileName(), wav);
    QVERIFY(f.boxes.shown.isEmpty());

    QTest::mouseClick(window->playButton(4), Qt::LeftButton);
    // The list was empty just before this press, so the one box belongs to row 4.
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown.first().text, QStringLiteral("Не выбран файл"));
}

void TestEditing::captionStoredOnlyWhenMainWindowCloses() {
    // The main window is not shown yet: the caption has to be in the store first, because
    // showMainWindow() reads it for the title.
    ProgramFixture f(false);
    const QString section = QString::fromLatin1(EntryStorage::section);
    QVERIFY(f.store().write(section, {{EntryStorage::captionKey(), QStringLiteral("Старый")}}));
    QVERIFY(f.program->showMainWindow());
    Form2* window = f.window();
    QCOMPARE(window->windowTitle(), QStringLiteral("Старый"));

    QPointer<QDialog> editor = openEditor(window, QStringLiteral("Form7"));
    QVERIFY(editor);
    box(editor, 1)->setText(QStringLiteral("Новый"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(!editor);
    QCOMPARE(window->windowTitle(), QStringLiteral("Новый"));
    // The title and the store now differ on purpose: accepting the editor changes the running
    // window alone. Each later step compares the store with the old caption again.
    QCOMPARE(f.stored(QStringLiteral("windowcaption")), QStringLiteral("Старый"));

    // "Сохранить изменения" stores the entries, not the caption.
    f.entries().setName(1, QStringLiteral("Первая"));
    window->findChild<QAction*>(QStringLiteral("mnuSaveIsmeneniya"))->trigger();
    QCOMPARE(f.stored(QStringLiteral("name1")), QStringLiteral("Первая"));
    QCOMPARE(f.stored(QStringLiteral("windowcaption")), QStringLiteral("Старый"));

    // "Выход" stores nothing.
    window->findChild<QAction*>(QStringLiteral("mnuExit"))->trigger();
    QCOMPARE(f.ends.count, 1);
    QCOMPARE(f.stored(QStringLiteral("windowcaption")), QStringLiteral("Старый"));

    // The next start shows the caption stored before.
    f.program.reset();
    // Opens the same settings and lock files as the program before, which is why that one is
    // destroyed first.
    ProgramFixture next(f.settingsPath(), f.lockPath());
    QVERIFY(next.loaded);
    QCOMPARE(next.window()->windowTitle(), QStringLiteral("Старый"));
    // The name was stored by the menu's save, so it comes back, while the caption changed in the
    // same session does not.
    QCOMPARE(next.window()->nameLabel(1)->text(), QStringLiteral("Первая"));
}

QTEST_MAIN(TestEditing)
#include "test_editing.moc"
