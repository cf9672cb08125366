// The three editors over the entry table they are handed and a stand-in for the main window:
// their layout and focus order, what they load, every way of closing them with what reaches the
// entry table, and the shared file chooser driven while it runs: where it opens, what its file
// types let through, that it speaks Russian on a system that does not, and that it keeps its
// history without a file of its own. The program's Qt translations and locale are installed as
// the program installs them, under a system locale that is not Russian.

#include "editors/caption_editor.h"
#include "editors/entry_name_editor.h"
#include "editors/file_path_editor.h"
#include "entries/entry_table.h"
#include "support/editor_helpers.h"
#include "support/message_box_recorder.h"
#include "support/window_helpers.h"
#include "ui/design_line.h"
#include "ui/design_units.h"
#include "ui/qt_translations.h"
#include "ui/secondary_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

using Design::twipsRect;
using namespace EditorHelpers;
using WindowHelpers::typeText;

namespace {

// The designed types first and as designed, then the karaoke songs.
const QStringList chooserTypes = {
    QStringLiteral("Midi файлы (*.mid*) "),
    QStringLiteral(" Wav файлы (*.wav*) "),
    QStringLiteral(" Все файлы (*.*) "),
    QStringLiteral("Караоке (*.kar *.cdg *.zip)"),
};

// The main window as the editors meet it, without the program around it: a plain window over
// the entry table whose menu opens the editors, shortcuts included. How the real main window
// and the program treat an open editor is tested with the program.
class MainWindowStandIn : public QMainWindow {
public:
    explicit MainWindowStandIn(EntryTable& entries) : entries_(entries) {
        setObjectName(QStringLiteral("Form2"));
        QMenu* menu = menuBar()->addMenu(QStringLiteral("Параметры"));
        auto addItem = [this, menu](const char* name, const QKeySequence& shortcut,
                                    std::function<void()> run) {
            QAction* action = menu->addAction(QString::fromLatin1(name));
            action->setObjectName(QString::fromLatin1(name));
            action->setShortcut(shortcut);
            connect(action, &QAction::triggered, this, std::move(run));
        };
        addItem("mnuPutMidi", QKeySequence(Qt::CTRL | Qt::Key_O),
                [this] { (new Form3(entries_, this))->showWindow(); });
        addItem("mnuOptionsWindow", QKeySequence(Qt::CTRL | Qt::Key_W),
                [this] { (new Form4(entries_, this))->showWindow(); });
        addItem("mnuCaption", QKeySequence(),
                [this] { (new Form7(entries_, this))->showWindow(); });
        setCentralWidget(new QWidget(this));
    }

private:
    EntryTable& entries_;
};

// What an editor works in: the entry table, the stand-in main window and a settings file that
// nothing but the program writes, with the message boxes recorded.
struct Stage {
    QString settingsPath() const { return dir.filePath(QStringLiteral("Lirovane.ini")); }

