// Random clicks, keys and menu shortcuts on the real windows (seeded, bounded). Whatever
// happens, the main window is disabled exactly while a secondary window is open, and no
// second secondary window ever opens.

#include "support/sound_fixtures.h"
#include "support/program_fixture.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"
#include "ui/secondary_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <random>

using namespace TestAudio;

class TestMonkey : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }
    void randomUse_data();
    void randomUse();
};

namespace {

QList<SecondaryWindow*> openSecondaryWindows() {
    return WindowHelpers::openWindows<SecondaryWindow>();
}

const QKeySequence shortcuts[] = {
    QKeySequence(Qt::Key_F1),           QKeySequence(Qt::Key_F2),
    QKeySequence(Qt::Key_F6),           QKeySequence(Qt::CTRL | Qt::Key_D),
    QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::Key_W),
    QKeySequence(Qt::CTRL | Qt::Key_F4)};
const Qt::Key keys[] = {Qt::Key_Return,    Qt::Key_Escape, Qt::Key_Tab,  Qt::Key_Space,
                        Qt::Key_Backspace, Qt::Key_A,      Qt::Key_Slash};

}  // namespace

void TestMonkey::randomUse_data() {
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {1u, 20261222u, 4242u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestMonkey::randomUse() {
    QFETCH(unsigned, seed);
    ProgramFixture f;
    QVERIFY(f.loaded);
    QTemporaryDir dir;
    f.engine.loadSoundFont(rate, soundFont());
    f.entries().setFile(2, writeWav(dir.path(), QStringLiteral("a.wav"), rate, 0.2));
    f.entries().setFile(5, writeMidi(dir.path(), QStringLiteral("b.mid")));
    Form2* mainWindow = f.window();
    mainWindow->activateWindow();

    // The file chooser and menus run loops of their own; they are dismissed as soon as they show.
    QTimer dismissModal;
    connect(&dismissModal, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    dismissModal.start(2);

    std::mt19937 random(seed);
    int openings = 0;
    const auto pick = [&](auto size) { return size_t(random() % size); };
    for (int step = 0; step < 1500; ++step) {
        const QList<SecondaryWindow*> open = openSecondaryWindows();
        QWidget* active = open.isEmpty() ? static_cast<QWidget*>(mainWindow) : open.first();
        // Now and then the user tries the main window even while it is disabled.
        QWidget* target = random() % 5 == 0 ? mainWindow : active;
        QWidget* focus = target->focusWidget() ? target->focusWidget() : target;
        switch (random() % 4) {
            case 0: {
                const QKeySequence& shortcut = shortcuts[pick(std::size(shortcuts))];
                QTest::keyClick(focus, shortcut[0].key(), shortcut[0].keyboardModifiers());
                break;
            }
            case 1:
                QTest::keyClick(focus, keys[pick(std::size(keys))]);
                break;
            case 2: {
                QList<QAbstractButton*> buttons;
                for (QAbstractButton* button : target->findChildren<QAbstractButton*>())
                    if (button->isVisible())
                        buttons << button;
                if (!buttons.isEmpty())
                    QTest::mouseClick(buttons[qsizetype(pick(buttons.size()))], Qt::LeftButton);
                break;
            }
            case 3:
                if (!open.isEmpty() && random() % 2)
                    open.first()->close();
                break;
        }
        QCoreApplication::processEvents();
        render(f.engine, 64);

        const QList<SecondaryWindow*> after = openSecondaryWindows();
        if (open.isEmpty() && !after.isEmpty())
            ++openings;
        QVERIFY2(after.size() <= 1, qPrintable(QStringLiteral("step %1").arg(step)));
        QVERIFY2(mainWindow->isEnabled() == after.isEmpty(),
                 qPrintable(QStringLiteral("step %1: %2 open, main window %3")
                                .arg(step)
                                .arg(after.size())
                                .arg(mainWindow->isEnabled() ? "enabled" : "disabled")));
        // As a window manager does: the window on top gets the keyboard.
        QWidget* top = after.isEmpty() ? static_cast<QWidget*>(mainWindow) : after.first();
        if (!top->isActiveWindow())
            top->activateWindow();
    }
    for (SecondaryWindow* window : openSecondaryWindows()) window->close();
    QVERIFY(mainWindow->isEnabled());
    // The walk really went through the windows, not round the main window alone.
    qInfo("%d secondary windows opened, %lld message boxes, %d ends asked for", openings,
          qsizetype(f.boxes.shown.size()), f.ends.count);
    QVERIFY(openings > 5);
}

QTEST_MAIN(TestMonkey)
#include "test_monkey.moc"
