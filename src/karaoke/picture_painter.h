#pragma once

// The CD+G graphics of one song as the karaoke screen shows them at a moment: the disc's
// 288 × 192 picture scaled to the rectangle it is given with its shape kept, sharp blocks of the
// disc's pixels or smooth, in the disc's border colour around it. It paints into any QPainter,
// so it needs no window.
//
// A move to a new moment decodes the stream that far and says which part of the rectangle
// changed: the rows of tiles that were drawn, or all of it for new colours or a scroll.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRegion>

#include <array>
#include <memory>

class QPainter;

namespace Cdg {
class CdgDecoder;
}

class PicturePainter {
public:
    // The stream of one song, shown as the disc is before its first packet: all black.
    explicit PicturePainter(const QByteArray& cdg);
    ~PicturePainter();
    PicturePainter(const PicturePainter&) = delete;
    PicturePainter& operator=(const PicturePainter&) = delete;

    // Where it paints, in the painter's logical coordinates.
    void setArea(const QRect& area) { area_ = area; }
    QRect area() const { return area_; }
    // The largest 3:2 rectangle `area` holds, in its middle: where the picture goes.
    static QRect placed(const QRect& area);
    QRect pictureRect() const { return placed(area_); }

    // Scaled smoothly, or (by default) as sharp blocks of the disc's pixels.
    void setSmooth(bool smooth) { smooth_ = smooth; }
    bool smooth() const { return smooth_; }

    // Any moment, in any order; what of the area must be painted again for it.
    QRegion setPosition(qint64 positionMs);

    // Covers the whole area (the painter's clip keeps it to what changed).
    void paint(QPainter& painter) const;
    // The colour around the picture.
    QRgb borderColour() const { return colours_[std::size_t(border_)]; }

private:
    // Takes what the decoder has drawn since the last take into picture_.
    QRegion takePicture();
    QRect areaRectOf(const QRect& memory) const;

    QByteArray cdg_;
    std::unique_ptr<Cdg::CdgDecoder> decoder_;
    QRect area_;
    bool smooth_ = false;
    // The decoder's memory as last drawn: its colour indexes, and their colours. The painter
    // scales 32-bit pixels several times faster than 8-bit ones of a colour table (2 ms of CPU
    // against 10 for a full-HD window), so each frame turns what changed into colours itself.
    QByteArray pixels_;
    QImage picture_;
    std::array<quint32, 16> palette_{};  // as the decoder gave it, to see it change
    std::array<QRgb, 16> colours_{};     // as drawn
    int border_ = 0;
    int hOffset_ = 0;
    int vOffset_ = 0;
    quint64 changes_ = 0;  // the decoder's changes() that picture_ shows
};
