// The About and help windows: their designed contents, the locked help text, the keys they
// answer, and the main window disabled while either is open and enabled however it closes.

#include "info/about_window.h"
#include "info/help_window.h"

#include "build_info.h"
#include "support/message_box_recorder.h"
#include "support/process_end_recorder.h"
#include "support/window_helpers.h"
#include "ui/design_line.h"
#include "ui/design_units.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <functional>

using Design::twipsRect;
using WindowHelpers::centred;
using WindowHelpers::flushDeletes;
using WindowHelpers::openWindows;
using WindowHelpers::typeText;

namespace {

enum class Kind { About, Help };

// Stands in for the program's main window. The two windows need of it only a top-level window
// to disable and to be the transient of; its F1 and F2 items open them as the main window's
// menu does.
class MainWindow : public QMainWindow {
public:
    MainWindow() {
        resize(400, 300);
        addItem("mnuhelp1", Qt::Key_F1, [this] { (new Form6(this))->showWindow(); });
        addItem("mnuAbout", Qt::Key_F2, [this] { (new Form5(this))->showWindow(); });
    }

private:
    // The object name is what open() looks the action up by. Adding the action to the window is
    // what makes its shortcut work, as there is no menu bar to hold it.
    void addItem(const char* name, Qt::Key key, const std::function<void()>& open) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, open);
        addAction(action);
    }
};

// Compared letter for letter with the split help text, so a change of wording has to be made here
// as well. The third paragraph has no full stop at its end, and helpText() checks that too.
const QStringList designedParagraphs = {
    QStringLiteral("Выберите в меню 'Параметры' подменю 'Выбрать пути к MIDI файлам'. Откроется "
                   "окно, в котором Вы должны найти с помощью обозревателя или ввести вручную путь "
                   "к нескольким музыкальным файлам. После этого нажмите кнопку сохранить."),
    QStringLiteral("Если Вы хотите присвоить имя к каждому файлу то зайдите снова в меню "
                   "'Параметры' и выберите подменю 'Настройка окна'. Откроется окно, где Вы должны "
                   "заполнить текстовые окошки именами."),
    // The settings live in a file here, not in a registry.
    QStringLiteral("Если Вы хотите сохранить изменения в файл настроек не выходя из программы то "
                   "выберите подменю 'Сохранить изменения' в меню 'Караоке'"),
    QStringLiteral("Программу я создавал для себя, поэтому она может кому-нибудь не нравится."),
};

}  // namespace

// Lets a Kind be a column of test data. It has to stand outside any namespace and before the first
// use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(Kind)

class TestInfoWindows : public QObject {
    Q_OBJECT

private:
    // A main window on the screen, and the window its menu item opens. Message boxes and
    // process ends are caught, so that one would show in a check instead of stopping the run.
    struct Opened {
        // The recorders come before the main window so that they are in place before it is built
        // and, as members are destroyed in reverse order, still there while it is taken down.
        MessageBoxRecorder boxes;
        ProcessEndRecorder ends;
        MainWindow main;
        // Becomes null by itself when the window is deleted, which is how the tests tell deletion
        // from mere hiding.
        QPointer<SecondaryWindow> window;
    };
    // Returns false instead of checking by itself, since a failed QVERIFY in a helper would leave
    // only the helper; callers wrap the call in QVERIFY.
    static bool open(Opened& o, Kind kind) {
        // On a second call with the same Opened, as in reopening(), the main window is already up
        // and is left as it is.
        if (!o.main.isVisible()) {
            o.main.show();
            if (!QTest::qWaitForWindowActive(&o.main))
                return false;
        }
        const char* action = kind == Kind::About ? "mnuAbout" : "mnuhelp1";
        // Triggers the action directly, so opening does not depend on key delivery; the shortcuts
        // have their own test in menuKeysWhileOpen().
        o.main.findChild<QAction*>(QString::fromLatin1(action))->trigger();
        const QList<SecondaryWindow*> windows = kind == Kind::About
                                                    ? openWindows<SecondaryWindow, Form5>()
                                                    : openWindows<SecondaryWindow, Form6>();
        // Exactly one window must be there: none means that the item did nothing, two that an
        // earlier one is still open.
        if (windows.size() != 1)
            return false;
        o.window = windows.first();
        // Activation arrives later; qWaitForWindowActive counts a transient of the active
        // window as active already, so wait for the window itself.
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == o.window; });
    }
    static QPlainTextEdit* text1(QWidget* window) {
        return window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    }