    QTemporaryDir dir;
    MessageBoxRecorder boxes;
    EntryTable entries;
    MainWindowStandIn window{entries};
};

// The texts an editor works on, as the entry table holds them: ten paths, ten names or the
// caption.
QStringList tableTexts(const EntryTable& entries, const QString& form) {
    if (form == QLatin1String("Form7"))
        return {entries.caption()};
    QStringList texts;
    for (int n = 1; n <= EntryTable::count; ++n)
        texts.append(form == QLatin1String("Form3") ? entries.file(n) : entries.name(n));
    return texts;
}

void setTableTexts(EntryTable& entries, const QString& form, const QStringList& texts) {
    if (form == QLatin1String("Form7")) {
        entries.setCaption(texts.value(0));
        return;
    }
    for (int n = 1; n <= EntryTable::count; ++n) {
        if (form == QLatin1String("Form3"))
            entries.setFile(n, texts.value(n - 1));
        else
            entries.setName(n, texts.value(n - 1));
    }
}

QStringList boxTexts(QWidget* editor, int count) {
    QStringList texts;
    for (int n = 1; n <= count; ++n) texts.append(box(editor, n)->text());
    return texts;
}

int boxCount(const QString& form) {
    return form == QLatin1String("Form7") ? 1 : 10;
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

QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

bool makeFile(const QString& path, qint64 size = 0, const QDateTime& modified = QDateTime()) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
        return false;
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The texts of the row that the chooser's detail view shows for the file name, column by column.
QStringList shownRow(QTreeView* view, const QString& name) {
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        if (model->index(row, 0, root).data().toString() != name)
            continue;
        QStringList texts;
        for (int column = 0; column < model->columnCount(root); ++column)
            texts.append(model->index(row, column, root).data().toString());
        return texts;
    }
    return {QStringLiteral("<not shown>")};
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

    // First of the chooser's tests: the folder chosen from last is kept for the whole run.
    void chooserStartFolder();
    void chooserFilters_data();
    void chooserFilters();
    void chooserSpeaksRussian();
    void chooserKeepsHistoryInMemory();
    void fileChooser();
    void chooserMadeAtTheFirstBrowse();
    void chosenPathTakesTheFocus_data();
    void chosenPathTakesTheFocus();
    void namesReadWell_data();
    void namesReadWell();
    void chooserListsSayWhatTheyChoose();
};

void TestEditors::initTestCase() {
    // The program's fonts, so that the text-fits checks measure what the user sees, and its
    // translations and locale, as the program installs them before its first window.
    Design::installFonts();
    installQtTranslations(*QCoreApplication::instance());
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

    Stage stage;
    QPointer<QDialog> editor = openEditor(&stage.window, form);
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
        QCOMPARE(editor->palette().color(editor->backgroundRole()), Design::color(background));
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

    Stage stage;
    QPointer<QDialog> editor = openEditor(&stage.window, form);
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

    Stage stage;
    stage.window.show();
    QPointer<QDialog> editor = openEditor(&stage.window, form);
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

    Stage stage;
    MainWindowStandIn* window = &stage.window;
    // Something in every box first, so that an empty text must really be loaded.
    setTableTexts(stage.entries, form, tenTexts(QStringLiteral("before %1")));
    QPointer<QDialog> first = openEditor(window, form);
    QVERIFY(first);
    first->close();
    QTRY_VERIFY(!first);

    setTableTexts(stage.entries, form, texts);
    QPointer<QDialog> editor = openEditor(window, form);
    QVERIFY(editor);
    QVERIFY(!window->isEnabled());
    QCOMPARE(boxTexts(editor, boxCount(form)), tableTexts(stage.entries, form));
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

    Stage stage;
    MainWindowStandIn* window = &stage.window;
    window->show();
    const int count = boxCount(form);
    const QStringList before = tenTexts(QStringLiteral("/music/old %1.mid")).mid(0, count);
    setTableTexts(stage.entries, form, before);
    const QByteArray storedBefore = fileContents(stage.settingsPath());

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
    QCOMPARE(tableTexts(stage.entries, form), saves ? edited : before);
    QCOMPARE(fileContents(stage.settingsPath()), storedBefore);

    // The next opening shows what the main window now holds.
    editor = openEditor(window, form);
    QVERIFY(editor);
    QCOMPARE(boxTexts(editor, count), saves ? edited : before);
    editor->close();
    QTRY_VERIFY(window->isEnabled());
}

void TestEditors::chooserStartFolder() {
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    for (const char* name : {"music", "work", "albumA", "albumB"})
        QVERIFY(root.mkdir(QString::fromLatin1(name)));
    const QString music = root.filePath(QStringLiteral("music"));
    const QString albumA = root.filePath(QStringLiteral("albumA"));
    const QString albumB = root.filePath(QStringLiteral("albumB"));
    const QString chosen = albumB + QStringLiteral("/chosen.mid");
    QVERIFY(makeFile(chosen));
    QVERIFY(makeFile(root.filePath(QStringLiteral("work/song.mid"))));

    // The user's music folder, where the desktop keeps its name.
    const QString userDirs =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/user-dirs.dirs");
    {
        QFile file(userDirs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("XDG_MUSIC_DIR=\"%1\"\n").arg(music).toUtf8());
    }
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), music);
    // A working folder that holds a song named relatively by a row.
    const QString workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("work"))));
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(workingFolder);
        QFile::remove(userDirs);
    });

    Stage stage;
    stage.window.show();
    setTableTexts(stage.entries, QStringLiteral("Form3"),
                  {QString(), QStringLiteral("song.mid"), QStringLiteral("/nowhere/old.mid"),
                   albumA + QStringLiteral("/gone.mid")});
    QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    const auto opensIn = [&](int row) {
        QString folder = QStringLiteral("<not opened>");
        runChooser(editor, row,
                   [&](QFileDialog* chooser) { folder = chooser->directory().absolutePath(); });
        return folder;
    };

    // Nothing chosen yet in this run: a row without a folder of its own opens the music folder,
    // a relative path included; a row whose folder exists opens there, its file gone or not.
    QCOMPARE(opensIn(1), music);
    QCOMPARE(opensIn(2), music);
    QCOMPARE(opensIn(3), music);
    QCOMPARE(opensIn(4), albumA);

    // A file chosen in albumB for row 5.
    QVERIFY(runChooser(editor, 5, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->directory().absolutePath(), music);
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        typeText(name, chosen);
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, 5)->text(), chosen);

    // Row 4 still opens its own folder, the file name last confirmed in its name box; the rows
    // without a folder open where the file was chosen.
    QVERIFY(runChooser(editor, 4, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->directory().absolutePath(), albumA);
        QCOMPARE(chooser->selectedFiles(), QStringList{chosen});
    }));
    QCOMPARE(opensIn(2), albumB);
    QCOMPARE(opensIn(3), albumB);
    editor->close();
    QTRY_VERIFY(!editor);

    // The next opening of the editor has a chooser of its own, which opens in the same folders.
    editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->directory().absolutePath(), albumB);
        QCOMPARE(chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
    }));
    QCOMPARE(opensIn(4), albumA);

    // A folder that is gone gives way to the next: albumB to the music folder, that to home.
    QVERIFY(QDir(albumB).removeRecursively());
    QCOMPARE(opensIn(1), music);
    QVERIFY(QDir(music).removeRecursively());
    QCOMPARE(opensIn(2), QDir::homePath());
    editor->close();
    QTRY_VERIFY(!editor);
}

