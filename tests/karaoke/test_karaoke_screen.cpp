// The karaoke screen driven by a clock the test sets: what it draws in each state, how far the
// sung colour reaches frame by frame, the size of its text, its window, the keys and clicks it
// answers, its screen-reader line, that it runs no timer when there is nothing to draw, and the
// bottom's small texts: the corner's key and tempo, the red mark of a recording and the
// messages that stay a while. The painter of the words on its own is in test_lyrics_painter.

#include "karaoke/karaoke_screen.h"
#include "karaoke/song_clock.h"
#include "screen_timers.h"
#include "ui/design_units.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <initializer_list>

using Lyrics::Line;
using Lyrics::SongWords;
using Lyrics::Syllable;

namespace {

class FakeClock : public SongClock {
public:
    qint64 positionMs() const override {
        ++reads;
        return ms;
    }
    qint64 ms = 0;
    mutable int reads = 0;
};

Line line(std::initializer_list<Syllable> syllables, bool startsParagraph = false) {
    Line made;
    made.syllables = syllables;
    made.startsParagraph = startsParagraph;
    return made;
}

Syllable syllable(const QString& text, qint64 startMs, qint64 endMs) {
    return Syllable{text, startMs, endMs};
}

// Two syllables of the same letters, so that each takes half of the line's width; then a
// second line, then a third in a new paragraph.
SongWords song(const QString& title = QStringLiteral("Катюша")) {
    SongWords words;
    words.title = title;
    const QString half = QStringLiteral("ШШШШ");
    words.lines = {
        line({syllable(half, 1000, 2000), syllable(half, 2000, 3000)}, true),
        line({syllable(QStringLiteral("ещё "), 3500, 4000),
              syllable(QStringLiteral("раз"), 4000, 5000)}),
        line({syllable(QStringLiteral("и всё"), 5500, 6500)}, true),
    };
    return words;
}

SongWords oneLine(const QString& text) {
    SongWords words;
    words.lines = {line({syllable(text, 1000, 2000)})};
    return words;
}

bool near(QRgb pixel, const QColor& color, int tolerance = 40) {
    return qAbs(qRed(pixel) - color.red()) + qAbs(qGreen(pixel) - color.green()) +
               qAbs(qBlue(pixel) - color.blue()) <=
           tolerance;
}

// Which columns of a band of the screen carry ink at all, and which the sung colour or the
// unsung one; columns, not single pixels, so that antialiasing and hinting do not matter.
struct Columns {
    int firstInk = -1;
    int lastInk = -1;
    int lastSung = -1;
    int sung = 0;
    int unsung = 0;

    int inkWidth() const { return firstInk < 0 ? 0 : lastInk - firstInk + 1; }
    // How far the sung colour reaches into the ink, 0..1.
    qreal sungReach() const {
        return lastSung < 0 ? 0 : qreal(lastSung - firstInk + 1) / inkWidth();
    }
};

Columns scan(const QImage& image, const QRect& band) {
    Columns found;
    const QRect area = band.intersected(image.rect());
    for (int x = area.left(); x <= area.right(); ++x) {
        bool ink = false, sung = false, unsung = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            ink = ink || !near(pixel, KaraokeScreen::backgroundColor(), 60);
            sung = sung || near(pixel, KaraokeScreen::sungColor());
            unsung = unsung || near(pixel, KaraokeScreen::unsungColor());
        }
        if (ink) {
            if (found.firstInk < 0)
                found.firstInk = x;
            found.lastInk = x;
        }
        if (sung) {
            found.lastSung = x;
            ++found.sung;
        }
        if (unsung)
            ++found.unsung;
    }
    return found;
}

// How many pixels of the area are the red of the recording's mark.
int redPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += near(image.pixel(x, y), KaraokeScreen::recordingColor(), 60) ? 1 : 0;
    return count;
}

// The screen in one of its states, over clock (at 1.5 s of a song of words).
void showState(KaraokeScreen& screen, KaraokeScreen::Showing showing, FakeClock& clock) {
    clock.ms = 1500;
    if (showing == KaraokeScreen::Showing::SongWithoutWords)
        screen.showProblem(QStringLiteral("Песня"), QStringLiteral("Слова не прочитаны."));
    else if (showing == KaraokeScreen::Showing::SongWithWords)
        screen.showSong(QStringLiteral("Песня"), song(), &clock);
}

