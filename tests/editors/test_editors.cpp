// The three editors over a real main window: their layout and focus order, what they load, every
// way of closing them with what reaches the main window, the shared file chooser driven while it
// runs, and the caption's road to the settings store.

#include "app/design_line.h"
#include "app/window_layer.h"
#include "editors/caption_editor.h"
#include "editors/entry_name_editor.h"
#include "editors/file_path_editor.h"
#include "settings/program_settings.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using WindowLayer::twipsRect;

namespace {

const QStringList designedFilters = {
    QStringLiteral("Midi файлы (*.mid*) "),
    QStringLiteral(" Wav файлы (*.wav*) "),
    QStringLiteral(" Все файлы (*.*) "),
};

// The menu item that opens each editor.
QString menuItemOf(const QString& form) {
    if (form == QLatin1String("Form3"))
        return QStringLiteral("mnuPutMidi");
    if (form == QLatin1String("Form4"))
        return QStringLiteral("mnuOptionsWindow");
    return QStringLiteral("mnuCaption");
}

QList<QDialog*> openEditors(const QString& form) {
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == form && widget->isVisible())
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                found.append(dialog);
    return found;
}

// Opens the editor the way the user does, through the main window's menu item.
QDialog* openEditor(Form2* window, const QString& form) {
    window->findChild<QAction*>(menuItemOf(form))->trigger();
    const QList<QDialog*> found = openEditors(form);
    return found.size() == 1 ? found.first() : nullptr;
}

// The texts an editor works on, as the main window holds them: ten paths, ten names or the
// caption.
QStringList mainTexts(Form2* window, const QString& form) {
    if (form == QLatin1String("Form7"))
        return {window->windowTitle()};
    QStringList texts;
    for (int n = 1; n <= Form2::entryCount; ++n)
        texts.append(form == QLatin1String("Form3") ? window->entryFile(n) : window->entryName(n));
    return texts;
}

void setMainTexts(Form2* window, const QString& form, const QStringList& texts) {
    if (form == QLatin1String("Form7")) {
        window->setWindowTitle(texts.value(0));
        return;
    }
    for (int n = 1; n <= Form2::entryCount; ++n) {
        if (form == QLatin1String("Form3"))
            window->setEntryFile(n, texts.value(n - 1));
        else
            window->setEntryName(n, texts.value(n - 1));
    }
}

QLineEdit* box(QWidget* editor, int n) {
    return editor->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(n),
                                         Qt::FindDirectChildrenOnly);
}

QStringList boxTexts(QWidget* editor, int count) {
    QStringList texts;
    for (int n = 1; n <= count; ++n) texts.append(box(editor, n)->text());
    return texts;
}

int boxCount(const QString& form) {
    return form == QLatin1String("Form7") ? 1 : 10;
}

// Types text key by key, as a keyboard would; QTest::keyClicks knows only Latin-1.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList tenTexts(const QString& pattern) {
    QStringList texts;
    for (int n = 1; n <= 10; ++n) texts.append(pattern.arg(n));
    return texts;
}

// Runs `answer` on the file chooser while the browse button's click waits in exec(). Whatever
// `answer` leaves open is cancelled, so a failed check cannot hang the test. Returns whether the
// chooser was seen on the screen.
bool browse(QWidget* editor, int row, const std::function<void(QFileDialog*)>& answer) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = editor->findChild<QFileDialog*>(QStringLiteral("CommonDialog1"));
        if (seen || !chooser || !chooser->isVisible())
            return;
        seen = true;
        poll.stop();
        answer(chooser);
        if (chooser->isVisible())
            chooser->reject();
    });
    poll.start();
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    failsafe.start(10000);
    auto* button = editor->findChild<QPushButton*>(QStringLiteral("Command%1").arg(row + 2));
    QTest::mouseClick(button, Qt::LeftButton);
    return seen;
}