void TestEditors::chooserFilters_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("listed");
    // Folders are listed under every file type.
    QTest::newRow("Midi: MID, MIDI and KAR, in any case")
        << 0 << QStringList{"LOUD.MID", "Show.Kar", "album", "long.midi", "song.mid"};
    QTest::newRow("Wav, in any case") << 1 << QStringList{"VOICE.WAV", "album", "voice.wav"};
    QTest::newRow("all files, names without a dot included")
        << 2 << QStringList{"LOUD.MID", "README",    "SONG.CDG",  "Show.Kar", "VOICE.WAV", "album",
                            "hit.zip",  "long.midi", "notes.txt", "song.mid", "voice.wav"};
    QTest::newRow("karaoke: KAR, CD+G and zipped songs, in any case")
        << 3 << QStringList{"SONG.CDG", "Show.Kar", "album", "hit.zip"};
}

void TestEditors::chooserFilters() {
    QFETCH(int, filter);
    QFETCH(QStringList, listed);
    QTemporaryDir music;
    const QString folder = QDir(music.path()).canonicalPath();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("album")));
    for (const char* name : {"song.mid", "LOUD.MID", "long.midi", "Show.Kar", "voice.wav",
                             "VOICE.WAV", "notes.txt", "README", "SONG.CDG", "hit.zip"})
        QVERIFY(makeFile(folder + u'/' + QString::fromLatin1(name)));

    Stage stage;
    stage.window.show();
    QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
        chooser->setDirectory(folder);
        chooseFilter(chooser, filter);
        QCOMPARE(listedFiles(chooser, folder, listed.size()), sorted(listed));
        // The list of types still reads as designed.
        QCOMPARE(chooser->selectedNameFilter(), chooserTypes.at(filter));
    }));
    editor->close();
    QTRY_VERIFY(!editor);
}