QImage picture(KaraokeScreen& screen) {
    return screen.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Moves the clock and lets the screen draw the frame, as its timer would.
void showFrame(KaraokeScreen& screen, FakeClock& clock, qint64 ms) {
    clock.ms = ms;
    screen.refresh();
    QCoreApplication::processEvents();
}

}  // namespace

Q_DECLARE_METATYPE(KaraokeScreen::Showing)

class TestKaraokeScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }
    void window();
    void states_data();
    void states();
    void sungColourFrameByFrame_data();
    void sungColourFrameByFrame();
    void textFillsTheWindow_data();
    void textFillsTheWindow();
    void countdownIsDrawn_data();
    void countdownIsDrawn();
    void linesFollowTheClock();
    void screenReaderHearsTheLine();
    void screenIsNamedBySong_data();
    void screenIsNamedBySong();
    void keyboardAlone();
    void fullScreen_data();
    void fullScreen();
    void noTimerWithNothingToDraw();
    void songEndedHoldsTheLastLine();
    void endedWhileHiddenOrCleared();
    void closing();
    void adjustTextInTheCorner_data();
    void adjustTextInTheCorner();
    void recordingMark_data();
    void recordingMark();
    void messageStaysAWhile_data();
    void messageStaysAWhile();
};

void TestKaraokeScreen::window() {
    // An ordinary window of its own: not one of the fixed secondary windows.
    QWidget mainWindow;
    mainWindow.show();
    KaraokeScreen screen;
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.objectName(), QStringLiteral("KaraokeScreen"));
    QCOMPARE(screen.windowTitle(), QStringLiteral("Текст песни"));
    QVERIFY(screen.isWindow());
    QVERIFY(!screen.parentWidget());
    QCOMPARE(screen.windowType(), Qt::Window);
    const Qt::WindowFlags flags = screen.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(screen.windowModality(), Qt::NonModal);
    QVERIFY(!screen.windowHandle()->transientParent());     // keeps its taskbar button
    QVERIFY(screen.minimumSize() != screen.maximumSize());  // resizable
    QVERIFY(mainWindow.isEnabled());
}

void TestKaraokeScreen::states_data() {
    QTest::addColumn<KaraokeScreen::Showing>("showing");
    QTest::addColumn<QString>("songTitle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("current");

    using S = KaraokeScreen::Showing;
    QTest::newRow("nothing playing")
        << S::Nothing << QString() << QStringLiteral("Lirovane") << QString() << QString();
    QTest::newRow("song without words")
        << S::SongWithoutWords << QString() << QStringLiteral("Песня 3")
        << QStringLiteral("Без текста") << QString();
    QTest::newRow("song with a title")
        << S::SongWithWords << QStringLiteral("Катюша") << QStringLiteral("Катюша") << QString()
        << QStringLiteral("ШШШШШШШШ");
    QTest::newRow("song without a title: the entry's name")
        << S::SongWithWords << QStringLiteral("  ") << QStringLiteral("Песня 3") << QString()
        << QStringLiteral("ШШШШШШШШ");
}

void TestKaraokeScreen::states() {
    QFETCH(KaraokeScreen::Showing, showing);
    QFETCH(QString, songTitle);
    QFETCH(QString, title);
    QFETCH(QString, notice);
    QFETCH(QString, current);

    KaraokeScreen screen;
    FakeClock clock;
    // A song shown before goes away whatever comes next.
    screen.showSong(QStringLiteral("Другая"), song(QStringLiteral("Другая песня")), &clock);
    if (showing == KaraokeScreen::Showing::Nothing)
        screen.showNothing();
    else if (showing == KaraokeScreen::Showing::SongWithoutWords)
        screen.showSong(QStringLiteral("Песня 3"), SongWords(), &clock);
    else
        screen.showSong(QStringLiteral("Песня 3"), song(songTitle), &clock);
    QCOMPARE(screen.showing(), showing);
    QCOMPARE(screen.titleText(), title);
    QCOMPARE(screen.noticeText(), notice);
    QCOMPARE(screen.currentLineText(), current);
    QCOMPARE(screen.currentLineRect().isEmpty(), current.isEmpty());

    // Light text on a dark background that fills the corners; the calm screen has only the
    // program's name, in a quiet colour.
    screen.resize(800, 450);
    const QImage image = picture(screen);
    QVERIFY(near(image.pixel(0, 0), KaraokeScreen::backgroundColor(), 0));
    QVERIFY(near(image.pixel(799, 449), KaraokeScreen::backgroundColor(), 0));
    QVERIFY(qGray(KaraokeScreen::backgroundColor().rgb()) < 40);
    QVERIFY(qGray(KaraokeScreen::unsungColor().rgb()) > 200);
    const Columns all = scan(image, image.rect());
    QVERIFY(all.inkWidth() > 0);
    QCOMPARE(all.unsung > 0, showing != KaraokeScreen::Showing::Nothing);
}

void TestKaraokeScreen::sungColourFrameByFrame_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qreal>("reach");  // how far the sung colour reaches into the line

    QTest::newRow("before the line") << qint64(500) << 0.0;
    QTest::newRow("first syllable, 50 %") << qint64(1500) << 0.25;
    QTest::newRow("first syllable sung") << qint64(2000) << 0.5;
    QTest::newRow("second syllable, 50 %") << qint64(2500) << 0.75;
    QTest::newRow("line sung") << qint64(3200) << 1.0;
}

