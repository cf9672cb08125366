// The painter of the words, into a QImage, with no window: how far the sung colour reaches at any
// pixel ratio, and that painting only what each move to a new moment changed adds up to a fresh
// paint, in rectangles that do not start at the image's corner and at sizes beyond a screen's.

#include "karaoke/lyrics_painter.h"
#include "karaoke/screen_style.h"
#include "ui/design_units.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <initializer_list>
#include <memory>

using Lyrics::Line;
using Lyrics::SongWords;
using Lyrics::Syllable;

namespace {

// Outside the painter's area: it must stay untouched.
const QRgb untouched = qRgb(0xFF, 0x00, 0xFF);

Line line(std::initializer_list<Syllable> syllables, bool startsParagraph = false) {
    Line made;
    made.syllables = syllables;
    made.startsParagraph = startsParagraph;
    return made;
}

// Two syllables of the same letters, so that each takes half of the line's width; a second
// line; a third in a new paragraph after a break long enough for a countdown.
SongWords song() {
    SongWords words;
    words.title = QStringLiteral("Катюша");
    const QString half = QStringLiteral("ШШШШ");
    words.lines = {
        line({{half, 1000, 2000}, {half, 2000, 3000}}, true),
        line({{QStringLiteral("ещё "), 3500, 4000}, {QStringLiteral("раз"), 4000, 5000}}),
        line({{QStringLiteral("и всё"), 15000, 16000}}, true),
    };
    return words;
}

bool near(QRgb pixel, const QColor& color, int tolerance = 40) {
    return qAbs(qRed(pixel) - color.red()) + qAbs(qGreen(pixel) - color.green()) +
               qAbs(qBlue(pixel) - color.blue()) <=
           tolerance;
}

// An image that holds `area` and a margin around it, at the pixel ratio.
QImage canvas(const QRect& area, qreal dpr) {
    const QSize logical(area.right() + 20, area.bottom() + 20);
    QImage image((QSizeF(logical) * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(untouched);
    return image;
}

void paintAll(const LyricsPainter& painter, QImage& image) {
    QPainter p(&image);
    painter.paint(p, painter.area());
}

// How far the sung colour reaches into the ink of a band of device pixels, 0..1.
qreal sungReach(const QImage& image, const QRect& band) {
    int firstInk = -1, lastInk = -1, lastSung = -1;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool ink = false, sung = false;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            ink = ink || !near(pixel, ScreenStyle::background(), 60);
            sung = sung || near(pixel, ScreenStyle::sung());
        }
        if (ink) {
            if (firstInk < 0)
                firstInk = x;
            lastInk = x;
        }
        if (sung)
            lastSung = x;
    }
    return lastSung < 0 ? 0 : qreal(lastSung - firstInk + 1) / (lastInk - firstInk + 1);
}

QRect inDevicePixels(const QRect& logical, qreal dpr) {
    return QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect();
}

}  // namespace

class TestLyricsPainter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }
    void sungColour_data();
    void sungColour();
    void repaintsAddUp_data();
    void repaintsAddUp();
};

void TestLyricsPainter::sungColour_data() {
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qreal>("reach");  // how far the sung colour reaches into the line

    for (qreal dpr : {1.0, 1.5, 2.0}) {
        const QByteArray at = "at " + QByteArray::number(dpr) + ", ";
        QTest::newRow(at + "before the line") << dpr << qint64(500) << 0.0;
        QTest::newRow(at + "first syllable, 50 %") << dpr << qint64(1500) << 0.25;
        QTest::newRow(at + "first syllable sung") << dpr << qint64(2000) << 0.5;
        QTest::newRow(at + "second syllable, 50 %") << dpr << qint64(2500) << 0.75;
        QTest::newRow(at + "line sung") << dpr << qint64(3200) << 1.0;
    }
}