// The names of the files the chooser lists in `folder`, once it has read the folder.
QStringList listedFiles(QFileDialog* chooser, const QString& folder, int expected) {
    auto* model = chooser->findChild<QFileSystemModel*>();
    if (!model)
        return {QStringLiteral("<no model>")};
    QStringList names;
    (void)QTest::qWaitFor(
        [&] {
            const QModelIndex parent = model->index(folder);
            names.clear();
            for (int i = 0; i < model->rowCount(parent); ++i)
                names.append(model->index(i, 0, parent).data().toString());
            return names.size() == expected;
        },
        3000);
    names.sort();
    return names;
}

void chooseFilter(QFileDialog* chooser, int index) {
    auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    types->setCurrentIndex(index);
    emit types->activated(index);  // what a choice in the list sends
}

}  // namespace

class TestEditors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void layout_data();
    void layout();
    void separatorLines_data();
    void separatorLines();
    void focusOrder_data();
    void focusOrder();
    void loadShowsMainWindowTexts_data();
    void loadShowsMainWindowTexts();
    void closing_data();
    void closing();
    void mainWindowTakesNoInputWhileOpen_data();
    void mainWindowTakesNoInputWhileOpen();

    void fileChooser();
    void savedPathsReachPlayback();
    void captionStoredOnlyWhenMainWindowCloses();
};

void TestEditors::initTestCase() {
    // The program's fonts, so that the text-fits checks measure what the user sees.
    WindowLayer::installFonts();
}

void TestEditors::cleanup() {
    // A failed check may leave an editor open; it must not meet the next test.
    QList<QPointer<SecondaryWindow>> left;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SecondaryWindow*>(widget))
            left.append(window);
    for (const QPointer<SecondaryWindow>& window : left) delete window.data();
}

void TestEditors::layout_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("twips");  // for the window itself: its client size
    QTest::addColumn<QString>("text");

    auto window = [](const char* form, int width, int height, const char* title) {
        QTest::addRow("%s", form) << QString::fromLatin1(form) << QString::fromLatin1(form)
                                  << QStringLiteral("window") << QRect(0, 0, width, height)
                                  << QString::fromUtf8(title);
    };
    auto control = [](const char* form, const QString& name, const char* kind, QRect rect,
                      const QString& text) {
        QTest::addRow("%s %s", form, qPrintable(name))
            << QString::fromLatin1(form) << name << QString::fromLatin1(kind) << rect << text;
    };

    window("Form3", 7680, 3795, "Пути к MIDI файлам");
    for (int k = 1; k <= 10; ++k) {
        const int top = 120 + 360 * (k - 1);
        control("Form3", QStringLiteral("Label%1").arg(k), "label", QRect(120, top, 255, 255),
                QString::number(k));
        control("Form3", QStringLiteral("Text%1").arg(k), "box", QRect(480, top, 4815, 285), {});
        control("Form3", QStringLiteral("Command%1").arg(k + 2), "button",
                QRect(5400, top, 495, 255), QStringLiteral("???"));
    }
    control("Form3", QStringLiteral("Command1"), "default", QRect(6120, 2760, 1455, 375),
            QStringLiteral("Сохранить >>"));
    control("Form3", QStringLiteral("Command2"), "button", QRect(6120, 3240, 1455, 375),
            QStringLiteral("Отмена"));

    window("Form4", 7830, 3750, "Настройки окна");
    const char* const ordinals[] = {"первой", "второй",  "третьей", "четвёртой", "пятой",
                                    "шестой", "седьмой", "восьмой", "девятой",   "десятой"};
    for (int i = 0; i < 10; ++i) {
        const int left = i < 5 ? 120 : 3960;
        const int row = i % 5;
        control("Form4", QStringLiteral("Label1_%1").arg(i), "label",
                QRect(left, 120 + 600 * row, 2535, 255),
                QStringLiteral("Название %1 записи:").arg(QString::fromUtf8(ordinals[i])));
        control("Form4", QStringLiteral("Text%1").arg(i + 1), "box",
                QRect(left, 360 + 600 * row, 3735, 285), {});
    }
    control("Form4", QStringLiteral("Command1"), "default", QRect(4560, 3240, 1575, 375),
            QStringLiteral("Сохранить >>"));
    control("Form4", QStringLiteral("Command2"), "button", QRect(6360, 3240, 1335, 375),
            QStringLiteral("Отмена"));

    window("Form7", 5820, 2565, "Изменение заголовка окна");
    control("Form7", QStringLiteral("Label1"), "label", QRect(480, 720, 4575, 255),
            QStringLiteral("Заголовок окна Lirovane:"));
    control("Form7", QStringLiteral("Text1"), "box", QRect(480, 960, 4815, 285), {});
    // The Cyrillic letters О and К.
    control("Form7", QStringLiteral("Command1"), "default", QRect(3840, 1920, 1455, 375),
            QStringLiteral("\u041E\u041A"));
}