void TestKaraokeScreen::sungColourFrameByFrame() {
    QFETCH(qint64, position);
    QFETCH(qreal, reach);

    // On the screen, a frame repaints only what changed: after the whole line has been sung
    // frame by frame and the song sought back, the window shows what a fresh paint would.
    KaraokeScreen screen;
    screen.resize(780, 440);  // within the offscreen platform's screen, which grabWindow copies
    FakeClock clock;
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (qint64 ms : {500, 1000, 1100, 1300, 1700, 2000, 2050, 2600, 2990, 3200})
        showFrame(screen, clock, ms);
    showFrame(screen, clock, position);
    QCOMPARE(screen.currentLineText(), QStringLiteral("ШШШШШШШШ"));

    const QImage image =
        screen.screen()->grabWindow(screen.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), screen.size());
    const Columns line = scan(image, screen.currentLineRect());
    QVERIFY2(
        qAbs(line.sungReach() - reach) < 0.06,
        qPrintable(QStringLiteral("sung colour reaches %1 of the line").arg(line.sungReach())));
    QCOMPARE(line.sung > 0, reach > 0);
    QCOMPARE(line.unsung > 0, reach < 1);
}

void TestKaraokeScreen::textFillsTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byWidth");  // else the height caps the size

    const QString longLine = QStringLiteral("Расцветали яблони и груши, поплыли туманы над рекой");
    QTest::newRow("full HD, a long line") << QSize(1920, 1080) << longLine << true;
    QTest::newRow("a small window, a long line") << QSize(640, 360) << longLine << true;
    QTest::newRow("full HD, a short line") << QSize(1920, 1080) << QStringLiteral("Ой") << false;
    QTest::newRow("a small window, a short line")
        << QSize(640, 360) << QStringLiteral("Ой") << false;
}

void TestKaraokeScreen::textFillsTheWindow() {
    QFETCH(QSize, size);
    QFETCH(QString, text);
    QFETCH(bool, byWidth);

    // Shown at another size first: the line is laid out again for the new one.
    KaraokeScreen screen;
    screen.resize(1000, 300);
    FakeClock clock;
    screen.showSong(QStringLiteral("Песня"), oneLine(text), &clock);
    screen.resize(size);
    const QImage image = picture(screen);
    QCOMPARE(image.size(), size);
    const Columns line = scan(image, screen.currentLineRect());
    const qreal widthShare = qreal(line.inkWidth()) / size.width();
    const qreal heightShare = qreal(screen.currentLineRect().height()) / size.height();
    QVERIFY2(widthShare <= 0.92, qPrintable(QString::number(widthShare)));
    if (byWidth) {
        QVERIFY2(widthShare >= 0.85, qPrintable(QString::number(widthShare)));
    } else {
        // Two lines of this height still fit, with the title and the countdown above them.
        QVERIFY2(heightShare >= 0.18 && heightShare <= 0.3,
                 qPrintable(QString::number(heightShare)));
        QVERIFY(screen.currentLineRect().top() > size.height() / 5);
        QVERIFY(screen.currentLineRect().bottom() + screen.currentLineRect().height() <
                size.height());
    }
}