void TestEditors::chooserSpeaksRussian() {
    QVERIFY2(QLocale::system().language() != QLocale::Russian,
             "the system's locale must not be Russian here");
    QTemporaryDir music;
    const QString folder = QDir(music.path()).canonicalPath();
    const QDateTime modified(QDate(2001, 2, 3), QTime(4, 5));
    QVERIFY(makeFile(folder + QStringLiteral("/песня.mid"), 123456, modified));
    QVERIFY(makeFile(folder + QStringLiteral("/голос.wav"), 12, modified));
    QVERIFY(makeFile(folder + QStringLiteral("/слова.txt"), 2, modified));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("сборник")));

    Stage stage;
    stage.window.show();
    QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
        chooser->setDirectory(folder);
        chooseFilter(chooser, 2);
        QCOMPARE(listedFiles(chooser, folder, 4).size(), 4);
        auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QHeaderView* header = view->header();
        QStringList headers;
        for (int column = 0; column < header->count(); ++column)
            headers.append(view->model()->headerData(column, Qt::Horizontal).toString());
        QCOMPARE(headers, (QStringList{"Имя", "Размер", "Тип", "Дата изменения"}));
        // Sizes and dates in Russian; a folder is a folder.
        QCOMPARE(shownRow(view, QStringLiteral("песня.mid")),
                 (QStringList{"песня.mid", "120,56 кБ", "Аудио MIDI", "03.02.2001 04:05"}));
        QCOMPARE(shownRow(view, QStringLiteral("голос.wav")).value(1), QStringLiteral("12 байт"));
        QCOMPARE(shownRow(view, QStringLiteral("слова.txt")).value(1), QStringLiteral("2 байта"));
        QCOMPARE(shownRow(view, QStringLiteral("сборник")).value(2), QStringLiteral("Папка"));

        // At its default size, every column is as wide as its header and its texts, and all four
        // are in view without scrolling.
        for (int column = 0; column < header->count(); ++column) {
            const int needed =
                qMax(header->sectionSizeHint(column),
                     static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column));
            QVERIFY2(header->sectionSize(column) >= needed,
                     qPrintable(QStringLiteral("column %1: %2 of %3 pixels")
                                    .arg(column)
                                    .arg(header->sectionSize(column))
                                    .arg(needed)));
        }
        const int last = header->count() - 1;
        QVERIFY2(
            header->sectionPosition(last) + header->sectionSize(last) <= view->viewport()->width(),
            qPrintable(QStringLiteral("columns %1 pixels wide in a view of %2")
                           .arg(header->sectionPosition(last) + header->sectionSize(last))
                           .arg(view->viewport()->width())));
    }));
    editor->close();
    QTRY_VERIFY(!editor);
}

void TestEditors::chooserKeepsHistoryInMemory() {
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkdir(QStringLiteral("first")));
    QVERIFY(root.mkdir(QStringLiteral("second")));
    const QString first = root.filePath(QStringLiteral("first"));
    const QString second = root.filePath(QStringLiteral("second"));
    const QString qtState =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/QtProject.conf");

    // Each editor's chooser is left in a folder of its own; the next chooser's history (the
    // list of folders under "Перейти к:") has them all.
    Stage stage;
    stage.window.show();
    QStringList history;
    for (const QString& folder : {first, second, QString()}) {
        QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
        QVERIFY(editor);
        QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
            history = chooser->history();
            if (!folder.isEmpty())
                chooser->setDirectory(folder);
        }));
        editor->close();
        QTRY_VERIFY(!editor);  // and its chooser with it, which is when Qt would store its state
        QVERIFY2(!QFile::exists(qtState), qPrintable(qtState));
    }
    QVERIFY2(history.contains(first) && history.contains(second), qPrintable(history.join(u' ')));
}

