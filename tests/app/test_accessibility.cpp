// What a screen reader and a keyboard-only user meet: every control that takes the focus has
// a name to announce, every window can be used without a mouse, the focus is seen and comes
// back where it was, and what changes on the screen is announced.

#include "app/start_window.h"
#include "karaoke/karaoke_screen.h"
#include "karaoke/song_clock.h"
#include "support/program_fixture.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"
#include "ui/secondary_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

// Qt hands its accessibility events to an update handler only while the platform's
// accessibility is active, which the offscreen platform leaves off and only Qt's private QPA
// interface switches on (Qt6::GuiPrivate, Debian's qt6-base-private-dev). Without it the
// checks of the announcements are skipped.
#if __has_include(<qpa/qplatformaccessibility.h>)
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
// Guards the one step in canRecord() that needs the private headers; the rest of the tests compile
// the same with or without it.
#define LIROVANE_ACCESSIBLE_EVENTS 1
#endif

namespace {

// Records what Qt tells screen readers while it lives.
class AnnouncementRecorder {
public:
    // The object is held weakly, since a window may be destroyed while the recorder still lives.
    // The name is copied at once, because the next change would overwrite it:
    // playButtonNamesAreAnnounced() needs both the first and the second name of one button.
    struct Announcement {
        QAccessible::Event type;
        QPointer<QObject> object;
        QString name;  // the object's accessible name when it was announced
    };

    // Tries to switch accessibility on, then returns what Qt reports instead of assuming success.
    // A platform without an accessibility object gives whatever state Qt is already in, and on
    // false the tests that record are skipped.
    static bool canRecord() {
#ifdef LIROVANE_ACCESSIBLE_EVENTS
        if (QPlatformAccessibility* platform =
                QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
#endif
        return QAccessible::isActive();
    }

    // The recorder is made known before the handler is installed, so the first event already finds
    // it. Only one may live at a time: a second would take over the events, and its destructor
    // would clear current() for the first as well.
    AnnouncementRecorder() {
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&record);
    }
    // Undoes the constructor's steps in reverse, so no event reaches record() through this
    // recorder's handler once the pointer is cleared.
    ~AnnouncementRecorder() {
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }

    // The names announced for object with an event of type, in order.
    QStringList names(QAccessible::Event type, const QObject* object) const {
        QStringList found;
        // An entry whose object has been destroyed holds null by now, so it does not match a
        // living object.
        for (const Announcement& a : announcements)
            if (a.type == type && a.object == object)
                found.append(a.name);
        return found;
    }

    // In the order in which Qt sent the events. pathEditorOpensWithoutStrayFocus() reads the list
    // directly, because it sorts events by the window they belong to and not by one known object.
    QList<Announcement> announcements;

private:
    // Qt takes a plain function as update handler and passes it no data of the caller's, so
    // record() finds the recorder through this static. The reference lets the constructor and
    // destructor assign it.
    static AnnouncementRecorder*& current() {
        static AnnouncementRecorder* recorder = nullptr;
        return recorder;
    }
    // Stores the event and does not pass it on to previous_, so an earlier handler hears nothing
    // while a recorder lives.
    static void record(QAccessibleEvent* event) {
        AnnouncementRecorder* recorder = current();
        if (!recorder)
            return;
        // An object may have no accessible interface; its event is kept all the same, with an
        // empty name.
        QAccessibleInterface* accessible = event->accessibleInterface();
        recorder->announcements.append(
            {event->type(), event->object(),
             accessible ? accessible->text(QAccessible::Name) : QString()});
    }