void TestKaraokeScreen::countdownIsDrawn_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("countdown");

    // The song starts singing four seconds in.
    QTest::newRow("none yet") << qint64(0) << 0;
    QTest::newRow("counting down") << qint64(3500) << 1;
    QTest::newRow("singing") << qint64(4500) << 0;
}

void TestKaraokeScreen::countdownIsDrawn() {
    QFETCH(qint64, position);
    QFETCH(int, countdown);

    SongWords words = oneLine(QStringLiteral("Ой"));
    words.lines[0].syllables[0] = syllable(QStringLiteral("Ой"), 4000, 5000);
    KaraokeScreen screen;
    screen.resize(800, 450);
    FakeClock clock;
    clock.ms = position;
    screen.showSong(QStringLiteral("Песня"), words, &clock);
    QCOMPARE(screen.countdown(), countdown);
    // The digit stands between the title and the line, in the sung colour.
    const QImage image = picture(screen);
    const QRect above(0, image.height() / 8, image.width(),
                      screen.currentLineRect().top() - image.height() / 8);
    QCOMPARE(scan(image, above).sung > 0, countdown > 0);
}

void TestKaraokeScreen::linesFollowTheClock() {
    // Shown, the screen reads the clock by itself, and the lines move on as the song does.
    KaraokeScreen screen;
    FakeClock clock;
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.currentLineText(), QStringLiteral("ШШШШШШШШ"));
    QCOMPARE(screen.nextLineText(), QStringLiteral("ещё раз"));
    clock.ms = 3600;
    QTRY_COMPARE(screen.currentLineText(), QStringLiteral("ещё раз"));
    QCOMPARE(screen.nextLineText(), QString());  // the next paragraph waits
    clock.ms = 5600;
    QTRY_COMPARE(screen.currentLineText(), QStringLiteral("и всё"));
    // A seek back is followed as well.
    clock.ms = 1200;
    QTRY_COMPARE(screen.currentLineText(), QStringLiteral("ШШШШШШШШ"));

    // At most one frame for each refresh of the screen.
    const QList<QTimer*> running = runningTimers(screen);
    QCOMPARE(running.size(), 1);
    QVERIFY(running.first()->interval() >= 1000 / screen.screen()->refreshRate());
}

void TestKaraokeScreen::screenReaderHearsTheLine() {
    // The current line is the name of a label over it, which Qt announces as a name change,
    // and the screen's description. (The offscreen platform has no screen reader to hear the
    // announcement itself.)
    KaraokeScreen screen;
    FakeClock clock;
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* label = screen.findChild<QLabel*>(QStringLiteral("currentLine"));
    QVERIFY(label);
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(label);
    QVERIFY(line);
    QCOMPARE(line->text(QAccessible::Name), QString());

    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("ШШШШШШШШ"));
    QCOMPARE(screen.accessibleDescription(), QStringLiteral("ШШШШШШШШ"));
    QVERIFY(!line->state().invisible);
    QCOMPARE(line->rect().size(), screen.currentLineRect().size());
    // It reads no text of its own, so it draws nothing over the line.
    QVERIFY(label->text().isEmpty());
    QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));

    clock.ms = 3600;
    screen.refresh();
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("ещё раз"));
    QCOMPARE(screen.accessibleDescription(), QStringLiteral("ещё раз"));
    // It follows the line when the window changes size.
    screen.resize(1200, 700);
    QCOMPARE(line->rect().size(), screen.currentLineRect().size());

    screen.showSong(QStringLiteral("Песня"), SongWords(), &clock);
    QCOMPARE(line->text(QAccessible::Name), QStringLiteral("Без текста"));
    screen.showNothing();
    QCOMPARE(line->text(QAccessible::Name), QString());
    QCOMPARE(screen.accessibleDescription(), QString());
}