void TestEditors::fileChooser() {
    Stage stage;
    MainWindowStandIn* window = &stage.window;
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
    setTableTexts(stage.entries, QStringLiteral("Form3"), before);

    QPointer<QDialog> editor = openEditor(window, QStringLiteral("Form3"));
    QVERIFY(editor);
    box(editor, 2)->setText(QStringLiteral("typed for row 2"));

    // Row 2: the chooser as designed, then a confirmed choice.
    QVERIFY(runChooser(editor, 2, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->parent(), editor.data());
        QVERIFY(chooser->isModal());
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Добавление MIDI файла в Lirovane"));
        QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptOpen);
        auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown.append(types->itemText(i));
        QCOMPARE(shown, chooserTypes);
        QCOMPARE(chooser->selectedNameFilter(), chooserTypes.first());
        // The file name starts empty.
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QString());
        // Each filter lets through what its pattern matches; a KAR file is a MIDI file.
        chooser->setDirectory(folder);
        QCOMPARE(listedFiles(chooser, folder, 3),
                 (QStringList{"long.midi", "show.kar", "song.mid"}));
        chooseFilter(chooser, 1);
        QCOMPARE(listedFiles(chooser, folder, 1), QStringList{"voice.wav"});
        chooseFilter(chooser, 2);
        QCOMPARE(listedFiles(chooser, folder, 5).size(), 5);
        chooseFilter(chooser, 0);
        QCOMPARE(listedFiles(chooser, folder, 3),
                 (QStringList{"long.midi", "show.kar", "song.mid"}));

        typeText(name, QStringLiteral("song.mid"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, 2)->text(), song);
    QCOMPARE(boxTexts(editor, 10).mid(2), before.mid(2));
    QCOMPARE(box(editor, 1)->text(), before[0]);

    // Row 5: the same chooser opens on row 2's file; a cancel leaves the box as it was.
    QVERIFY(runChooser(editor, 5, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->selectedFiles(), QStringList{song});
        QCOMPARE(chooser->selectedNameFilter(), chooserTypes.first());
        chooseFilter(chooser, 1);
        QTest::keyClick(chooser, Qt::Key_Escape);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, 5)->text(), before[4]);
    QCOMPARE(box(editor, 2)->text(), song);

    // Row 3: the cancel changed nothing in the chooser either; then a WAV file is chosen.
    QVERIFY(runChooser(editor, 3, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->selectedFiles(), QStringList{song});
        QCOMPARE(chooser->selectedNameFilter(), chooserTypes.first());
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
    QCOMPARE(tableTexts(stage.entries, QStringLiteral("Form3")), before);

    // A new opening has a new chooser, whose file name is empty again.
    editor = openEditor(window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
        QCOMPARE(chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
        chooser->reject();
    }));
    QCOMPARE(box(editor, 1)->text(), before[0]);
    editor->close();
    QTRY_VERIFY(window->isEnabled());
}

void TestEditors::chooserMadeAtTheFirstBrowse() {
    Stage stage;
    stage.window.show();
    QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    // No chooser waits hidden in a window that may never need it.
    QCOMPARE(editor->findChildren<QFileDialog*>().size(), 0);
    QPointer<QFileDialog> first;
    QVERIFY(runChooser(editor, 4, [&](QFileDialog* chooser) { first = chooser; }));
    QVERIFY(first);
    // Every row goes on with the same one.
    QVERIFY(runChooser(editor, 9, [&](QFileDialog* chooser) { QCOMPARE(chooser, first.data()); }));
    QCOMPARE(editor->findChildren<QFileDialog*>().size(), 1);
    editor->close();
    QTRY_VERIFY(!editor);
    QVERIFY(!first);
}

void TestEditors::chosenPathTakesTheFocus_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("focus");
    QTest::newRow("chosen for row 6") << 6 << true << QStringLiteral("Text6");
    QTest::newRow("chosen for row 1") << 1 << true << QStringLiteral("Text1");
    // A cancel leaves the focus on the row's "???".
    QTest::newRow("cancelled for row 6") << 6 << false << QStringLiteral("Command8");
}