    // The handler that was installed before, put back by the destructor.
    QAccessible::UpdateHandler previous_ = nullptr;
};

// The window that the main window's menu item opens, once it is on the screen and active.
QWidget* openFromMenu(Form2* mainWindow, const QString& item, const QString& window) {
    // A null result stands for each way this can fail: no such item, no visible window, or a
    // window that does not become active in time. The callers check it with QVERIFY.
    auto* action = mainWindow->findChild<QAction*>(item);
    if (!action)
        return nullptr;
    action->trigger();
    QWidget* shown = nullptr;
    // The search runs once, without waiting, so the window has to be visible by the time trigger()
    // returns.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == window && top->isVisible())
            shown = top;
    // Activation comes through the event loop, later than showing. Callers send keys to the focus
    // widget, which would still belong to no window or to another one before that.
    if (!shown || !QTest::qWaitFor([&] { return QApplication::activeWindow() == shown; }))
        return nullptr;
    return shown;
}

// Whether the button paints differently from its unfocused twin, as the style draws the focus.
bool looksFocused(QPushButton* focused, QPushButton* twin) {
    // The images are compared whole, so the twin must look the same apart from the focus; the
    // tests pass the play button of another row. The focus checks come first, as a difference in
    // paint proves nothing if the wrong button has the focus.
    return focused->hasFocus() && !twin->hasFocus() &&
           focused->grab().toImage() != twin->grab().toImage();
}

// Stands still until a test sets ms, so a test can jump to a place in the song without waiting for
// it.
class FixedClock : public SongClock {
public:
    qint64 positionMs() const override { return ms; }
    qint64 ms = 0;
};

// Two lines with a pause between them: the numbers of the first run from 1000 to 3000, those of
// the second from 3500 to 5000. The test moves the clock from 0 to 3600, which lies within the
// second.
Lyrics::SongWords twoLines() {
    Lyrics::SongWords words;
    Lyrics::Line first;
    // The space at the end of the first syllable belongs to the text: the syllables are joined as
    // they stand into "Расцветали яблони", the name the test expects.
    first.syllables = {{QStringLiteral("Расцветали "), 1000, 2000},
                       {QStringLiteral("яблони"), 2000, 3000}};
    Lyrics::Line second;
    second.syllables = {{QStringLiteral("и груши"), 3500, 5000}};
    words.lines = {first, second};
    return words;
}

}  // namespace

// Each test builds its own program or window, so the tests share only canRecord_ and the
// application object. A slot ending in _data supplies the rows that the slot of the same name
// fetches, and cleanup() runs after every row.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any window is made. The answer of canRecord() is kept, and asking it here
    // also switches accessibility on for the tests that follow.
    void initTestCase() {
        Design::installFonts();
        canRecord_ = AnnouncementRecorder::canRecord();
    }
    // A failed check may leave a window open; it must not meet the next test.
    void cleanup() {
        // These windows are created without a parent, so they do not go with the main window when
        // a test returns early. Deleting one whose main window is already gone is harmless to it:
        // its pointer to that window is null and unload() stops there.
        QList<QPointer<SecondaryWindow>> left;
        // The windows are gathered first and deleted afterwards, through weak pointers: if
        // deleting one took another with it, the second pointer would be null, and deleting null
        // does nothing.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<SecondaryWindow*>(widget))
                left.append(window);
        for (const QPointer<SecondaryWindow>& window : left) delete window.data();
    }
    void focusableControlsHaveNames_data();
    void focusableControlsHaveNames();
    void startWindowAnswersTheKeyboard_data();
    void startWindowAnswersTheKeyboard();
    void startWindowIsAnnounced();
    void focusReturns_data();
    void focusReturns();
    void focusIsSeenWhenTheMainWindowOpens();
    void playButtonsSayWhatTheyPlay_data();
    void playButtonsSayWhatTheyPlay();
    void newTitleIsAnnounced();
    void pathEditorOpensWithoutStrayFocus();
    void playButtonNamesAreAnnounced();
    void karaokeLinesAreAnnounced();

private:
    // Stays false unless initTestCase() finds that events can be recorded.
    bool canRecord_ = false;
};