void TestEditors::layout() {
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, kind);
    QFETCH(QRect, twips);
    QFETCH(QString, text);

    MainWindowFixture fixture;
    QPointer<QDialog> editor = openEditor(fixture.window.get(), form);
    QVERIFY(editor);

    if (kind == QLatin1String("window")) {
        const QSize client = twipsRect(0, 0, twips.width(), twips.height()).size();
        QCOMPARE(editor->size(), client);
        QCOMPARE(editor->minimumSize(), client);
        QCOMPARE(editor->maximumSize(), client);
        QCOMPARE(editor->windowTitle(), text);
        const Qt::WindowFlags flags = editor->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!editor->isSizeGripEnabled());
        QVERIFY(!editor->parentWidget());  // a child would be disabled with the main window
        // Centred on the screen, give or take the window frame.
        const QPoint offset =
            editor->geometry().center() - editor->screen()->availableGeometry().center();
        const QSize frame = editor->frameGeometry().size() - editor->size();
        QVERIFY(qAbs(offset.x()) <= frame.width() + 1 && qAbs(offset.y()) <= frame.height() + 1);
        const quint32 background = form == QLatin1String("Form3") ? 0x00C0C0C0 : 0x8000000F;
        QVERIFY(editor->autoFillBackground());
        QCOMPARE(editor->palette().color(editor->backgroundRole()), WindowLayer::color(background));
        editor->close();
        return;
    }

    QWidget* widget = editor->findChild<QWidget*>(control, Qt::FindDirectChildrenOnly);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(widget->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QVERIFY(widget->isVisible());

    int textWidth = 0;
    int room = widget->width();
    if (kind == QLatin1String("label")) {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        textWidth = label->fontMetrics().horizontalAdvance(text);
    } else if (kind == QLatin1String("box")) {
        QVERIFY(qobject_cast<QLineEdit*>(widget));
        QCOMPARE(widget->focusPolicy(), Qt::StrongFocus);
    } else {
        auto* button = qobject_cast<QPushButton*>(widget);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isDefault(), kind == QLatin1String("default"));
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        textWidth = button->fontMetrics().horizontalAdvance(text);
        room -= 4;  // the button's frame
    }
    QVERIFY2(textWidth <= room,
             qPrintable(QStringLiteral("%1 px of text in %2 px").arg(textWidth).arg(room)));
    editor->close();
}

void TestEditors::separatorLines_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QRect>("twips");  // from (x, y) to (x + width, y + height)
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("color");

    QTest::newRow("Form3 Line1") << "Form3"
                                 << "Line1" << QRect(6000, 120, 0, 3600) << 2
                                 << quint32(0x8000000C);
    QTest::newRow("Form3 Line2") << "Form3"
                                 << "Line2" << QRect(6000, 120, 0, 3600) << 1
                                 << quint32(0x8000000E);
    QTest::newRow("Form4 Line1") << "Form4"
                                 << "Line1" << QRect(120, 3120, 7560, 0) << 2
                                 << quint32(0x8000000C);
    QTest::newRow("Form4 Line2") << "Form4"
                                 << "Line2" << QRect(120, 3120, 7560, 0) << 1
                                 << quint32(0x80000009);
}