void TestKaraokeScreen::screenIsNamedBySong_data() {
    QTest::addColumn<KaraokeScreen::Showing>("showing");
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("songTitle");
    QTest::addColumn<QString>("name");
    using S = KaraokeScreen::Showing;
    QTest::newRow("nothing playing")
        << S::Nothing << QString() << QString() << QStringLiteral("Текст песни");
    QTest::newRow("song without words") << S::SongWithoutWords << QStringLiteral("Песня 3")
                                        << QString() << QStringLiteral("Текст песни: Песня 3");
    QTest::newRow("song without words or a name")
        << S::SongWithoutWords << QString() << QString() << QStringLiteral("Текст песни");
    QTest::newRow("song with a title")
        << S::SongWithWords << QStringLiteral("Песня 3") << QStringLiteral("Катюша")
        << QStringLiteral("Текст песни: Катюша");
    QTest::newRow("song with words, no title")
        << S::SongWithWords << QStringLiteral(" Песня\n3 ") << QString()
        << QStringLiteral("Текст песни: Песня 3");
}

void TestKaraokeScreen::screenIsNamedBySong() {
    QFETCH(KaraokeScreen::Showing, showing);
    QFETCH(QString, entryName);
    QFETCH(QString, songTitle);
    QFETCH(QString, name);
    KaraokeScreen screen;
    FakeClock clock;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&screen);
    QVERIFY(window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Текст песни"));
    screen.showSong(QStringLiteral("Другая"), song(QStringLiteral("Другая песня")), &clock);
    if (showing == KaraokeScreen::Showing::Nothing)
        screen.showNothing();
    else if (showing == KaraokeScreen::Showing::SongWithoutWords)
        screen.showSong(entryName, SongWords(), &clock);
    else
        screen.showSong(entryName, song(songTitle), &clock);
    QCOMPARE(window->text(QAccessible::Name), name);
    QCOMPARE(screen.windowTitle(), QStringLiteral("Текст песни"));  // the taskbar's stays
}

void TestKaraokeScreen::keyboardAlone() {
    // Shown, the screen has the keyboard itself, and its keys reach it there.
    KaraokeScreen screen;
    FakeClock clock;
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    QTRY_COMPARE(QApplication::focusWidget(), &screen);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
    QVERIFY(screen.isFullScreen());
    QCOMPARE(QApplication::focusWidget(), &screen);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!screen.isFullScreen());
    // Nothing else in it takes the focus, so Tab cannot lose it.
    for (QWidget* child : screen.findChildren<QWidget*>())
        QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &screen);
}

void TestKaraokeScreen::fullScreen_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("full");

    QTest::newRow("F11") << QStringList{"F11"} << true;
    QTest::newRow("F11 twice") << QStringList{"F11", "F11"} << false;
    QTest::newRow("double click") << QStringList{"double"} << true;
    QTest::newRow("double click twice") << QStringList{"double", "double"} << false;
    QTest::newRow("F11, then Esc") << QStringList{"F11", "Esc"} << false;
    QTest::newRow("double click, then Esc") << QStringList{"double", "Esc"} << false;
    QTest::newRow("Esc in a window") << QStringList{"Esc"} << false;
    QTest::newRow("Shift+F11 is not F11") << QStringList{"Shift+F11"} << false;
}

void TestKaraokeScreen::fullScreen() {
    QFETCH(QStringList, actions);
    QFETCH(bool, full);

    KaraokeScreen screen;
    FakeClock clock;
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (const QString& action : actions) {
        if (action == u"F11")
            QTest::keyClick(&screen, Qt::Key_F11);
        else if (action == u"Shift+F11")
            QTest::keyClick(&screen, Qt::Key_F11, Qt::ShiftModifier);
        else if (action == u"Esc")
            QTest::keyClick(&screen, Qt::Key_Escape);
        else  // over the words, where a viewer would click
            QTest::mouseDClick(&screen, Qt::LeftButton, {}, screen.currentLineRect().center());
    }
    QCOMPARE(screen.isFullScreen(), full);
    QVERIFY(screen.isVisible());
}

