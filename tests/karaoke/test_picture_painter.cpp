// The painter of the CD+G picture, into a QImage, with no window: where the picture lands in
// rectangles of every shape and place, the border's colour around it and nowhere else, and that
// painting only what each frame changed adds up to a fresh paint at sizes beyond a screen's.

#include "cdg/cdg_decoder.h"
#include "karaoke/picture_painter.h"
#include "support/cdg_fixtures.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>

using TestCdg::CdgWriter;
using TestCdg::Rgb4;

namespace {

const QRgb untouched = qRgb(0xFF, 0x00, 0xFF);
const QRgb blue = qRgb(0, 0, 0xFF);
const QRgb red = qRgb(0xFF, 0, 0);
const QRgb green = qRgb(0, 0xFF, 0);
const QRgb black = qRgb(0, 0, 0);

constexpr int tileRow = 5;
constexpr int tileColumn = 10;

// A blue memory in a red border, and a green tile.
QByteArray tileOnBlue() {
    CdgWriter writer;
    writer.colours(false, {Rgb4{0, 0, 0}, Rgb4{0, 0, 15}, Rgb4{15, 0, 0}, Rgb4{0, 15, 0},
                           Rgb4{15, 15, 0}, Rgb4{15, 15, 15}, Rgb4{8, 8, 8}, Rgb4{4, 4, 4}});
    writer.memoryPreset(1).borderPreset(2);
    writer.tile(1, 3, tileRow, tileColumn, TestCdg::solidRows(true));
    while (writer.packets() < 30) writer.raw(0, 0);
    return writer.bytes();
}

QRectF tileIn(const QRect& picture) {
    const qreal sx = picture.width() / 288.0;
    const qreal sy = picture.height() / 192.0;
    return QRectF(picture.x() + (tileColumn * Cdg::tileWidth - Cdg::borderWidth) * sx,
                  picture.y() + (tileRow * Cdg::tileHeight - Cdg::borderHeight) * sy,
                  Cdg::tileWidth * sx, Cdg::tileHeight * sy);
}

QImage canvas(const QRect& area) {
    QImage image(area.right() + 20, area.bottom() + 20, QImage::Format_RGB32);
    image.fill(untouched);
    return image;
}

void paintAll(const PicturePainter& painter, QImage& image) {
    QPainter p(&image);
    painter.paint(p);
}

}  // namespace

class TestPicturePainter : public QObject {
    Q_OBJECT
private slots:
    void pictureFitsTheArea_data();
    void pictureFitsTheArea();
    void framesAddUp_data();
    void framesAddUp();
};

void TestPicturePainter::pictureFitsTheArea_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("picture");

    QTest::newRow("3:2") << QRect(0, 0, 600, 400) << QRect(0, 0, 600, 400);
    QTest::newRow("twice the disc") << QRect(0, 0, 576, 384) << QRect(0, 0, 576, 384);
    QTest::newRow("wide") << QRect(0, 0, 1200, 400) << QRect(300, 0, 600, 400);
    QTest::newRow("tall") << QRect(0, 0, 400, 900) << QRect(0, 316, 400, 267);
    QTest::newRow("full HD") << QRect(0, 0, 1920, 1080) << QRect(150, 0, 1620, 1080);
    QTest::newRow("smallest window") << QRect(0, 0, 320, 180) << QRect(25, 0, 270, 180);
    QTest::newRow("wide, away from the corner")
        << QRect(40, 30, 1200, 400) << QRect(340, 30, 600, 400);
    QTest::newRow("tall, away from the corner")
        << QRect(7, 50, 400, 900) << QRect(7, 366, 400, 267);
    QTest::newRow("4K") << QRect(0, 0, 3840, 2160) << QRect(300, 0, 3240, 2160);
}