// Form2 is the main window, which the fixture already provides; the test opens the other five from
// its menu.
void TestAccessibility::focusableControlsHaveNames_data() {
    QTest::addColumn<QString>("window");
    for (const char* name : {"Form2", "Form3", "Form4", "Form5", "Form6", "Form7"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAccessibility::focusableControlsHaveNames() {
    QFETCH(QString, window);
    ProgramFixture f;
    QVERIFY(f.loaded);
    QWidget* shown = f.window();
    if (window != u"Form2") {
        // The menu item that opens the window.
        const QHash<QString, QString> item{
            {QStringLiteral("Form3"), QStringLiteral("mnuPutMidi")},
            {QStringLiteral("Form4"), QStringLiteral("mnuOptionsWindow")},
            {QStringLiteral("Form5"), QStringLiteral("mnuAbout")},
            {QStringLiteral("Form6"), QStringLiteral("mnuhelp1")},
            {QStringLiteral("Form7"), QStringLiteral("mnuCaption")}};
        auto* action = f.window()->findChild<QAction*>(item.value(window));
        QVERIFY(action);
        // Unlike openFromMenu(), this does not wait for the window to become active: names can be
        // read from a window that is merely visible.
        action->trigger();
        shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                shown = top;
        QVERIFY(shown);
    }
    const QList<QWidget*> controls = shown->findChildren<QWidget*>();
    // Counts the controls that were really examined. Without it a window whose controls were all
    // skipped by the filter would pass.
    int checked = 0;
    for (QWidget* control : controls) {
        // The policy is a set of bits, so the test is for the Tab bit and not for equality:
        // StrongFocus is 11, and 11 & 1 is 1, while ClickFocus is 2 and drops out. isVisibleTo()
        // leaves out controls hidden within the window.
        if (!(control->focusPolicy() & Qt::TabFocus) || !control->isVisibleTo(shown))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        // Trimmed, so that a name of blanks alone counts as no name.
        const QString name = accessible->text(QAccessible::Name).trimmed();
        // Arrows and question marks are read out sign by sign.
        QVERIFY2(!name.isEmpty() && !name.contains(u"???") && !name.contains(u">>"),
                 qPrintable(control->objectName() + QStringLiteral(": '") + name + u'\''));
        ++checked;
    }
    QVERIFY(checked > 0);
    // Closing enables the main window again before the fixture goes. Form2 is left to the fixture,
    // and a window left open by a failed check is deleted in cleanup().
    if (window != u"Form2")
        shown->close();
}

// The main Enter and the keypad's are different key codes in Qt, hence a row for each. The letter
// is the opposite case: it must not open anything.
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
    // The key goes straight to the window, so the test need not wait for it to become active.
    QTest::keyClick(&start, Qt::Key(key));
    // Exactly one request: a key handled twice, say by press and by release, would fail here too.
    QCOMPARE(requested.size(), showsMainWindow ? 1 : 0);
}

void TestAccessibility::startWindowIsAnnounced() {
    Form1 start;
    // The window is a local variable, so closing it must not delete it.
    start.setAttribute(Qt::WA_DeleteOnClose, false);
    start.show();
    QVERIFY(QTest::qWaitForWindowActive(&start));
    // The window itself has the focus, and its name says what it is and what Enter does.
    QTRY_COMPARE(QApplication::focusWidget(), &start);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&start);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name),
             QStringLiteral("Lirovane — программа для создания караоке коллекций. "
                            "Enter — открыть коллекцию"));
    QAccessibleInterface* picture =
        QAccessible::queryAccessibleInterface(start.findChild<QLabel*>(QStringLiteral("Image1")));
    QVERIFY(picture);
    QCOMPARE(picture->role(), QAccessible::Graphic);
    QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("Громкоговоритель"));
    // Its one control is the contact link, a step of Tab away.
    QList<QWidget*> focusable;
    for (QWidget* control : start.findChildren<QWidget*>())
        if (control->focusPolicy() & Qt::TabFocus)
            focusable.append(control);
    // The count is checked before first() is called, which needs a list that is not empty.
    QCOMPARE(focusable.size(), 1);
    QCOMPARE(focusable.first()->objectName(), QStringLiteral("Label9"));
    // The focus starts on the window itself, so a single Tab must reach the link.
    QTest::keyClick(&start, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), focusable.first());
}