void TestEditors::separatorLines() {
    QFETCH(QString, form);
    QFETCH(QString, line);
    QFETCH(QRect, twips);
    QFETCH(int, width);
    QFETCH(quint32, color);

    MainWindowFixture fixture;
    QPointer<QDialog> editor = openEditor(fixture.window.get(), form);
    QVERIFY(editor);
    auto* rule = editor->findChild<DesignLine*>(line);
    QVERIFY(rule);
    QCOMPARE(rule->lineWidth(), width);
    QCOMPARE(rule->colorValue(), color);
    QCOMPARE(rule->pos(), twipsRect(twips.x(), twips.y(), 0, 0).topLeft());
    const int length = twipsRect(0, 0, twips.width() + twips.height(), 0).width();
    QVERIFY(qAbs(std::max(rule->width(), rule->height()) - length) <= 1);
    // The narrow light line lies over the wide dark one.
    auto* dark = editor->findChild<DesignLine*>(QStringLiteral("Line1"));
    auto* light = editor->findChild<DesignLine*>(QStringLiteral("Line2"));
    QVERIFY(editor->children().indexOf(light) > editor->children().indexOf(dark));
    editor->close();
}

void TestEditors::focusOrder_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("order");

    QStringList rows = tenTexts(QStringLiteral("Text%1"));
    QStringList form3 = rows;
    form3 << QStringLiteral("Command1") << QStringLiteral("Command2");
    for (int k = 1; k <= 10; ++k) form3 << QStringLiteral("Command%1").arg(k + 2);
    QTest::newRow("Form3") << "Form3" << form3;
    QTest::newRow("Form4") << "Form4"
                           << (rows << QStringLiteral("Command1") << QStringLiteral("Command2"));
    QTest::newRow("Form7") << "Form7"
                           << QStringList{QStringLiteral("Text1"), QStringLiteral("Command1")};
}

void TestEditors::focusOrder() {
    QFETCH(QString, form);
    QFETCH(QStringList, order);

    MainWindowFixture fixture;
    fixture.window->show();
    QPointer<QDialog> editor = openEditor(fixture.window.get(), form);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));
    // Tab walks the designed order and comes round to the start again.
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(walked, order + QStringList{order.first()});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), order.last());
    editor->close();
}

void TestEditors::loadShowsMainWindowTexts_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("texts");

    const QStringList mixed = {
        QStringLiteral("/home/user/Музыка/песня.mid"),
        QString(),
        QStringLiteral("  blanks at both ends.kar  "),
        QStringLiteral("C:\\Karaoke\\song.wav"),
        QStringLiteral("relative/path.midi"),
        QStringLiteral("\"quoted\";#=\\"),
        QString(),
        QStringLiteral("x"),
        QStringLiteral("/a very long path/") + QString(300, u'д'),
        QStringLiteral(" "),
    };
    QTest::newRow("Form3 mixed paths") << "Form3" << mixed;
    QTest::newRow("Form3 all empty") << "Form3" << QStringList(10, QString());
    QTest::newRow("Form4 mixed names") << "Form4" << mixed;
    QTest::newRow("Form4 all empty") << "Form4" << QStringList(10, QString());
    QTest::newRow("Form7 caption") << "Form7" << QStringList{QStringLiteral("Мой караоке ")};
    QTest::newRow("Form7 empty caption") << "Form7" << QStringList{QString()};
}

void TestEditors::loadShowsMainWindowTexts() {
    QFETCH(QString, form);
    QFETCH(QStringList, texts);

    MainWindowFixture fixture;
    Form2* window = fixture.window.get();
    // Something in every box first, so that an empty text must really be loaded.
    setMainTexts(window, form, tenTexts(QStringLiteral("before %1")));
    QPointer<QDialog> first = openEditor(window, form);
    QVERIFY(first);
    first->close();
    QTRY_VERIFY(!first);

    setMainTexts(window, form, texts);
    QPointer<QDialog> editor = openEditor(window, form);
    QVERIFY(editor);
    QVERIFY(!window->isEnabled());
    QCOMPARE(boxTexts(editor, boxCount(form)), mainTexts(window, form));
    QCOMPARE(boxTexts(editor, boxCount(form)), texts.mid(0, boxCount(form)));
    editor->close();
}

namespace {
enum class Way {
    SaveButton,
    CancelButton,
    EnterInBox,
    EnterOnSave,
    EnterOnCancel,
    EscInBox,
    CloseButton
};
}
Q_DECLARE_METATYPE(Way)