void TestKaraokeScreen::noTimerWithNothingToDraw() {
    KaraokeScreen screen;
    FakeClock clock;
    QVERIFY(runningTimers(screen).isEmpty());  // calm, hidden
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(runningTimers(screen).isEmpty());  // calm, on the screen

    screen.showSong(QStringLiteral("Песня"), SongWords(), &clock);
    QVERIFY(runningTimers(screen).isEmpty());  // nothing moves in a song without words
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    QCOMPARE(runningTimers(screen).size(), 1);

    screen.setWindowState(Qt::WindowMinimized);
    QVERIFY(runningTimers(screen).isEmpty());
    screen.setWindowState(Qt::WindowNoState);
    QCOMPARE(runningTimers(screen).size(), 1);
    screen.hide();
    QVERIFY(runningTimers(screen).isEmpty());
    screen.showSong(QStringLiteral("Песня"), song(), &clock);  // a new song while hidden
    QVERIFY(runningTimers(screen).isEmpty());
    screen.show();
    QCOMPARE(runningTimers(screen).size(), 1);

    screen.showNothing();
    QVERIFY(runningTimers(screen).isEmpty());
    const int reads = clock.reads;
    QTest::qWait(50);
    QCOMPARE(clock.reads, reads);
}

void TestKaraokeScreen::songEndedHoldsTheLastLine() {
    KaraokeScreen screen;
    QCOMPARE(screen.endHoldMs(), 2000);
    screen.setEndHoldMs(100);
    auto clock = std::make_unique<FakeClock>();
    screen.showSong(QStringLiteral("Песня"), song(), clock.get());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    clock->ms = 7000;
    screen.refresh();

    screen.songEnded();
    // The clock may go with the song: it is not read again.
    clock.reset();
    QCOMPARE(screen.showing(), KaraokeScreen::Showing::SongWithWords);
    QCOMPARE(screen.currentLineText(), QStringLiteral("и всё"));
    screen.refresh();
    QTRY_COMPARE(screen.showing(), KaraokeScreen::Showing::Nothing);
    QCOMPARE(screen.titleText(), QStringLiteral("Lirovane"));
    QCOMPARE(screen.currentLineText(), QString());
    QVERIFY(runningTimers(screen).isEmpty());

    // A song without words holds its name as long.
    FakeClock other;
    screen.showSong(QStringLiteral("Песня 2"), SongWords(), &other);
    screen.songEnded();
    QCOMPARE(screen.noticeText(), QStringLiteral("Без текста"));
    QTRY_COMPARE(screen.showing(), KaraokeScreen::Showing::Nothing);
}

void TestKaraokeScreen::endedWhileHiddenOrCleared() {
    KaraokeScreen screen;
    FakeClock clock;

    // Hidden, there is no last line to hold.
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.songEnded();
    QCOMPARE(screen.showing(), KaraokeScreen::Showing::Nothing);
    QVERIFY(runningTimers(screen).isEmpty());

    // Shown, a reset clears it at once, and so does hiding it during the hold.
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (bool hide : {false, true}) {
        screen.show();
        screen.showSong(QStringLiteral("Песня"), song(), &clock);
        screen.songEnded();
        QCOMPARE(screen.showing(), KaraokeScreen::Showing::SongWithWords);
        if (hide)
            screen.hide();
        else
            screen.clear();
        QCOMPARE(screen.showing(), KaraokeScreen::Showing::Nothing);
        QVERIFY(runningTimers(screen).isEmpty());
    }

    // A new song during the hold is not cut short by it.
    screen.show();
    screen.setEndHoldMs(10);
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.songEnded();
    screen.showSong(QStringLiteral("Песня 2"), song(), &clock);
    QTest::qWait(50);
    QCOMPARE(screen.showing(), KaraokeScreen::Showing::SongWithWords);
    QCOMPARE(runningTimers(screen).size(), 1);
}

void TestKaraokeScreen::closing() {
    KaraokeScreen screen;
    FakeClock clock;
    screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QSignalSpy closed(&screen, &KaraokeScreen::closed);
    QVERIFY(screen.close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!screen.isVisible());
    QVERIFY(runningTimers(screen).isEmpty());
}