// None of the rows is 1, the button that has the focus when the main window opens. A window that
// merely gave the focus to its first control on return would therefore fail every case.
void TestAccessibility::focusReturns_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("how");  // Esc, Return or the close box
    QTest::addColumn<int>("row");      // whose play button has the focus when it opens
    QTest::newRow("Form3, Esc") << "Form3"
                                << "mnuPutMidi"
                                << "Esc" << 3;
    QTest::newRow("Form3, close box") << "Form3"
                                      << "mnuPutMidi"
                                      << "close box" << 10;
    QTest::newRow("Form4, Esc") << "Form4"
                                << "mnuOptionsWindow"
                                << "Esc" << 4;
    QTest::newRow("Form4, Сохранить") << "Form4"
                                      << "mnuOptionsWindow"
                                      << "Return" << 2;
    QTest::newRow("Form5, ОК") << "Form5"
                               << "mnuAbout"
                               << "Return" << 5;
    QTest::newRow("Form6, close box") << "Form6"
                                      << "mnuhelp1"
                                      << "close box" << 6;
    QTest::newRow("Form7, ОК") << "Form7"
                               << "mnuCaption"
                               << "Return" << 7;
}

// Follows the focus through a whole round: on a play button, into the secondary window, and back
// to the same button after the window closes in the way the row names.
void TestAccessibility::focusReturns() {
    QFETCH(QString, window);
    QFETCH(QString, item);
    QFETCH(QString, how);
    QFETCH(int, row);
    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* main = f.window();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QPushButton* button = main->playButton(row);
    button->setFocus(Qt::TabFocusReason);
    // Settles the starting point: showWindow() remembers the control that has the focus at the
    // moment of opening.
    QCOMPARE(QApplication::focusWidget(), button);

    // Held weakly, because the window deletes itself after it closes.
    QPointer<QWidget> shown = openFromMenu(main, item, window);
    QVERIFY(shown);
    QVERIFY(!main->isEnabled());
    QVERIFY(shown->testAttribute(Qt::WA_KeyboardFocusChange));  // its own focus is seen too
    // The close box is imitated by closing the native window. Keys go to whichever control has the
    // focus, as typing would, so Esc and Return must reach the right button without the test
    // naming it.
    if (how == u"close box")
        shown->windowHandle()->close();
    else
        QTest::keyClick(QApplication::focusWidget(),
                        how == u"Esc" ? Qt::Key_Escape : Qt::Key_Return);
    // Either outcome counts as closed: the window is already deleted and the pointer null, or it
    // is hidden and still waits for its deletion.
    QTRY_VERIFY(!shown || !shown->isVisible());
    // unload() has run by now, as it is what enables the main window.
    QVERIFY(main->isEnabled());
    // The desktop hands the keyboard back to the main window (the program asks it to); the
    // offscreen platform may not.
    QVERIFY(WindowHelpers::activate(main));
    // The focus moves with the activation events, so the comparison is repeated until they have
    // been handled.
    QTRY_COMPARE(QApplication::focusWidget(), button);
    // And the focus is seen where it came back.
    QVERIFY(main->testAttribute(Qt::WA_KeyboardFocusChange));
    // The twin must be another button than the one under test, so row 1 would be compared with row
    // 2 and the others with row 1.
    QVERIFY(looksFocused(button, main->playButton(row == 1 ? 2 : 1)));
}

// No key is pressed before the checks, so the mark must come from the program and not from a first
// Tab.
void TestAccessibility::focusIsSeenWhenTheMainWindowOpens() {
    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* main = f.window();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTRY_COMPARE(QApplication::focusWidget(), main->playButton(1));
    QVERIFY(main->testAttribute(Qt::WA_KeyboardFocusChange));
    // The attribute only permits the style to draw the mark; comparing the painted buttons shows
    // that it is really there.
    QVERIFY2(looksFocused(main->playButton(1), main->playButton(2)),
             "the focused button looks like the others");
}