void TestEditors::closing_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saves");

    for (const char* form : {"Form3", "Form4"}) {
        auto row = [form](const char* how, Way way, bool saves) {
            QTest::addRow("%s %s", form, how) << QString::fromLatin1(form) << way << true << saves;
        };
        row("Сохранить >>", Way::SaveButton, true);
        row("Отмена", Way::CancelButton, false);
        row("Enter in a box", Way::EnterInBox, true);
        row("Enter on a focused Сохранить >>", Way::EnterOnSave, true);
        row("Enter on a focused Отмена", Way::EnterOnCancel, false);
        row("Esc", Way::EscInBox, false);
        row("close button", Way::CloseButton, false);
    }
    QTest::newRow("Form7 ОК") << "Form7" << Way::SaveButton << true << true;
    QTest::newRow("Form7 Enter in the box") << "Form7" << Way::EnterInBox << true << true;
    QTest::newRow("Form7 Enter on a focused ОК") << "Form7" << Way::EnterOnSave << true << true;
    QTest::newRow("Form7 Esc does nothing") << "Form7" << Way::EscInBox << false << false;
    QTest::newRow("Form7 close button") << "Form7" << Way::CloseButton << true << false;
}

void TestEditors::closing() {
    QFETCH(QString, form);
    QFETCH(Way, way);
    QFETCH(bool, closes);
    QFETCH(bool, saves);

    MainWindowFixture fixture;
    Form2* window = fixture.window.get();
    window->show();
    const int count = boxCount(form);
    const QStringList before = tenTexts(QStringLiteral("/music/old %1.mid")).mid(0, count);
    setMainTexts(window, form, before);
    const QByteArray storedBefore = fileContents(fixture.settingsPath());

    QPointer<QDialog> editor = openEditor(window, form);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QVERIFY(!window->isEnabled());

    // Edits of every kind: a box emptied, blanks at both ends, and a text typed by hand.
    QStringList edited = tenTexts(QStringLiteral(" new %1 ")).mid(0, count);
    edited[0] = QString();
    for (int n = 1; n <= count; ++n) box(editor, n)->setText(edited[n - 1]);
    if (count > 1) {
        box(editor, 2)->clear();
        typeText(box(editor, 2), QStringLiteral("набрано вручную "));
        edited[1] = QStringLiteral("набрано вручную ");
    }

    auto button = [&](const char* name) {
        return editor->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    QLineEdit* focusBox = box(editor, count);
    switch (way) {
        case Way::SaveButton:
            QTest::mouseClick(button("Command1"), Qt::LeftButton);
            break;
        case Way::CancelButton:
            QTest::mouseClick(button("Command2"), Qt::LeftButton);
            break;
        case Way::EnterInBox:
            focusBox->setFocus();
            QTest::keyClick(focusBox, Qt::Key_Return);
            break;
        case Way::EnterOnSave:
            button("Command1")->setFocus();
            QTest::keyClick(button("Command1"), Qt::Key_Return);
            break;
        case Way::EnterOnCancel:
            button("Command2")->setFocus();
            QTest::keyClick(button("Command2"), Qt::Key_Return);
            break;
        case Way::EscInBox:
            focusBox->setFocus();
            QTest::keyClick(focusBox, Qt::Key_Escape);
            break;
        case Way::CloseButton:
            editor->close();
            break;
    }

    if (closes) {
        QTRY_VERIFY(!editor);  // destroyed, so the next opening starts afresh
    } else {
        QTest::qWait(50);
        QVERIFY(editor && editor->isVisible());
        QVERIFY(!window->isEnabled());
        QCOMPARE(boxTexts(editor, count), edited);
        editor->close();
        QTRY_VERIFY(!editor);
    }
    QVERIFY(window->isEnabled());
    QCOMPARE(mainTexts(window, form), saves ? edited : before);
    QCOMPARE(fileContents(fixture.settingsPath()), storedBefore);

    // The next opening shows what the main window now holds.
    editor = openEditor(window, form);
    QVERIFY(editor);
    QCOMPARE(boxTexts(editor, count), saves ? edited : before);
    editor->close();
    QTRY_VERIFY(window->isEnabled());
}

void TestEditors::mainWindowTakesNoInputWhileOpen_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("Form3") << "Form3";
    QTest::newRow("Form4") << "Form4";
    QTest::newRow("Form7") << "Form7";
}