void TestLyricsPainter::sungColour() {
    QFETCH(qreal, dpr);
    QFETCH(qint64, position);
    QFETCH(qreal, reach);

    LyricsPainter painter;
    painter.setArea(QRect(0, 0, 1000, 560), dpr);
    painter.setWords(song());
    painter.setPosition(position);
    QImage image = canvas(painter.area(), dpr);
    paintAll(painter, image);

    const QRect line = inDevicePixels(painter.currentLineRect(), dpr);
    const qreal got = sungReach(image, line);
    QVERIFY2(qAbs(got - reach) < 0.06,
             qPrintable(QStringLiteral("sung colour reaches %1 of the line").arg(got)));

    // The next line waits in neither colour of the current one, and nothing else is sung.
    const QRect below = inDevicePixels(QRect(0, painter.currentLineRect().bottom() + 1, 1000,
                                             560 - painter.currentLineRect().bottom() - 1),
                                       dpr);
    bool ink = false;
    for (int y = below.top(); y <= below.bottom(); ++y) {
        for (int x = below.left(); x <= below.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(!near(pixel, ScreenStyle::sung()) && !near(pixel, ScreenStyle::unsung()));
            ink = ink || !near(pixel, ScreenStyle::background(), 60);
        }
    }
    QVERIFY(ink);
}

void TestLyricsPainter::repaintsAddUp_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<qreal>("dpr");

    QTest::newRow("a window") << QRect(0, 0, 780, 440) << 1.0;
    QTest::newRow("away from the corner") << QRect(37, 21, 640, 360) << 1.0;
    QTest::newRow("twice the pixels") << QRect(0, 0, 800, 450) << 2.0;
    QTest::newRow("half as many again, away from the corner") << QRect(11, 5, 700, 400) << 1.5;
    QTest::newRow("4K") << QRect(0, 0, 3840, 2160) << 1.0;
}

void TestLyricsPainter::repaintsAddUp() {
    QFETCH(QRect, area);
    QFETCH(qreal, dpr);

    // Frame by frame, each painting only what the move changed, through the lines sung, the
    // countdown of the next paragraph and its first line: at each stop the image is what one
    // paint of that moment gives, and nothing outside the area is touched.
    const auto painterAt = [&](qint64 ms) {
        auto made = std::make_unique<LyricsPainter>();
        made->setArea(area, dpr);
        made->setWords(song());
        made->setTitle(QStringLiteral("Катюша"));
        made->setPosition(ms);
        return made;
    };
    const auto painter = painterAt(0);
    QImage frames = canvas(area, dpr);
    paintAll(*painter, frames);
    qint64 ms = 0;
    for (qint64 stop : {2520, 4400, 12520, 13520, 15600}) {
        for (; ms <= stop; ms += 40) {
            const LyricsPainter::Change change = painter->setPosition(ms);
            if (change.region.isEmpty())
                continue;
            QVERIFY(area.contains(change.region.boundingRect()));
            QPainter p(&frames);
            p.setClipRegion(change.region);
            painter->paint(p, change.region.boundingRect());
        }
        QImage whole = canvas(area, dpr);
        paintAll(*painterAt(stop), whole);
        QVERIFY2(frames == whole, qPrintable(QStringLiteral("at %1 ms").arg(stop)));
    }
    QCOMPARE(painter->cursor().currentLine(), 2);
    const QRect outside = inDevicePixels(area, dpr).adjusted(-1, -1, 1, 1);
    for (int x = 0; x < frames.width(); ++x)
        for (int y : {outside.top(), outside.bottom()})
            if (y >= 0 && y < frames.height())
                QCOMPARE(frames.pixel(x, y), untouched);
    for (int y = 0; y < frames.height(); ++y)
        for (int x : {outside.left(), outside.right()})
            if (x >= 0 && x < frames.width())
                QCOMPARE(frames.pixel(x, y), untouched);
}

QTEST_MAIN(TestLyricsPainter)
#include "test_lyrics_painter.moc"