// Each row gives an entry and what its button must then say: the name carries the row number and
// the entry's name, the description the path.
void TestAccessibility::playButtonsSayWhatTheyPlay_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("description");
    const QString song = QStringLiteral("/music/kalinka.mid");
    QTest::newRow("named") << 3 << QStringLiteral("Калинка") << song
                           << QStringLiteral("Воспроизвести 3: Калинка") << song;
    // With no name the colon goes as well, leaving only the action and the number.
    QTest::newRow("no name") << 1 << QString() << song << QStringLiteral("Воспроизвести 1") << song;
    // Blanks alone count as no name. Row 10 also covers a number of two digits.
    QTest::newRow("a name of blanks")
        << 10 << QStringLiteral("   ") << song << QStringLiteral("Воспроизвести 10") << song;
    // Runs of white space become one space and the ends are trimmed, so " Rock &\n Roll %1 " is
    // read as "Rock & Roll %1". The ampersand must stay and not be taken for a shortcut mark, and
    // %1 must not be filled in as a placeholder.
    QTest::newRow("a name over lines, with signs")
        << 5 << QStringLiteral(" Rock &\n Roll %1 ") << song
        << QStringLiteral("Воспроизвести 5: Rock & Roll %1") << song;
    // The name is given even when there is nothing to play; it is the description that says so.
    QTest::newRow("no file") << 2 << QStringLiteral("Калинка") << QString()
                             << QStringLiteral("Воспроизвести 2: Калинка")
                             << QStringLiteral("Не выбран файл");
}

void TestAccessibility::playButtonsSayWhatTheyPlay() {
    QFETCH(int, row);
    QFETCH(QString, entryName);
    QFETCH(QString, path);
    QFETCH(QString, buttonName);
    QFETCH(QString, description);
    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* main = f.window();
    // The entry starts with another name and path, so a button that kept its old text would be
    // caught, above all in the rows that end with an empty value.
    f.entries().setName(row, QStringLiteral("Прежнее имя"));
    f.entries().setFile(row, QStringLiteral("/music/before.mid"));
    // The name follows the entry when it changes.
    f.entries().setName(row, entryName);
    f.entries().setFile(row, path);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(main->playButton(row));
    QVERIFY(button);
    QCOMPARE(button->text(QAccessible::Name), buttonName);
    QCOMPARE(button->text(QAccessible::Description), description);
    // The row's labels show the entry as it is, and its number labels the button.
    QCOMPARE(main->nameLabel(row)->text(), entryName);
    QCOMPARE(main->fileLabel(row)->text(), path);
    // The number labels are named from 21 on: row 3 has Label23 and row 10 has Label30.
    auto* number = main->findChild<QLabel*>(QStringLiteral("Label%1").arg(20 + row));
    QVERIFY(number);
    QCOMPARE(number->buddy(), main->playButton(row));
    QStringList labels;
    // Asks from the button's side which objects label it, the way a screen reader does. Exactly
    // one is expected, and its text is the row number.
    for (const auto& relation : button->relations(QAccessible::Label))
        labels.append(relation.first->text(QAccessible::Name));
    QCOMPARE(labels, QStringList{QString::number(row)});
    // The other rows are untouched.
    const int other = row == 1 ? 2 : 1;
    // Only the entry of the tested row was given a name, so another row's button still has the
    // bare form.
    QCOMPARE(main->playButton(other)->accessibleName(),
             QStringLiteral("Воспроизвести %1").arg(other));
}

void TestAccessibility::newTitleIsAnnounced() {
    if (!canRecord_)
        QSKIP("accessibility events need Qt's private QPA interface (Qt6::GuiPrivate)");
    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* main = f.window();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QPointer<QWidget> editor =
        openFromMenu(main, QStringLiteral("mnuCaption"), QStringLiteral("Form7"));
    QVERIFY(editor);
    // The text is typed before the recorder exists, so the events of the editing itself are not
    // recorded.
    editor->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("Мой караоке"));
    AnnouncementRecorder recorder;
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(main->windowTitle(), QStringLiteral("Мой караоке"));
    // The whole list is compared, so announcing the title twice would fail as well as not
    // announcing it.
    QCOMPARE(recorder.names(QAccessible::NameChanged, main),
             QStringList{QStringLiteral("Мой караоке")});
}