void TestEditors::mainWindowTakesNoInputWhileOpen() {
    QFETCH(QString, form);

    MainWindowFixture fixture;
    Form2* window = fixture.window.get();
    window->show();
    QPointer<QDialog> editor = openEditor(window, form);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QVERIFY(!window->isEnabled());

    // Row 1 has no file: a working play button would say so.
    QTest::mouseClick(window->playButton(1), Qt::LeftButton);
    QVERIFY(fixture.boxes.shown.isEmpty());
    // Neither the shortcuts nor the close box reach it.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(openEditors(QStringLiteral("Form3")).size(), form == QLatin1String("Form3") ? 1 : 0);
    QCOMPARE(openEditors(QStringLiteral("Form4")).size(), form == QLatin1String("Form4") ? 1 : 0);
    window->close();
    QVERIFY(window->isVisible());
    QCOMPARE(fixture.ends.count, 0);

    editor->close();
    QTRY_VERIFY(!editor);
    QVERIFY(window->isEnabled());
}

void TestEditors::fileChooser() {
    MainWindowFixture fixture;
    Form2* window = fixture.window.get();
    window->show();
    QTemporaryDir music;
    const QString folder = QDir(music.path()).canonicalPath();
    for (const char* name : {"song.mid", "long.midi", "voice.wav", "notes.txt", "show.kar"}) {
        QFile file(folder + u'/' + QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString song = folder + QStringLiteral("/song.mid");
    const QString voice = folder + QStringLiteral("/voice.wav");
    const QStringList before = tenTexts(QStringLiteral("/old/%1.mid"));
    setMainTexts(window, QStringLiteral("Form3"), before);

    QPointer<QDialog> editor = openEditor(window, QStringLiteral("Form3"));
    QVERIFY(editor);
    box(editor, 2)->setText(QStringLiteral("typed for row 2"));

    // Row 2: the chooser as designed, then a confirmed choice.
    QVERIFY(browse(editor, 2, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->parent(), editor.data());
        QVERIFY(chooser->isModal());
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Добавление MIDI файла в Lirovane"));
        QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptOpen);
        auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown.append(types->itemText(i));
        QCOMPARE(shown, designedFilters);
        QCOMPARE(chooser->selectedNameFilter(), designedFilters.first());
        // The file name starts empty.
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QString());
        // Each filter lets through what its pattern matches.
        chooser->setDirectory(folder);
        QCOMPARE(listedFiles(chooser, folder, 2), (QStringList{"long.midi", "song.mid"}));
        chooseFilter(chooser, 1);
        QCOMPARE(listedFiles(chooser, folder, 1), QStringList{"voice.wav"});
        chooseFilter(chooser, 2);
        QCOMPARE(listedFiles(chooser, folder, 5).size(), 5);
        chooseFilter(chooser, 0);
        QCOMPARE(listedFiles(chooser, folder, 2), (QStringList{"long.midi", "song.mid"}));

        typeText(name, QStringLiteral("song.mid"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, 2)->text(), song);
    QCOMPARE(boxTexts(editor, 10).mid(2), before.mid(2));
    QCOMPARE(box(editor, 1)->text(), before[0]);

    // Row 5: the same chooser opens on row 2's file; a cancel leaves the box as it was.
    QVERIFY(browse(editor, 5, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->selectedFiles(), QStringList{song});
        QCOMPARE(chooser->selectedNameFilter(), designedFilters.first());
        chooseFilter(chooser, 1);
        QTest::keyClick(chooser, Qt::Key_Escape);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, 5)->text(), before[4]);
    QCOMPARE(box(editor, 2)->text(), song);

    // Row 3: the cancel changed nothing in the chooser either; then a WAV file is chosen.
    QVERIFY(browse(editor, 3, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->selectedFiles(), QStringList{song});
        QCOMPARE(chooser->selectedNameFilter(), designedFilters.first());
        chooseFilter(chooser, 1);
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->clear();
        typeText(name, voice);
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, 3)->text(), voice);

    // Closing without saving keeps the main window's paths.
    editor->close();
    QTRY_VERIFY(!editor);
    QCOMPARE(mainTexts(window, QStringLiteral("Form3")), before);

    // A new opening has a new chooser, whose file name is empty again.
    editor = openEditor(window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(browse(editor, 1, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
        chooser->reject();
    }));
    QCOMPARE(box(editor, 1)->text(), before[0]);
    editor->close();
    QTRY_VERIFY(window->isEnabled());
}