private slots:
    // The fonts must be in place before the first window is built, because later checks look at
    // font families and at whether texts fit their boxes.
    void initTestCase() { Design::installFonts(); }
    // Runs after every data row, also one that failed half way, so that a window left open cannot
    // be counted by the next open().
    void cleanup() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<SecondaryWindow*>(widget))
                widget->close();
        flushDeletes();
    }

    // Both windows: the secondary window's frame, size, place and hold on the main window.
    void secondaryWindow_data() {
        // Sizes are in twips, 1440 to the inch. At 96 dpi that is 15 to a pixel, so the About
        // window's 6255 x 3840 comes to 417 x 256 and the help window's 6750 x 3390 to 450 x 226.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<quint32>("background");
        QTest::newRow("about") << Kind::About << "Form5"
                               << "О программе" << QSize(6255, 3840) << quint32(0x00E0E0E0);
        QTest::newRow("help") << Kind::Help << "Form6"
                              << "Что делать-то?" << QSize(6750, 3390) << quint32(0x00404040);
    }
    void secondaryWindow() {
        QFETCH(Kind, kind);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QSize, client);
        QFETCH(quint32, background);
        Opened o;
        QVERIFY(open(o, kind));
        SecondaryWindow* w = o.window;
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->windowTitle(), caption);
        const QSize size(Design::twips(client.width()), Design::twips(client.height()));
        QCOMPARE(w->size(), size);
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(w->minimumSize(), size);
        QCOMPARE(w->maximumSize(), size);
        QVERIFY(w->autoFillBackground());
        QCOMPARE(w->palette().color(QPalette::Window), Design::color(background));

        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w->isSizeGripEnabled());
        // A transient of the main window has no taskbar button of its own.
        QCOMPARE(w->windowHandle()->transientParent(), o.main.windowHandle());
        // The window is not modal in Qt's sense; the main window is held by being disabled, which
        // the last check of this test looks at.
        QVERIFY(!w->isModal());

        QVERIFY(centred(w));
        QVERIFY(!o.main.isEnabled());
    }

    // The main window is disabled while the window is open and enabled again however it closes.
    void closing_data() {
        // The way is a word that closing() turns into an action. The help window has no rows for a
        // button or Enter, as it is closed from its frame alone.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("way");
        QTest::newRow("about: ОК clicked") << Kind::About << "click";
        QTest::newRow("about: Enter") << Kind::About << "return";
        QTest::newRow("about: keypad Enter") << Kind::About << "enter";
        QTest::newRow("about: Space on ОК") << Kind::About << "space";
        QTest::newRow("about: close(), Alt+F4") << Kind::About << "close";
        QTest::newRow("about: title bar close button") << Kind::About << "system";
        QTest::newRow("help: close(), Alt+F4") << Kind::Help << "close";
        QTest::newRow("help: title bar close button") << Kind::Help << "system";
    }
    void closing() {
        QFETCH(Kind, kind);
        QFETCH(QString, way);
        Opened o;
        QVERIFY(open(o, kind));
        QVERIFY(!o.main.isEnabled());
        // Used by the click row alone, which belongs to the About window; the help rows never
        // touch this pointer.
        auto* ok = o.window->findChild<QPushButton*>(QStringLiteral("Command1"));
        if (way == QLatin1String("click"))
            QTest::mouseClick(ok, Qt::LeftButton);
        else if (way == QLatin1String("return"))
            QTest::keyClick(o.window->focusWidget(), Qt::Key_Return);
        else if (way == QLatin1String("enter"))
            QTest::keyClick(o.window->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (way == QLatin1String("space"))
            QTest::keyClick(o.window->focusWidget(), Qt::Key_Space);
        else if (way == QLatin1String("close"))
            QVERIFY(o.window->close());
        else
            o.window->windowHandle()->close();
        // Checked before the deferred deletes run: the main window must be usable as soon as the
        // other one closes, not only once it is deleted.
        QVERIFY(o.main.isEnabled());
        flushDeletes();
        // Closing must also delete the window, or each opening would leave a hidden one behind.
        QVERIFY(o.window.isNull());
        // Closing a secondary window must not end the program.
        QCOMPARE(o.ends.count, 0);
    }

    // Enter closes the About window wherever it is pressed; Esc closes neither window.
    void keys_data() {
        // An empty target stands for the window itself; other targets are object names of its
        // children.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("about: Enter on the window")
            << Kind::About << "" << int(Qt::Key_Return) << true;
        QTest::newRow("about: Enter on a label")
            << Kind::About << "Label2" << int(Qt::Key_Return) << true;
        // A QDialog closes on Esc by default, so the Esc rows check that this habit is switched
        // off.
        QTest::newRow("about: Esc") << Kind::About << "Command1" << int(Qt::Key_Escape) << false;
        QTest::newRow("about: Esc on the window")
            << Kind::About << "" << int(Qt::Key_Escape) << false;
        QTest::newRow("help: Enter on the panel")
            << Kind::Help << "Picture1" << int(Qt::Key_Return) << false;
        QTest::newRow("help: Enter in the text")
            << Kind::Help << "Text1" << int(Qt::Key_Return) << false;
        QTest::newRow("help: Esc on the panel")
            << Kind::Help << "Picture1" << int(Qt::Key_Escape) << false;
        QTest::newRow("help: Esc in the text")
            << Kind::Help << "Text1" << int(Qt::Key_Escape) << false;
    }
    void keys() {
        QFETCH(Kind, kind);
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(bool, closes);
        Opened o;
        QVERIFY(open(o, kind));
        // Looked up by name at run time, so a renamed child fails at the next check instead of
        // crashing.
        QWidget* widget =
            target.isEmpty() ? o.window.data() : o.window->findChild<QWidget*>(target);
        QVERIFY(widget);
        // Labels take no focus, yet the key is still sent straight to them. A label ignores it,
        // and Qt passes it on to the parent, which is how Enter reaches the window.
        if (widget->focusPolicy() != Qt::NoFocus)
            widget->setFocus();
        QTest::keyClick(widget, Qt::Key(key));
        flushDeletes();
        // One flag answers both questions: the window is gone exactly when the main window is
        // enabled again.
        QCOMPARE(o.window.isNull(), closes);
        QCOMPARE(o.main.isEnabled(), closes);
        // Enter must not have put a line break into the text either. The editor gives back plain
        // line feeds, so the CR LF pairs are converted before comparing.
        if (!closes && kind == Kind::Help)
            QCOMPARE(
                text1(o.window)->toPlainText(),
                QString(Form6::helpText()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }

    // The menu keys of the disabled main window open no second window.
    void menuKeysWhileOpen_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("key");
        QTest::newRow("about, F2") << Kind::About << int(Qt::Key_F2);
        QTest::newRow("help, F1") << Kind::Help << int(Qt::Key_F1);
    }
    void menuKeysWhileOpen() {
        QFETCH(Kind, kind);
        QFETCH(int, key);
        Opened o;
        QVERIFY(open(o, kind));
        // The key goes once to the disabled main window and once to the open window, from where a
        // shortcut of the parent window might still be reached.
        QTest::keyClick(&o.main, Qt::Key(key));
        QTest::keyClick(o.window, Qt::Key(key));
        // Counts both kinds together, so a second window of either kind would make it 2.
        QCOMPARE(openWindows<Form5>().size() + openWindows<Form6>().size(), 1);
    }

    // A second opening starts from the designed contents, centred, with the main window
    // disabled again.
    void reopening_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("about") << Kind::About;
        QTest::newRow("help") << Kind::Help;
    }
    // Disturbs the first window, closes it and opens another from the same main window; nothing of
    // the disturbance may carry over.
    void reopening() {
        QFETCH(Kind, kind);
        Opened o;
        QVERIFY(open(o, kind));
        if (kind == Kind::Help) {
            QPlainTextEdit* text = text1(o.window);
            // Without a scroll range the bar would stand at 0 anyway, and the later check for 0
            // would prove nothing.
            QVERIFY2(text->verticalScrollBar()->maximum() > 0, "the text should need scrolling");
            text->moveCursor(QTextCursor::End);
            text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        } else {
            // Moves the window off its centred place, so that the second opening has to centre it
            // anew.
            o.window->move(0, 0);
        }
        QVERIFY(o.window->close());
        // The first window has to be gone before open() runs again, because open() accepts exactly
        // one.
        flushDeletes();
        QVERIFY(o.main.isEnabled());

        QVERIFY(open(o, kind));
        QVERIFY(!o.main.isEnabled());
        QVERIFY(centred(o.window));
        if (kind == Kind::Help) {
            QPlainTextEdit* text = text1(o.window);
            QCOMPARE(text->verticalScrollBar()->value(), 0);
            QCOMPARE(text->textCursor().position(), 0);
            QCOMPARE(o.window->focusWidget()->objectName(), QStringLiteral("Picture1"));
        } else {
            QCOMPARE(o.window->focusWidget()->objectName(), QStringLiteral("Command1"));
        }
    }

    // The About window's labels: text, place, font, colour, alignment and background.
    void aboutLabels_data() {
        // Each row describes one label. Two values have a special sense: 0 points means that the
        // label uses the window's font, and an empty text means that only a key word is looked
        // for.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place");   // twips
        QTest::addColumn<qreal>("points");  // 0: the window's font
        QTest::addColumn<bool>("underline");
        QTest::addColumn<quint32>("color");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<bool>("opaque");
        // Colours are kept as the design's own numbers and compared through Design::textColor(),
        // not as the colours they turn into on screen.
        const quint32 plain = 0x80000012;
        const int left = Qt::AlignLeft, right = Qt::AlignRight;
        QTest::newRow("Label1") << "Label1"
                                << "Lirovane" << QRect(120, 120, 3975, 615) << 24.0 << true
                                << quint32(0x8000000D) << left << false << false;
        QTest::newRow("Label2")
            << "Label2"
            << "С помощью данной программы пользователю удобно создавать караоке коллекцию. Что "
               "делать в программе Вы можете узнать в разделе 'Что делать-то' в меню 'Справка'."
            << QRect(1560, 720, 4455, 855) << 0.0 << false << plain << left << true << false;
        QTest::newRow("Label7") << "Label7"
                                << "" << QRect(1560, 1680, 3975, 855) << 0.0 << false << plain
                                << left << true << false;
        QTest::newRow("Label3") << "Label3"
                                << "Автор программы:" << QRect(0, 2640, 1815, 255) << 0.0 << false
                                << plain << right << false << false;
        // The name and address come from the build's constants, so the test follows them. Both
        // boxes reach the window's right edge: 3120 + 3135 = 6255 twips, the client width.
        QTest::newRow("Label5") << "Label5" << QString::fromUtf8(BuildInfo::authorName)
                                << QRect(3120, 2640, 3135, 255) << 0.0 << false << plain << left
                                << false << true;
        QTest::newRow("Label4") << "Label4"
                                << "E-mail:" << QRect(0, 2880, 1815, 255) << 0.0 << false << plain
                                << right << false << false;
        QTest::newRow("Label6") << "Label6" << QString::fromUtf8(BuildInfo::authorEmail)
                                << QRect(3120, 2880, 3135, 255) << 0.0 << false << plain << left
                                << false << true;
    }
    void aboutLabels() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        QFETCH(qreal, points);
        QFETCH(bool, underline);
        QFETCH(quint32, color);
        QFETCH(int, alignment);
        QFETCH(bool, wraps);
        QFETCH(bool, opaque);
        // No parent and never shown: texts, fonts and places are set by the constructor, so no
        // active window is needed.
        Form5 window(nullptr);
        auto* label = window.findChild<QLabel*>(name);
        QVERIFY(label);
        if (text.isEmpty())  // the free-use notice: wording of our own, but it must be there
            QVERIFY(label->text().contains(QStringLiteral("бесплатно")));
        else
            QCOMPARE(label->text(), text);
        QCOMPARE(label->geometry(), twipsRect(place.x(), place.y(), place.width(), place.height()));
        // Labels with a size of their own must also name the family and a normal weight; the
        // others must match the window's font in full.
        if (points > 0) {
            QCOMPARE(label->font().family(), QStringLiteral("MS Sans Serif"));
            QCOMPARE(label->font().pointSizeF(), points);
            QCOMPARE(label->font().weight(), QFont::Normal);
        } else {
            QCOMPARE(label->font(), window.font());
        }
        QCOMPARE(label->font().underline(), underline);
        QCOMPARE(Design::textColor(label), color);
        // The mask leaves the horizontal part alone, since the vertical part is checked on the
        // next line.
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
        QVERIFY(label->alignment() & Qt::AlignTop);
        QCOMPARE(label->wordWrap(), wraps);
        QCOMPARE(label->autoFillBackground(), opaque);
        // An opaque label paints the same grey as the About window behind it, so its box does not
        // stand out.
        if (opaque)
            QCOMPARE(label->palette().color(QPalette::Window), Design::color(0x00E0E0E0));
        // Plain text only: the address is no link and changes no pointer.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        // This attribute is set once a widget is given a cursor of its own.
        QVERIFY(!label->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);

        // Every text inside its box.
        const QFontMetrics metrics(label->font());
        // Measures the text laid out in the label's own size, with wrapping where the label wraps.
        // The result grows beyond that size when the text does not fit, which is what the next
        // check catches.
        const QRect needed =
            metrics.boundingRect(QRect(QPoint(), label->size()),
                                 (wraps ? Qt::TextWordWrap : 0) | alignment, label->text());
        QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                 qPrintable(QStringLiteral("%1 needs %2x%3")
                                .arg(name)
                                .arg(needed.width())
                                .arg(needed.height())));
    }

    // The two etched rules: a wide dark line with a narrow light one over it, across the window.
    void aboutRules_data() {
        // Each row names the lower line, the upper line and the height in twips that both share.
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("over");
        QTest::addColumn<int>("y");
        QTest::newRow("Line1/Line2") << "Line1"
                                     << "Line2" << 2520;
        QTest::newRow("Line3/Line4") << "Line3"
                                     << "Line4" << 3240;
    }
    void aboutRules() {
        QFETCH(QString, under);
        QFETCH(QString, over);
        QFETCH(int, y);
        Form5 window(nullptr);
        auto* dark = window.findChild<DesignLine*>(under);
        auto* light = window.findChild<DesignLine*>(over);
        QVERIFY(dark && light);
        // The upper line is narrower by one pixel, so a dark edge stays visible beside the light
        // one; together they look etched.
        QCOMPARE(dark->lineWidth(), 2);
        QCOMPARE(dark->colorValue(), quint32(0x8000000C));
        QCOMPARE(light->lineWidth(), 1);
        QCOMPARE(light->colorValue(), quint32(0x80000009));
        for (DesignLine* line : {dark, light}) {
            QCOMPARE(line->x(), Design::twips(120));
            QCOMPARE(line->y(), Design::twips(y));
            QCOMPARE(line->x() + line->width() - 1, Design::twips(6120));
        }
        // Siblings are painted in the order of the children list, so the light line has to come
        // later to lie on top.
        const QObjectList& stack = window.children();
        QVERIFY(stack.indexOf(light) > stack.indexOf(dark));
    }

    // "ОК": Cyrillic letters, its place, the default button and the only control with focus.
    void aboutButton() {
        Opened o;
        QVERIFY(open(o, Kind::About));
        auto* ok = o.window->findChild<QPushButton*>(QStringLiteral("Command1"));
        QVERIFY(ok);
        // Given as bytes because Latin letters would look the same on screen and yet be a
        // different text.
        QCOMPARE(ok->text(), QString::fromUtf8("\xD0\x9E\xD0\x9A"));  // U+041E U+041A
        QCOMPARE(ok->geometry(), twipsRect(4800, 3360, 1215, 375));
        QVERIFY(ok->isDefault());
        QCOMPARE(o.window->focusWidget(), ok);
        // Stricter than focusWidget(): hasFocus() is true only while the window is active, which
        // open() has waited for.
        QVERIFY(ok->hasFocus());
        for (QWidget* widget : o.window->findChildren<QWidget*>())
            if (widget != ok)
                QVERIFY2(widget->focusPolicy() == Qt::NoFocus, qPrintable(widget->objectName()));
        // With nothing else to move to, Tab has to leave the focus where it is.
        QTest::keyClick(ok, Qt::Key_Tab);
        QCOMPARE(o.window->focusWidget(), ok);
    }

    // The help text as kept: four paragraphs, CR LF CR LF between them, one CR LF at the end.
    void helpText() {
        const QString text = Form6::helpText();
        // Counts every character, line breaks included: 14 of the 627 are the CRs and LFs of the
        // seven breaks.
        QCOMPARE(text.size(), 627);
        QVERIFY(text.endsWith(QLatin1String(".\r\n")));
        QVERIFY(!text.endsWith(QLatin1String("\r\n\r\n")));
        // Three gaps of two breaks each and one at the end make 3 x 2 + 1 = 7. With the same count
        // for pairs, for CR and for LF, no CR or LF can stand alone.
        QCOMPARE(text.count(QLatin1String("\r\n")), 7);
        QCOMPARE(text.count(u'\r'), 7);
        QCOMPARE(text.count(u'\n'), 7);
        // The final CR LF is cut off first; otherwise it would stay on the last paragraph and
        // spoil the comparison.
        const QStringList paragraphs = text.chopped(2).split(QLatin1String("\r\n\r\n"));
        QCOMPARE(paragraphs, designedParagraphs);
        QVERIFY(!paragraphs.at(2).endsWith(u'.'));
        // The settings are in a file, so the word for a registry must not turn up in any letter
        // case.
        for (const QString& paragraph : paragraphs)
            QVERIFY2(!paragraph.contains(QStringLiteral("реестр"), Qt::CaseInsensitive),
                     qPrintable(paragraph));
    }

    // The help window's look: the dark margin, the sunken panel, the heading and the text box.
    void helpLook() {
        // The window is opened for real here, as the panel's inner area and the position of the
        // text box are read from the finished layout.
        Opened o;
        QVERIFY(open(o, Kind::Help));
        auto* panel = o.window->findChild<QFrame*>(QStringLiteral("Picture1"));
        auto* heading = o.window->findChild<QLabel*>(QStringLiteral("Label1"));
        QPlainTextEdit* text = text1(o.window);
        QVERIFY(panel && heading && text);

        QCOMPARE(panel->geometry(), twipsRect(120, 120, 6495, 3135));
        QCOMPARE(panel->frameShape(), QFrame::WinPanel);
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        QVERIFY(panel->autoFillBackground());
        QCOMPARE(panel->palette().color(QPalette::Window), Design::color(0x8000000F));

        // Places inside the panel count from within its border.
        const QPoint inside = panel->contentsRect().topLeft();
        QCOMPARE(heading->parentWidget(), panel);
        // A child's geometry counts from the panel's outer corner while the design counts from
        // inside its border, so the expected place is shifted by the border's width.
        QCOMPARE(heading->geometry(), twipsRect(120, 120, 5295, 735).translated(inside));
        QCOMPARE(heading->text(), QStringLiteral("Lirovane v1.0"));
        QCOMPARE(heading->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(heading->font().pointSizeF(), 18.0);
        QCOMPARE(heading->font().weight(), QFont::Normal);
        QVERIFY(!heading->font().underline());
        QCOMPARE(Design::textColor(heading), quint32(0x8000000D));
        QVERIFY(!heading->autoFillBackground());
        QVERIFY(heading->alignment() & Qt::AlignTop);
        // Measures the letters and not the label's box, because the box is allowed to be larger
        // than what is written in it.
        const QRect letters = QFontMetrics(heading->font()).boundingRect(heading->text());
        QVERIFY(letters.width() <= heading->width());
        // The heading's letters stand above the text box, which lies over its lower edge.
        QVERIFY(heading->y() + QFontMetrics(heading->font()).height() <= text->y());

        QCOMPARE(text->parentWidget(), panel);
        QCOMPARE(text->geometry(), twipsRect(360, 600, 6015, 2415).translated(inside));
        // The heading's box runs from 120 to 855 twips and the text box starts at 600, so they
        // overlap by 255. The text box must come later among the children to be painted over the
        // heading.
        QVERIFY(panel->children().indexOf(text) > panel->children().indexOf(heading));
        QCOMPARE(text->frameShape(), QFrame::NoFrame);
        // A text editor paints its background on its viewport, in the Base colour, so that is
        // where the grey is looked for.
        QCOMPARE(text->viewport()->palette().color(QPalette::Base), Design::color(0x00C0C0C0));
        QCOMPARE(text->font(), o.window->font());
        QCOMPARE(text->toPlainText(),
                 Form6::helpText().replace(QLatin1String("\r\n"), QLatin1String("\n")));
    }

    // Words wrap at the box's width; the vertical bar is always there, a horizontal one never.
    void helpScrollBars() {
        Opened o;
        QVERIFY(open(o, Kind::Help));
        QPlainTextEdit* text = text1(o.window);
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Wrapping follows the box's width and breaks between words only, so a word longer than a
        // line would stick out; the horizontal range checked below shows that none does.
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(text->wordWrapMode(), QTextOption::WordWrap);
        QVERIFY(text->verticalScrollBar()->isVisible());
        QVERIFY(!text->horizontalScrollBar()->isVisible());
        // A hidden bar could still have a range. A maximum of 0 shows that no line is wider than
        // the box.
        QCOMPARE(text->horizontalScrollBar()->maximum(), 0);
        QScrollBar* bar = text->verticalScrollBar();
        // The bar's last pixel column must be the text box's last one, so no frame or margin lies
        // to the right of it.
        QCOMPARE(bar->mapTo(text, QPoint(bar->width() - 1, 0)).x(), text->width() - 1);
        // Even a text that fits keeps its bar.
        text->setPlainText(QStringLiteral("x"));
        QVERIFY(text->verticalScrollBar()->isVisible());
    }

    // Locked: what the user types, pastes or deletes changes nothing.
    void helpReadOnly_data() {
        // A row gives either text to type or one key sequence and leaves the other empty;
        // selectAll says whether the whole text is selected first.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("selectAll");
        QTest::newRow("typing") << "Привет abc" << QKeySequence() << false;
        QTest::newRow("typing over a selection") << "x" << QKeySequence() << true;
        QTest::newRow("Enter") << "" << QKeySequence(Qt::Key_Return) << false;
        QTest::newRow("Tab") << "" << QKeySequence(Qt::Key_Tab) << false;
        QTest::newRow("paste Ctrl+V") << "" << QKeySequence(QKeySequence::Paste) << false;
        QTest::newRow("paste Shift+Insert")
            << "" << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << false;
        // Pasting, deleting and cutting are also tried on a selection, where a single key would
        // wipe out the whole text if the lock failed.
        QTest::newRow("paste over a selection") << "" << QKeySequence(QKeySequence::Paste) << true;
        QTest::newRow("Delete") << "" << QKeySequence(Qt::Key_Delete) << false;
        QTest::newRow("Delete a selection") << "" << QKeySequence(Qt::Key_Delete) << true;
        QTest::newRow("Backspace a selection") << "" << QKeySequence(Qt::Key_Backspace) << true;
        QTest::newRow("Ctrl+Delete") << "" << QKeySequence(Qt::CTRL | Qt::Key_Delete) << false;
        QTest::newRow("cut Ctrl+X") << "" << QKeySequence(QKeySequence::Cut) << true;
        QTest::newRow("cut Shift+Delete") << "" << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << true;
    }
    void helpReadOnly() {
        QFETCH(QString, typed);
        QFETCH(QKeySequence, keys);
        QFETCH(bool, selectAll);
        Opened o;
        QVERIFY(open(o, Kind::Help));
        QPlainTextEdit* text = text1(o.window);
        const QString before = text->toPlainText();
        // Puts a known text on the clipboard, as pasting from an empty one would change nothing
        // even in an editable box.
        QApplication::clipboard()->setText(QStringLiteral("вставка"));
        text->setFocus();
        // Without a selection the Down key is sent first, so the row does not start from an
        // untouched text box.
        if (selectAll)
            QTest::keySequence(text, QKeySequence::SelectAll);
        else
            QTest::keyClick(text, Qt::Key_Down);
        if (!typed.isEmpty())
            typeText(text, typed);
        if (!keys.isEmpty())
            QTest::keySequence(text, keys);
        QCOMPARE(text->toPlainText(), before);
        // Catches an edit that ended in the same text, which the comparison above would miss.
        QVERIFY(!text->document()->isModified());
        QVERIFY(text->isReadOnly());
    }

    // The text can be selected by keyboard and mouse and copied.
    void helpSelectAndCopy() {
        Opened o;
        QVERIFY(open(o, Kind::Help));
        QPlainTextEdit* text = text1(o.window);
        text->setFocus();
        // The cursor starts at position 0, so two steps to the right with Shift select the first
        // two letters of the help text.
        QTest::keyClick(text, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(text, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("Вы"));
        QTest::keySequence(text, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Вы"));

        QTest::keySequence(text, QKeySequence::SelectAll);
        QTest::keySequence(text, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), text->toPlainText());

        // A new cursor on the document stands at its start, so this is the place of the first
        // letter, whatever is selected at the moment.
        const QRect first = text->cursorRect(QTextCursor(text->document()));
        // The plain click drops the selection left by Select All; without it the last check would
        // pass even if dragging selected nothing.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mousePress(text->viewport(), Qt::LeftButton, {}, first.center());
        // Drags 60 pixels to the right along the first line, far enough to pass over several
        // letters.
        QTest::mouseMove(text->viewport(), first.center() + QPoint(60, 0));
        QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, first.center() + QPoint(60, 0));
        QVERIFY(text->textCursor().hasSelection());
    }

    // The panel and the text box take the focus, in that order, and Tab moves between them.
    void helpFocusOrder() {
        Opened o;
        QVERIFY(open(o, Kind::Help));
        QWidget* panel = o.window->findChild<QWidget*>(QStringLiteral("Picture1"));
        QPlainTextEdit* text = text1(o.window);
        // The panel has the focus at first, not the text box, so the window opens with no cursor
        // in the text.
        QCOMPARE(o.window->focusWidget(), panel);
        QTest::keyClick(panel, Qt::Key_Tab);
        QCOMPARE(o.window->focusWidget(), text);
        QTest::keyClick(text, Qt::Key_Tab);
        QCOMPARE(o.window->focusWidget(), panel);
        // Going backwards from the panel wraps round to the text box, the last stop in the order.
        QTest::keyClick(panel, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(o.window->focusWidget(), text);
        // The text box's own parts, such as its viewport and scroll bars, are left out: their
        // focus settings belong to Qt, not to this window.
        for (QWidget* widget : o.window->findChildren<QWidget*>())
            if (widget != panel && widget != text && !text->isAncestorOf(widget))
                QVERIFY2(widget->focusPolicy() == Qt::NoFocus, qPrintable(widget->objectName()));
    }
};

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestInfoWindows)
#include "test_info_windows.moc"