void TestEditors::chosenPathTakesTheFocus() {
    QFETCH(int, row);
    QFETCH(bool, choose);
    QFETCH(QString, focus);
    QTemporaryDir music;
    const QString folder = QDir(music.path()).canonicalPath();
    const QString song = folder + QStringLiteral("/song.mid");
    QVERIFY(makeFile(song));
    Stage stage;
    stage.window.show();
    QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    auto* browse = editor->findChild<QPushButton*>(QStringLiteral("Command%1").arg(row + 2));
    browse->setFocus(Qt::TabFocusReason);
    QVERIFY(runChooser(editor, row, [&](QFileDialog* chooser) {
        if (!choose)
            return;
        chooser->setDirectory(folder);
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        typeText(name, QStringLiteral("song.mid"));
        // Once the chooser's history holds a folder, the name's completions pop up as it is
        // typed; a desktop closes that popup with the chooser, the offscreen platform leaves
        // it up, holding the keyboard.
        if (name->completer() && name->completer()->popup())
            name->completer()->popup()->hide();
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
    }));
    QCOMPARE(box(editor, row)->text(), choose ? song : QString());
    // The desktop hands the keyboard back to the editor; the offscreen platform does not.
    QVERIFY(WindowHelpers::activate(editor));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    editor->close();
}

void TestEditors::namesReadWell_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");  // what a screen reader says
    QTest::addColumn<QString>("text");  // what the eye reads
    QTest::newRow("Form3 Сохранить >>") << "Form3"
                                        << "Command1"
                                        << "Сохранить"
                                        << "Сохранить >>";
    QTest::newRow("Form4 Сохранить >>") << "Form4"
                                        << "Command1"
                                        << "Сохранить"
                                        << "Сохранить >>";
    QTest::newRow("Form3 Отмена") << "Form3"
                                  << "Command2"
                                  << "Отмена"
                                  << "Отмена";
    for (int row : {1, 2, 10})
        QTest::addRow("Form3 ??? of row %d", row)
            << "Form3" << QStringLiteral("Command%1").arg(row + 2)
            << QStringLiteral("Выбрать файл для записи %1").arg(row) << "???";
    QTest::newRow("Form7 ОК") << "Form7"
                              << "Command1"
                              << "\u041E\u041A"
                              << "\u041E\u041A";
}

void TestEditors::namesReadWell() {
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, text);
    Stage stage;
    QPointer<QDialog> editor = openEditor(&stage.window, form);
    QVERIFY(editor);
    auto* button = editor->findChild<QPushButton*>(control, Qt::FindDirectChildrenOnly);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    editor->close();
}

void TestEditors::chooserListsSayWhatTheyChoose() {
    Stage stage;
    stage.window.show();
    QPointer<QDialog> editor = openEditor(&stage.window, QStringLiteral("Form3"));
    QVERIFY(editor);
    QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
        const QList<QPair<QString, QString>> lists{
            {QStringLiteral("lookInCombo"), QStringLiteral("Папка")},
            {QStringLiteral("fileTypeCombo"), QStringLiteral("Тип файлов")}};
        for (const auto& [objectName, name] : lists) {
            auto* list = chooser->findChild<QComboBox*>(objectName);
            QVERIFY(list);
            // Its own name, which Windows and macOS read; Linux reads the label related to it,
            // and the list's value as its name.
            QCOMPARE(list->accessibleName(), name);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
            QVERIFY(accessible);
            const auto labels = accessible->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            const QString label = labels.first().first->text(QAccessible::Name);
            QVERIFY2(!label.isEmpty() && label != accessible->text(QAccessible::Value),
                     qPrintable(label));
        }
    }));
    editor->close();
}

int main(int argc, char* argv[]) {
    // A new user's system: a locale other than Russian, and a configuration folder of the
    // test's own, empty, which the chooser's checks look into.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "en_US.UTF-8");
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    TestEditors test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_editors.moc"