void TestEditors::savedPathsReachPlayback() {
    MainWindowFixture fixture;
    Form2* window = fixture.window.get();
    window->show();
    QTemporaryDir music;
    const QString wav = TestAudio::writeWav(music.path(), QStringLiteral("тон.wav"), 44100, 0.5);
    window->setEntryFile(4, wav);

    QPointer<QDialog> editor = openEditor(window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    // Typed by hand into row 3, and row 4 emptied.
    box(editor, 3)->setFocus();
    typeText(box(editor, 3), wav);
    box(editor, 4)->clear();
    QTest::keyClick(box(editor, 3), Qt::Key_Return);
    QTRY_VERIFY(!editor);

    QCOMPARE(window->fileLabel(3)->text(), wav);
    QCOMPARE(window->fileLabel(4)->text(), QString());
    QTest::mouseClick(window->playButton(3), Qt::LeftButton);
    QVERIFY(TestAudio::waitStarted(fixture.player));
    QCOMPARE(fixture.player.fileName(), wav);
    QVERIFY(fixture.boxes.shown.isEmpty());

    QTest::mouseClick(window->playButton(4), Qt::LeftButton);
    QCOMPARE(fixture.boxes.shown.size(), 1);
    QCOMPARE(fixture.boxes.shown.first().text, QStringLiteral("Не выбран файл"));
}

void TestEditors::captionStoredOnlyWhenMainWindowCloses() {
    MainWindowFixture fixture(false);
    const QString section = QString::fromLatin1(ProgramSettings::section);
    QVERIFY(
        fixture.store.write(section, {{ProgramSettings::captionKey(), QStringLiteral("Старый")}}));
    QVERIFY(fixture.window->load(nullptr, fixture.instance));
    Form2* window = fixture.window.get();
    window->show();
    QCOMPARE(window->windowTitle(), QStringLiteral("Старый"));

    QPointer<QDialog> editor = openEditor(window, QStringLiteral("Form7"));
    QVERIFY(editor);
    box(editor, 1)->setText(QStringLiteral("Новый"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(!editor);
    QCOMPARE(window->windowTitle(), QStringLiteral("Новый"));
    QCOMPARE(fixture.stored(QStringLiteral("windowcaption")), QStringLiteral("Старый"));

    window->setEntryName(1, QStringLiteral("Первая"));
    window->findChild<QAction*>(QStringLiteral("mnuSaveIsmeneniya"))->trigger();
    QCOMPARE(fixture.stored(QStringLiteral("name1")), QStringLiteral("Первая"));
    QCOMPARE(fixture.stored(QStringLiteral("windowcaption")), QStringLiteral("Старый"));

    window->findChild<QAction*>(QStringLiteral("mnuExit"))->trigger();
    QCOMPARE(fixture.ends.count, 1);
    QCOMPARE(fixture.stored(QStringLiteral("windowcaption")), QStringLiteral("Старый"));

    // The next start shows the caption stored before.
    fixture.window.reset();
    Form2 next(fixture.store, fixture.player);
    QVERIFY(next.load(nullptr, fixture.instance));
    QCOMPARE(next.windowTitle(), QStringLiteral("Старый"));
    QCOMPARE(next.entryName(1), QStringLiteral("Первая"));
}

QTEST_MAIN(TestEditors)
#include "test_editors.moc"