void TestPicturePainter::pictureFitsTheArea() {
    QFETCH(QRect, area);
    QFETCH(QRect, picture);

    PicturePainter painter(tileOnBlue());
    painter.setArea(area);
    QCOMPARE(painter.pictureRect(), picture);
    QCOMPARE(PicturePainter::placed(area), picture);

    // Before its first packet the disc is black, border and all.
    QImage image = canvas(area);
    paintAll(painter, image);
    QCOMPARE(image.pixel(picture.center()), black);
    QCOMPARE(image.pixel(area.topLeft()), black);

    QCOMPARE(painter.setPosition(1000), QRegion(area));  // new colours: all of it
    paintAll(painter, image);
    const QRectF tile = tileIn(picture).adjusted(1.5, 1.5, -1.5, -1.5);
    QCOMPARE(image.pixel(tile.center().toPoint()), green);
    QCOMPARE(image.pixel(tile.topLeft().toPoint()), green);
    QCOMPARE(image.pixel(tile.bottomRight().toPoint()), green);
    // The memory's own border is not part of the picture; the area's rest is in its colour,
    // and what lies outside the area is left as it was.
    QCOMPARE(image.pixel(picture.topLeft()), blue);
    QCOMPARE(image.pixel(picture.bottomRight()), blue);
    for (const QRect& letterbox : QRegion(area) - picture) {
        QCOMPARE(image.pixel(letterbox.topLeft()), red);
        QCOMPARE(image.pixel(letterbox.center()), red);
        QCOMPARE(image.pixel(letterbox.bottomRight()), red);
    }
    for (const QRect& outside : QRegion(image.rect()) - area) {
        QCOMPARE(image.pixel(outside.topLeft()), untouched);
        QCOMPARE(image.pixel(outside.bottomRight()), untouched);
    }
}

void TestPicturePainter::framesAddUp_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("smooth");

    QTest::newRow("sharp, full HD") << QRect(0, 0, 1920, 1080) << false;
    QTest::newRow("smooth, full HD") << QRect(0, 0, 1920, 1080) << true;
    QTest::newRow("sharp, tall, away from the corner") << QRect(13, 7, 500, 560) << false;
    QTest::newRow("smooth, wide, away from the corner") << QRect(21, 9, 900, 400) << true;
    QTest::newRow("sharp, 4K") << QRect(0, 0, 3840, 2160) << false;
}

void TestPicturePainter::framesAddUp() {
    QFETCH(QRect, area);
    QFETCH(bool, smooth);

    // Tiles, XOR tiles, scrolls and palette loads, frame by frame, each frame painting only
    // what it changed: the image is what one paint of the last moment gives.
    const QByteArray cdg = TestCdg::song(3);
    PicturePainter painter(cdg);
    painter.setArea(area);
    painter.setSmooth(smooth);
    QImage frames = canvas(area);
    paintAll(painter, frames);
    int partial = 0;
    for (int frame = 0; frame <= 3 * 60; ++frame) {
        const QRegion changed = painter.setPosition(frame * 1000 / 60);
        if (changed.isEmpty())
            continue;
        QVERIFY(area.contains(changed.boundingRect()));
        if (changed != QRegion(area))
            ++partial;
        QPainter p(&frames);
        p.setClipRegion(changed);
        painter.paint(p);
    }
    QVERIFY(partial > 10);

    PicturePainter fresh(cdg);
    fresh.setArea(area);
    fresh.setSmooth(smooth);
    fresh.setPosition(3000);
    QImage whole = canvas(area);
    paintAll(fresh, whole);
    // A smooth scale blends a pixel by where the painted part starts: a step of rounding that
    // grows with the scale (4 at full HD); a change left unpainted is off by far more.
    int worst = 0;
    for (int y = 0; y < whole.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(frames.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        for (int x = 0; x < whole.width(); ++x)
            worst = std::max({worst, qAbs(qRed(a[x]) - qRed(b[x])),
                              qAbs(qGreen(a[x]) - qGreen(b[x])), qAbs(qBlue(a[x]) - qBlue(b[x]))});
    }
    QVERIFY2(worst <= (smooth ? 8 : 0), qPrintable(QStringLiteral("off by %1").arg(worst)));
}

QTEST_MAIN(TestPicturePainter)
#include "test_picture_painter.moc"