void TestKaraokeScreen::adjustTextInTheCorner_data() {
    QTest::addColumn<KaraokeScreen::Showing>("showing");
    using S = KaraokeScreen::Showing;
    QTest::newRow("nothing playing") << S::Nothing;
    QTest::newRow("song without words") << S::SongWithoutWords;
    QTest::newRow("song with words") << S::SongWithWords;
}

void TestKaraokeScreen::adjustTextInTheCorner() {
    QFETCH(KaraokeScreen::Showing, showing);
    KaraokeScreen screen;
    FakeClock clock;
    clock.ms = 1500;
    if (showing == KaraokeScreen::Showing::SongWithoutWords)
        screen.showSong(QStringLiteral("Песня"), SongWords(), &clock);
    else if (showing == KaraokeScreen::Showing::SongWithWords)
        screen.showSong(QStringLiteral("Песня"), song(), &clock);
    screen.resize(800, 450);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.adjustTextRect(), QRect());

    // What each paint covers, to see that the corner is drawn alone.
    struct PaintSpy : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } spy;
    screen.installEventFilter(&spy);
    QCoreApplication::processEvents();
    const QImage before = picture(screen);
    spy.painted = QRegion();

    const QString text = QStringLiteral("Тональность +2 · Темп 90 %");
    screen.setAdjustText(text);
    QCOMPARE(screen.adjustText(), text);
    QTRY_VERIFY(!spy.painted.isEmpty());
    const QRect corner = screen.adjustTextRect();
    // Small, in the bottom right corner, clear of the words.
    QVERIFY(corner.right() < 800 && corner.bottom() < 450);
    QVERIFY(corner.left() > 400 && corner.top() > 380);
    QVERIFY(!corner.intersects(screen.currentLineRect()));
    QVERIFY(corner.contains(spy.painted.boundingRect()));
    const QImage shown = picture(screen);
    QVERIFY(scan(shown, corner).inkWidth() > corner.width() / 2);
    QCOMPARE(scan(before, corner).inkWidth(), 0);
    // Everything else as it was.
    const QRect above(0, 0, 800, corner.top());
    QCOMPARE(shown.copy(above), before.copy(above));

    // The same text again draws nothing; a frame of the song leaves the corner alone.
    spy.painted = QRegion();
    screen.setAdjustText(text);
    QCoreApplication::processEvents();
    QVERIFY(spy.painted.isEmpty());
    showFrame(screen, clock, 2500);
    QVERIFY(!spy.painted.intersects(corner));

    screen.setAdjustText(QString());
    QCOMPARE(screen.adjustTextRect(), QRect());
    QTRY_VERIFY(spy.painted.intersects(corner));
    QCOMPARE(scan(picture(screen), corner).inkWidth(), 0);

    // A new size keeps it in the corner.
    screen.setAdjustText(QStringLiteral("Темп 95 %"));
    screen.resize(1280, 720);
    QVERIFY(screen.adjustTextRect().right() > 1200 && screen.adjustTextRect().right() < 1280);
    QVERIFY(screen.adjustTextRect().bottom() > 650 && screen.adjustTextRect().bottom() < 720);
    QVERIFY(scan(picture(screen), screen.adjustTextRect()).inkWidth() > 0);
}

void TestKaraokeScreen::recordingMark_data() {
    QTest::addColumn<KaraokeScreen::Showing>("showing");
    using S = KaraokeScreen::Showing;
    QTest::newRow("nothing playing") << S::Nothing;
    QTest::newRow("song without words") << S::SongWithoutWords;
    QTest::newRow("song with words") << S::SongWithWords;
}