void TestAccessibility::pathEditorOpensWithoutStrayFocus() {
    if (!canRecord_)
        QSKIP("accessibility events need Qt's private QPA interface (Qt6::GuiPrivate)");
    ProgramFixture f;
    QVERIFY(f.loaded);
    Form2* main = f.window();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // Made before the window opens, because the focus events of the opening are what is examined.
    AnnouncementRecorder recorder;
    QPointer<QWidget> editor =
        openFromMenu(main, QStringLiteral("mnuPutMidi"), QStringLiteral("Form3"));
    QVERIFY(editor);
    // Lets focus changes that are still queued arrive before the list is read.
    QCoreApplication::processEvents();
    QStringList inChooser;
    QStringList inEditor;
    for (const auto& a : recorder.announcements) {
        // An object destroyed since its event gives null here and is passed over.
        auto* widget = qobject_cast<QWidget*>(a.object.data());
        if (a.type != QAccessible::Focus || !widget)
            continue;
        // Climbs from the widget through its parents until it meets a file chooser or runs out of
        // parents. The chooser is looked for first, so its controls are not mistaken for the
        // editor's.
        QObject* chooser = widget;
        while (chooser && !qobject_cast<QFileDialog*>(chooser)) chooser = chooser->parent();
        if (chooser)
            inChooser.append(a.name);
        else if (widget->window() == editor)
            inEditor.append(a.name);
    }
    // The first box, and nothing of a chooser nobody asked for.
    QCOMPARE(inChooser, QStringList());
    // One entry, so the focus has to land on the first box directly, without passing over another
    // control on its way.
    QCOMPARE(inEditor, QStringList{QStringLiteral("Путь к файлу записи 1")});
    editor->close();
}

void TestAccessibility::playButtonNamesAreAnnounced() {
    if (!canRecord_)
        QSKIP("accessibility events need Qt's private QPA interface (Qt6::GuiPrivate)");
    ProgramFixture f;
    QVERIFY(f.loaded);
    AnnouncementRecorder recorder;
    f.entries().setName(3, QStringLiteral("Калинка"));
    f.entries().setName(3, QString());
    // Both names appear in order, although the button has only the second one by now. The outer
    // parentheses keep the macro from splitting its arguments at the comma in the list.
    QCOMPARE(recorder.names(QAccessible::NameChanged, f.window()->playButton(3)),
             (QStringList{QStringLiteral("Воспроизвести 3: Калинка"),
                          QStringLiteral("Воспроизвести 3")}));
}

void TestAccessibility::karaokeLinesAreAnnounced() {
    if (!canRecord_)
        QSKIP("accessibility events need Qt's private QPA interface (Qt6::GuiPrivate)");
    KaraokeScreen screen;
    FixedClock clock;
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* line = screen.findChild<QLabel*>(QStringLiteral("currentLine"));
    QVERIFY(line);
    AnnouncementRecorder recorder;
    // The clock is at 0, before the first syllable at 1000, and the first line is expected on the
    // screen already.
    screen.showSong(QStringLiteral("Песня 3"), twoLines(), &clock);
    // Past 3500, where the second line starts, so the next refresh has to change the line.
    clock.ms = 3600;
    screen.refresh();
    screen.refresh();  // the same line again is no news
    screen.showNothing();
    // Three names from five calls and settings: the first line from showSong(), the second from
    // the first refresh() at 3600, and the empty one from showNothing(). The repeated refresh()
    // adds none.
    QCOMPARE(
        recorder.names(QAccessible::NameChanged, line),
        (QStringList{QStringLiteral("Расцветали яблони"), QStringLiteral("и груши"), QString()}));
    // The screen's own name changes only with the song, so the refreshes leave no trace here.
    QCOMPARE(recorder.names(QAccessible::NameChanged, &screen),
             (QStringList{QStringLiteral("Текст песни: Песня 3"), QStringLiteral("Текст песни")}));
}

// Creates a full QApplication, which widgets need.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
