// The karaoke screen showing the CD+G graphics of a song: the scroll offsets, the clock going
// forward and back, repainting only what changed, sharp or smooth scaling, what stands over the
// picture, and the songs it cannot show. Where the picture lands in areas of every shape is
// test_picture_painter's.

#include "cdg/cdg_decoder.h"
#include "karaoke/karaoke_screen.h"
#include "karaoke/song_clock.h"
#include "screen_timers.h"
#include "support/cdg_fixtures.h"
#include "ui/design_units.h"

#include <QAccessible>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using TestCdg::CdgWriter;
using TestCdg::Rgb4;

namespace {

class FakeClock : public SongClock {
public:
    qint64 positionMs() const override { return ms; }
    qint64 ms = 0;
};

// The disc's colours in these pictures.
enum Colour { Black = 0, Blue = 1, Red = 2, Green = 3, Yellow = 4 };
const QRgb blue = qRgb(0, 0, 0xFF);
const QRgb red = qRgb(0xFF, 0, 0);
const QRgb green = qRgb(0, 0xFF, 0);
const QRgb yellow = qRgb(0xFF, 0xFF, 0);
const QRgb black = qRgb(0, 0, 0);

// The tile the pictures draw, in tiles of the memory; shown, it starts at pixel (54, 48) of the
// 288 × 192 when the offsets are 0.
constexpr int tileRow = 5;
constexpr int tileColumn = 10;

CdgWriter& idleUntil(CdgWriter& writer, int packet) {
    while (writer.packets() < packet) writer.raw(0, 0);
    return writer;
}

CdgWriter palette() {
    CdgWriter writer;
    writer.colours(false, {Rgb4{0, 0, 0}, Rgb4{0, 0, 15}, Rgb4{15, 0, 0}, Rgb4{0, 15, 0},
                           Rgb4{15, 15, 0}, Rgb4{15, 15, 15}, Rgb4{8, 8, 8}, Rgb4{4, 4, 4}});
    return writer;
}

// A blue memory in a red border; after a second a green tile, after two a yellow memory.
QByteArray tileThenYellow() {
    CdgWriter writer = palette();
    writer.memoryPreset(Blue).borderPreset(Red);
    idleUntil(writer, 300).tile(Blue, Green, tileRow, tileColumn, TestCdg::solidRows(true));
    idleUntil(writer, 600).memoryPreset(Yellow);
    return idleUntil(writer, 900).bytes();
}

// The tile at once, the window moved by the scroll offsets.
QByteArray tileScrolled(int hOffset, int vOffset) {
    CdgWriter writer = palette();
    writer.memoryPreset(Blue).borderPreset(Red);
    writer.tile(Blue, Green, tileRow, tileColumn, TestCdg::solidRows(true));
    writer.scroll(false, Blue, Cdg::NoScroll, hOffset, Cdg::NoScroll, vOffset);
    return idleUntil(writer, 30).bytes();
}

// Where the tile is drawn in the window.
QRectF tileInWindow(const QRect& picture, int hOffset = 0, int vOffset = 0) {
    const qreal sx = picture.width() / 288.0;
    const qreal sy = picture.height() / 192.0;
    const int x = tileColumn * Cdg::tileWidth - Cdg::borderWidth - hOffset;
    const int y = tileRow * Cdg::tileHeight - Cdg::borderHeight - vOffset;
    return QRectF(picture.x() + x * sx, picture.y() + y * sy, Cdg::tileWidth * sx,
                  Cdg::tileHeight * sy);
}

QImage picture(KaraokeScreen& screen) {
    return screen.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage onScreen(KaraokeScreen& screen) {
    return screen.screen()
        ->grabWindow(screen.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QString describe(QRgb pixel) {
    return QStringLiteral("#%1").arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The tile's colour inside it, away from its edges by a pixel and a half, and `around` just as
// far outside each of its edges: whole pixels of a sharp scale at any size.
void checkTile(const QImage& image, const QRectF& tile, QRgb inside, QRgb around) {
    const QRectF in = tile.adjusted(1.5, 1.5, -1.5, -1.5);
    const QRectF out = tile.adjusted(-1.5, -1.5, 1.5, 1.5);
    const QList<std::pair<QPointF, QRgb>> points = {
        {in.topLeft(), inside},
        {in.bottomRight(), inside},
        {in.center(), inside},
        {QPointF(out.left(), tile.center().y()), around},
        {QPointF(out.right(), tile.center().y()), around},
        {QPointF(tile.center().x(), out.top()), around},
        {QPointF(tile.center().x(), out.bottom()), around},
    };
    for (const auto& [point, colour] : points) {
        const QRgb pixel = image.pixel(point.toPoint()) & 0xFFFFFF;
        QVERIFY2(pixel == (colour & 0xFFFFFF),
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(point.x())
                                .arg(point.y())
                                .arg(describe(pixel), describe(colour))));
    }
}

QSet<QRgb> coloursIn(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
    return colours;
}

// Moves the clock and lets the screen draw the frame, as its timer would.
void showFrame(KaraokeScreen& screen, FakeClock& clock, qint64 ms) {
    clock.ms = ms;
    screen.refresh();
    QCoreApplication::processEvents();
}

// What the paints of a window cover.
struct PaintSpy : QObject {
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

}  // namespace

class TestKaraokePicture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }
    void scrollOffsetsMoveThePicture_data();
    void scrollOffsetsMoveThePicture();
    void followsTheClock_data();
    void followsTheClock();
    void repaintsOnlyWhatChanged();
    void framesAddUpToTheWholePicture_data();
    void framesAddUpToTheWholePicture();
    void sharpOrSmooth_data();
    void sharpOrSmooth();
    void transparentShowsTheBorder();
    void whatIsDrawnOverThePicture();
    void problemIsSaid_data();
    void problemIsSaid();
    void songEndedHoldsThePicture_data();
    void songEndedHoldsThePicture();
};

void TestKaraokePicture::scrollOffsetsMoveThePicture_data() {
    QTest::addColumn<int>("hOffset");
    QTest::addColumn<int>("vOffset");

    QTest::newRow("none") << 0 << 0;
    QTest::newRow("left by 3") << 3 << 0;
    QTest::newRow("up by 6") << 0 << 6;
    QTest::newRow("as far as they go") << 5 << 11;
}

void TestKaraokePicture::scrollOffsetsMoveThePicture() {
    QFETCH(int, hOffset);
    QFETCH(int, vOffset);

    KaraokeScreen screen;
    screen.resize(576, 384);
    FakeClock clock;
    clock.ms = 1000;
    // Shown at other offsets first: the new ones move the picture drawn before.
    screen.showPicture(QStringLiteral("Песня"), tileScrolled(2, 1), &clock);
    QCOMPARE(picture(screen).pixel(tileInWindow(screen.pictureRect(), 2, 1).center().toPoint()),
             green);
    screen.showPicture(QStringLiteral("Песня"), tileScrolled(hOffset, vOffset), &clock);
    const QImage image = picture(screen);
    checkTile(image, tileInWindow(screen.pictureRect(), hOffset, vOffset), green, blue);
    // The window moves into the memory's right and bottom border as far as the offsets go.
    QCOMPARE(image.pixel(575, 100), hOffset > 0 ? red : blue);
    QCOMPARE(image.pixel(300, 383), vOffset > 0 ? red : blue);
    QCOMPARE(image.pixel(575 - 2 * hOffset, 100), blue);
    QCOMPARE(image.pixel(300, 383 - 2 * vOffset), blue);
}

void TestKaraokePicture::followsTheClock_data() {
    QTest::addColumn<QList<qint64>>("positions");
    QTest::addColumn<QRgb>("tile");
    QTest::addColumn<QRgb>("rest");

    QTest::newRow("before the tile") << QList<qint64>{500} << blue << blue;
    QTest::newRow("the tile") << QList<qint64>{1500} << green << blue;
    QTest::newRow("the tile, frame by frame") << QList<qint64>{500, 990, 1010} << green << blue;
    QTest::newRow("the memory preset over it") << QList<qint64>{1500, 2500} << yellow << yellow;
    QTest::newRow("past the end") << QList<qint64>{2500, 60000} << yellow << yellow;
    QTest::newRow("back before the preset") << QList<qint64>{2500, 1500} << green << blue;
    QTest::newRow("back before the tile") << QList<qint64>{2500, 500} << blue << blue;
    // Before the first packet, the disc's state before anything: black.
    QTest::newRow("back to the start") << QList<qint64>{2500, 0} << black << black;
}

void TestKaraokePicture::followsTheClock() {
    QFETCH(QList<qint64>, positions);
    QFETCH(QRgb, tile);
    QFETCH(QRgb, rest);

    KaraokeScreen screen;
    screen.resize(600, 400);
    FakeClock clock;
    screen.showPicture(QStringLiteral("Песня"), tileThenYellow(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (qint64 ms : positions) showFrame(screen, clock, ms);
    const QImage image = picture(screen);
    checkTile(image, tileInWindow(screen.pictureRect()), tile, rest);
}

void TestKaraokePicture::repaintsOnlyWhatChanged() {
    KaraokeScreen screen;
    screen.resize(780, 440);  // within the offscreen platform's screen, which grabWindow copies
    FakeClock clock;
    clock.ms = 500;
    screen.showPicture(QStringLiteral("Песня"), tileThenYellow(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    PaintSpy spy;
    screen.installEventFilter(&spy);
    QCoreApplication::processEvents();
    spy.painted = QRegion();
    spy.paints = 0;

    // Frames of the same time, and frames of packets that draw nothing, paint nothing.
    showFrame(screen, clock, 500);
    showFrame(screen, clock, 700);
    showFrame(screen, clock, 990);
    QCOMPARE(spy.paints, 0);

    // A tile paints itself and little around it.
    showFrame(screen, clock, 1010);
    const QRect picture = screen.pictureRect();
    const QRect tile = tileInWindow(picture).toAlignedRect();
    QVERIFY(spy.painted.contains(tile));
    const QRect painted = spy.painted.boundingRect();
    QVERIFY2(painted.width() <= tile.width() + 6 && painted.height() <= tile.height() + 6,
             qPrintable(QStringLiteral("%1 × %2 painted for a tile of %3 × %4")
                            .arg(painted.width())
                            .arg(painted.height())
                            .arg(tile.width())
                            .arg(tile.height())));
    QCOMPARE(onScreen(screen), ::picture(screen));

    // A new colour for the whole memory paints the picture, not the border around it.
    spy.painted = QRegion();
    showFrame(screen, clock, 2500);
    QVERIFY(spy.painted.contains(picture));
    QVERIFY(!spy.painted.intersects(QRect(0, 0, picture.left(), 440)));
    QCOMPARE(onScreen(screen), ::picture(screen));
    QCOMPARE(onScreen(screen).pixel(tile.center()), yellow);

    // A new size paints it all again.
    spy.painted = QRegion();
    screen.resize(700, 300);
    QTRY_VERIFY(spy.painted.contains(screen.rect()));
}

void TestKaraokePicture::framesAddUpToTheWholePicture_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("smooth");

    QTest::newRow("sharp, tall") << QSize(500, 560) << false;
    QTest::newRow("sharp, wide") << QSize(780, 440) << false;
    QTest::newRow("smooth, wide") << QSize(780, 440) << true;
}

void TestKaraokePicture::framesAddUpToTheWholePicture() {
    QFETCH(QSize, size);
    QFETCH(bool, smooth);

    // Tiles, XOR tiles, scrolls and palette loads, frame by frame: what the window shows after
    // repainting only what each frame changed is what a paint of the whole would show.
    KaraokeScreen screen;
    screen.setSmoothPicture(smooth);
    screen.resize(size);
    FakeClock clock;
    screen.showPicture(QStringLiteral("Песня"), TestCdg::song(3), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    for (int frame = 0; frame <= 3 * 60; ++frame) showFrame(screen, clock, frame * 1000 / 60);
    const QImage shown = onScreen(screen);
    const QImage whole = picture(screen);
    QCOMPARE(shown.size(), size);
    // A smooth scale blends a pixel by where the painted part starts: a step of rounding.
    int worst = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = whole.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                              qAbs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(worst <= (smooth ? 2 : 0), qPrintable(QStringLiteral("off by %1").arg(worst)));
}

void TestKaraokePicture::sharpOrSmooth_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<QList<bool>>("signalled");

    QTest::newRow("sharp at first") << QStringList() << false << QList<bool>();
    QTest::newRow("smooth from the menu") << QStringList{"menu"} << true << QList<bool>{true};
    QTest::newRow("smooth, then sharp, from the menu")
        << QStringList{"menu", "menu"} << false << QList<bool>{true, false};
    QTest::newRow("smooth by the program") << QStringList{"on"} << true << QList<bool>{true};
    QTest::newRow("smooth twice is one change")
        << QStringList{"on", "on"} << true << QList<bool>{true};
    QTest::newRow("sharp as it was") << QStringList{"off"} << false << QList<bool>();
}

void TestKaraokePicture::sharpOrSmooth() {
    QFETCH(QStringList, actions);
    QFETCH(bool, smooth);
    QFETCH(QList<bool>, signalled);

    KaraokeScreen screen;
    screen.resize(576, 384);  // twice the disc's pixels
    FakeClock clock;
    clock.ms = 1500;
    screen.showPicture(QStringLiteral("Песня"), tileThenYellow(), &clock);
    QCOMPARE(screen.contextMenuPolicy(), Qt::ActionsContextMenu);
    auto* item = screen.findChild<QAction*>(QStringLiteral("mnuSmoothPicture"));
    QVERIFY(item);
    QVERIFY(screen.actions().contains(item));
    QCOMPARE(item->text(), QStringLiteral("Сглаживание картинки"));
    QVERIFY(item->isCheckable());
    QSignalSpy changed(&screen, &KaraokeScreen::smoothPictureChanged);
    for (const QString& action : actions) {
        if (action == u"menu")
            item->trigger();
        else
            screen.setSmoothPicture(action == u"on");
    }
    QCOMPARE(screen.smoothPicture(), smooth);
    QCOMPARE(item->isChecked(), smooth);
    QList<bool> got;
    for (const QList<QVariant>& arguments : changed) got.append(arguments.at(0).toBool());
    QCOMPARE(got, signalled);

    // Sharp, the tile is an exact 12 × 24 block of pixels; smooth, its edges blend into the
    // blue around it.
    const QImage image = picture(screen);
    const QRect tile = tileInWindow(screen.pictureRect()).toRect();
    QCOMPARE(tile, QRect(108, 96, 12, 24));
    QCOMPARE(coloursIn(image, tile.adjusted(2, 2, -2, -2)), QSet<QRgb>{green});
    const QSet<QRgb> edges = coloursIn(image, tile.adjusted(-2, -2, 2, 2));
    if (smooth) {
        QVERIFY(edges.size() > 2);
    } else {
        QCOMPARE(edges, (QSet<QRgb>{green, blue}));
        QCOMPARE(coloursIn(image, tile), QSet<QRgb>{green});
    }
}

void TestKaraokePicture::transparentShowsTheBorder() {
    // With nothing behind the picture, its transparent colour shows as the border's.
    CdgWriter writer = palette();
    writer.memoryPreset(Blue).borderPreset(Red);
    writer.tile(Blue, Green, tileRow, tileColumn, TestCdg::solidRows(true));
    writer.transparent(Green);
    idleUntil(writer, 30);
    KaraokeScreen screen;
    screen.resize(576, 384);
    FakeClock clock;
    clock.ms = 1000;
    screen.showPicture(QStringLiteral("Песня"), writer.bytes(), &clock);
    checkTile(picture(screen), tileInWindow(screen.pictureRect()), red, blue);
}

void TestKaraokePicture::whatIsDrawnOverThePicture() {
    KaraokeScreen screen;
    screen.resize(600, 400);
    FakeClock clock;
    clock.ms = 1500;
    screen.showSong(QStringLiteral("Другая"), Lyrics::SongWords(), &clock);
    screen.showPicture(QStringLiteral("Песня 3"), tileThenYellow(), &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    // No title over the disc's own words: the picture's top is the disc's.
    const QRect p = screen.pictureRect();
    QCOMPARE(coloursIn(picture(screen), QRect(p.left(), p.top(), p.width(), p.height() / 4)),
             QSet<QRgb>{blue});
    QCOMPARE(screen.titleText(), QStringLiteral("Песня 3"));
    QCOMPARE(screen.noticeText(), QString());
    QCOMPARE(screen.currentLineText(), QString());

    // Screen readers hear the song, and no line.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&screen);
    QVERIFY(window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Текст песни: Песня 3"));
    QCOMPARE(screen.accessibleDescription(), QString());
    auto* line = screen.findChild<QLabel*>(QStringLiteral("currentLine"));
    QVERIFY(line);
    QCOMPARE(line->accessibleName(), QString());

    // The corner of the key and tempo stands over the picture, on the screen's background.
    screen.setAdjustText(QStringLiteral("Тональность +2"));
    const QRect corner = screen.adjustTextRect();
    QVERIFY(p.contains(corner));
    const QSet<QRgb> inCorner = coloursIn(picture(screen), corner);
    QVERIFY(inCorner.contains(KaraokeScreen::backgroundColor().rgb()));
    QVERIFY(inCorner.size() > 2);  // the text itself
    QVERIFY(!inCorner.contains(blue));
    QTRY_COMPARE(onScreen(screen), picture(screen));
    // So do the mark of a recording and a message, each on a patch of its own.
    screen.setRecording(true);
    screen.showMessage(QStringLiteral("Микрофон отключён"));
    for (const QRect& patch : {screen.recordingMarkRect(), screen.messageRect()}) {
        QVERIFY(p.contains(patch));
        const QSet<QRgb> colours = coloursIn(picture(screen), patch);
        QVERIFY(colours.contains(KaraokeScreen::backgroundColor().rgb()));
        QVERIFY(colours.size() > 2);
        QVERIFY(!colours.contains(blue));
    }
    QVERIFY(coloursIn(picture(screen), screen.recordingMarkRect())
                .contains(KaraokeScreen::recordingColor().rgb()));
    QTRY_COMPARE(onScreen(screen), picture(screen));
    screen.showMessage(QString());

    // The frame timer runs for it as for words, and full screen is as it was.
    QCOMPARE(runningTimers(screen).size(), 1);
    QTest::mouseDClick(&screen, Qt::LeftButton, {}, p.center());
    QVERIFY(screen.isFullScreen());
    const QRect full = screen.pictureRect();
    QVERIFY(screen.rect().contains(full));
    QVERIFY(full.width() == screen.width() || full.height() == screen.height());
    QTest::keyClick(&screen, Qt::Key_F11);
    QVERIFY(!screen.isFullScreen());
}

void TestKaraokePicture::problemIsSaid_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("after nothing") << QString();
    QTest::newRow("after a picture") << QStringLiteral("picture");
    QTest::newRow("after words") << QStringLiteral("words");
}

void TestKaraokePicture::problemIsSaid() {
    QFETCH(QString, before);

    KaraokeScreen screen;
    screen.resize(800, 450);
    FakeClock clock;
    clock.ms = 1500;
    Lyrics::SongWords words;
    words.lines = {Lyrics::Line{{{QStringLiteral("Ой"), 1000, 2000}}, true}};
    if (before == u"picture")
        screen.showPicture(QStringLiteral("Другая"), tileThenYellow(), &clock);
    else if (before == u"words")
        screen.showSong(QStringLiteral("Другая"), words, &clock);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    const QString text =
        QStringLiteral("Графику этой песни прочитать не удалось: файл CD+G повреждён или пуст");
    screen.showProblem(QStringLiteral("Песня 3"), text);
    QCOMPARE(screen.showing(), KaraokeScreen::Showing::SongWithoutWords);
    QCOMPARE(screen.titleText(), QStringLiteral("Песня 3"));
    QCOMPARE(screen.noticeText(), text);
    QCOMPARE(screen.pictureRect(), QRect());
    QCOMPARE(screen.accessibleDescription(), text);
    QVERIFY(runningTimers(screen).isEmpty());  // nothing moves
    // Said on the screen in full, below the name, on the screen's own background.
    const QImage image = picture(screen);
    QCOMPARE(image.pixel(0, 0), KaraokeScreen::backgroundColor().rgb());
    QVERIFY(!coloursIn(image, QRect(0, 270, 800, 180)).contains(blue));
    QVERIFY(coloursIn(image, QRect(0, 250, 800, 40)).size() > 2);
    QVERIFY(coloursIn(image, QRect(0, 290, 800, 40)).size() > 2);  // a second line of it

    // The next song without words says its own.
    screen.showSong(QStringLiteral("Песня 4"), Lyrics::SongWords(), &clock);
    QCOMPARE(screen.noticeText(), QStringLiteral("Без текста"));
}

void TestKaraokePicture::songEndedHoldsThePicture_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("held, then calm") << QStringLiteral("wait");
    QTest::newRow("cleared during the hold") << QStringLiteral("clear");
    QTest::newRow("hidden during the hold") << QStringLiteral("hide");
    QTest::newRow("the calm screen asked for") << QStringLiteral("nothing");
}

void TestKaraokePicture::songEndedHoldsThePicture() {
    QFETCH(QString, then);

    KaraokeScreen screen;
    screen.resize(600, 400);
    screen.setEndHoldMs(then == u"wait" ? 100 : 60000);
    auto clock = std::make_unique<FakeClock>();
    clock->ms = 1500;
    screen.showPicture(QStringLiteral("Песня"), tileThenYellow(), clock.get());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.songEnded();
    // The clock may go with the song: it is not read again, and the last picture stays.
    clock.reset();
    screen.refresh();
    QCOMPARE(screen.showing(), KaraokeScreen::Showing::SongWithPicture);
    checkTile(picture(screen), tileInWindow(screen.pictureRect()), green, blue);
    QCOMPARE(runningTimers(screen).size(), 1);  // the hold's, not the frames'

    if (then == u"wait") {
        QTRY_COMPARE(screen.showing(), KaraokeScreen::Showing::Nothing);
    } else {
        if (then == u"clear")
            screen.clear();
        else if (then == u"hide")
            screen.hide();
        else
            screen.showNothing();
        QCOMPARE(screen.showing(), KaraokeScreen::Showing::Nothing);
    }
    QCOMPARE(screen.pictureRect(), QRect());
    QCOMPARE(screen.titleText(), QStringLiteral("Lirovane"));
    QVERIFY(runningTimers(screen).isEmpty());
    screen.show();
    QVERIFY(!coloursIn(picture(screen), screen.rect()).contains(blue));
}

QTEST_MAIN(TestKaraokePicture)
#include "test_karaoke_picture.moc"