void TestKaraokeScreen::recordingMark() {
    QFETCH(KaraokeScreen::Showing, showing);
    KaraokeScreen screen;
    FakeClock clock;
    showState(screen, showing, clock);
    screen.setAdjustText(QStringLiteral("Темп 90 %"));
    screen.resize(800, 450);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.recordingMarkRect(), QRect());
    const QImage before = picture(screen);
    QCOMPARE(redPixels(before, before.rect()), 0);

    screen.setRecording(true);
    QVERIFY(screen.isRecording());
    const QRect mark = screen.recordingMarkRect();
    // Small, in the bottom left corner, clear of the words and of the key and tempo.
    QVERIFY(mark.left() >= 0 && mark.right() < 200);
    QVERIFY(mark.top() > 380 && mark.bottom() < 450);
    QVERIFY(!mark.intersects(screen.currentLineRect()));
    QVERIFY(!mark.intersects(screen.adjustTextRect()));
    QImage shown;
    QTRY_VERIFY(redPixels(shown = picture(screen), mark) > 0);
    // The lamp and the word "Запись" across most of the mark, all of the red within it.
    QVERIFY(scan(shown, mark).inkWidth() > mark.width() * 3 / 4);
    QVERIFY(redPixels(shown, mark) > 40);
    QCOMPARE(redPixels(shown, shown.rect()), redPixels(shown, mark));
    const QRect above(0, 0, 800, mark.top());
    QCOMPARE(shown.copy(above), before.copy(above));

    // A new size keeps it in the corner.
    screen.resize(1280, 720);
    QVERIFY(screen.recordingMarkRect().bottom() > 650 && screen.recordingMarkRect().bottom() < 720);
    QVERIFY(redPixels(picture(screen), screen.recordingMarkRect()) > 40);

    screen.setRecording(false);
    QCOMPARE(screen.recordingMarkRect(), QRect());
    QTRY_COMPARE(redPixels(picture(screen), screen.rect()), 0);
}

void TestKaraokeScreen::messageStaysAWhile_data() {
    QTest::addColumn<KaraokeScreen::Showing>("showing");
    QTest::addColumn<QString>("text");
    using S = KaraokeScreen::Showing;
    const QString gone = QStringLiteral("Микрофон отключён");
    QTest::newRow("nothing playing") << S::Nothing << gone;
    QTest::newRow("song without words") << S::SongWithoutWords << gone;
    QTest::newRow("song with words") << S::SongWithWords << gone;
    QTest::newRow("wider than the window")
        << S::SongWithWords << QStringLiteral("Запись остановлена: ").repeated(8);
}

void TestKaraokeScreen::messageStaysAWhile() {
    QFETCH(KaraokeScreen::Showing, showing);
    QFETCH(QString, text);
    KaraokeScreen screen;
    FakeClock clock;
    showState(screen, showing, clock);
    screen.setAdjustText(QStringLiteral("Темп 90 %"));
    screen.setRecording(true);
    screen.resize(800, 450);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.messageRect(), QRect());
    QVERIFY(runningTimers(screen).size() <= 1);  // the song's frames, if any
    const QImage before = picture(screen);

    screen.showMessage(text);
    QCOMPARE(screen.messageText(), text);
    const QRect message = screen.messageRect();
    // Above the bottom's corners, below the words, centred, within the window's text width.
    QVERIFY(message.bottom() < screen.recordingMarkRect().top());
    QVERIFY(message.bottom() < screen.adjustTextRect().top());
    QVERIFY(!message.intersects(screen.currentLineRect()));
    QVERIFY(!message.intersects(screen.nextLineRect()));
    QVERIFY(qAbs(message.center().x() - 400) <= 1);
    QVERIFY(message.width() <= 800 * 0.9);
    QTRY_VERIFY(scan(picture(screen), message).unsung > message.width() / 3);
    const QImage shown = picture(screen);
    QCOMPARE(shown.copy(0, 0, 800, message.top()), before.copy(0, 0, 800, message.top()));
    QCOMPARE(shown.copy(0, message.bottom() + 1, 800, 450 - message.bottom() - 1),
             before.copy(0, message.bottom() + 1, 800, 450 - message.bottom() - 1));

    // It goes by itself, and nothing of it stays; the mark stays.
    screen.setMessageHoldMs(20);
    screen.showMessage(QStringLiteral("Громкость микрофона снижена"));
    QTRY_COMPARE(screen.messageText(), QString());
    QCOMPARE(screen.messageRect(), QRect());
    QTRY_COMPARE(picture(screen), before);
    QVERIFY(screen.isRecording());
    QVERIFY(runningTimers(screen).size() <= 1);
}

QTEST_MAIN(TestKaraokeScreen)
#include "test_karaoke_screen.moc"
