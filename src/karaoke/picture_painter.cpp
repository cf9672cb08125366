/*
 * Plays a CD+G stream into an image and paints that image scaled into an area. setPosition() has
 * the decoder work up to a moment, then takePicture() compares the decoder's memory with the copy
 * in pixels_, recolours what differs and returns the part of the area to paint again. paint()
 * draws from the image alone, so it shows the moment last set.
 */
#include "karaoke/picture_painter.h"

#include "cdg/cdg_decoder.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

PicturePainter::PicturePainter(const QByteArray& cdg)
    : cdg_(cdg),
      decoder_(std::make_unique<Cdg::CdgDecoder>()),
      pixels_(Cdg::screenWidth * Cdg::screenHeight, '\0'),
      picture_(Cdg::screenWidth, Cdg::screenHeight, QImage::Format_RGB32) {
    // No palette of the decoder's yet: the first take is of the whole memory.
    changes_ = decoder_->changes() - 1;
    // With the counter set one off, this call gets past the early return in takePicture().
    takePicture();
}

// Defined here, where the decoder's type is complete, as unique_ptr needs to delete it.
PicturePainter::~PicturePainter() = default;

// Fits by width first and falls back to the height if that is too tall. For 288 × 192 in 1920 ×
// 1080, the full width would need 1280 rows, so the picture becomes 1620 × 1080 with 150 free on
// each side.
QRect PicturePainter::placed(const QRect& area) {
    const int w = area.width();
    const int h = area.height();
    int pictureWidth = w;
    int pictureHeight = qRound(w * qreal(Cdg::visibleHeight) / Cdg::visibleWidth);
    if (pictureHeight > h) {
        pictureHeight = h;
        pictureWidth = std::min(w, qRound(h * qreal(Cdg::visibleWidth) / Cdg::visibleHeight));
    }
    return QRect(area.x() + (w - pictureWidth) / 2, area.y() + (h - pictureHeight) / 2,
                 pictureWidth, pictureHeight);
}

QRegion PicturePainter::setPosition(qint64 positionMs) {
    decoder_->decodeTo(Cdg::packetAtMs(positionMs), cdg_);
    return takePicture();
}

// Maps a rectangle of the decoder's memory to the area, using the offsets last taken. At a scale
// of 2, memory 10 to 16 past the visible left edge lands on 20 to 32, widened to 19 to 33, or to
// 17 to 35 when smooth. What lies outside the visible part is clipped away.
QRect PicturePainter::areaRectOf(const QRect& memory) const {
    const QRect picture = pictureRect();
    const qreal sx = picture.width() / qreal(Cdg::visibleWidth);
    const qreal sy = picture.height() / qreal(Cdg::visibleHeight);
    const QRectF shown(picture.x() + (memory.x() - Cdg::borderWidth - hOffset_) * sx,
                       picture.y() + (memory.y() - Cdg::borderHeight - vOffset_) * sy,
                       memory.width() * sx, memory.height() * sy);
    // A smooth scale blends each pixel into its neighbours' places as well.
    const qreal reach = smooth_ ? std::ceil(std::max(sx, sy)) + 1 : 1;
    return shown.adjusted(-reach, -reach, reach, reach).toAlignedRect() & picture;
}

QRegion PicturePainter::takePicture() {
    const Cdg::CdgDecoder& decoder = *decoder_;
    if (decoder.changes() == changes_)
        return QRegion();
    changes_ = decoder.changes();

    const std::array<quint32, Cdg::colourCount> palette = decoder.palette();
    // A changed offset moves the whole picture even if no pixel in memory changed.
    bool whole = hOffset_ != decoder.hOffset() || vOffset_ != decoder.vOffset();
    hOffset_ = decoder.hOffset();
    vOffset_ = decoder.vOffset();
    // The indices may be unchanged while their colours are not, so a recolour skips the comparison
    // below and converts every row in full.
    const bool recolour = palette != palette_ || border_ != decoder.borderColour();
    if (recolour) {
        palette_ = palette;
        border_ = decoder.borderColour();
        // With no video behind the picture, its transparent colour shows the border's.
        const QRgb border = palette[std::size_t(border_)] | 0xFF000000u;
        for (int i = 0; i < Cdg::colourCount; ++i) {
            const QRgb colour = palette[std::size_t(i)];
            colours_[std::size_t(i)] = qAlpha(colour) ? colour : border;
        }
        whole = true;
    }

    // Only the rows that changed are taken, each as far as it changed, and only the rows of
    // tiles they belong to are painted again.
    QRegion changed;
    QRect band;
    int bandRow = -1;
    for (int y = 0; y < Cdg::screenHeight; ++y) {
        const uchar* from = decoder.pixels() + y * Cdg::screenWidth;
        auto* shown = reinterpret_cast<uchar*>(pixels_.data()) + y * Cdg::screenWidth;
        int left = 0;
        int right = Cdg::screenWidth - 1;
        if (!recolour) {
            // Rows that are equal must be left here: the two scans below have no bound of their
            // own and stop only because some byte differs.
            if (std::memcmp(from, shown, Cdg::screenWidth) == 0)
                continue;
            while (from[left] == shown[left]) ++left;
            while (from[right] == shown[right]) --right;
        }
        std::memcpy(shown + left, from + left, std::size_t(right - left + 1));
        auto* colour = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        for (int x = left; x <= right; ++x) colour[x] = colours_[from[x]];
        // Rows are still copied and coloured when everything will be painted; just the bands are
        // not needed.
        if (whole)
            continue;
        // Changed rows of one tile row grow into a single rectangle, which is added once a later
        // tile row begins.
        if (y / Cdg::tileHeight != bandRow) {
            if (!band.isNull())
                changed += areaRectOf(band);
            band = QRect();
            bandRow = y / Cdg::tileHeight;
        }
        band |= QRect(left, y, right - left + 1, 1);
    }
    if (whole)
        return area_;
    // The loop adds a band when the next one starts, so the last is still open here.
    if (!band.isNull())
        changed += areaRectOf(band);
    return changed;
}

// Takes no dirty rectangle and draws the whole area; limiting it is left to the painter's clip.
void PicturePainter::paint(QPainter& painter) const {
    // What the picture leaves of the area, in the border colour.
    const QColor border = QColor::fromRgb(borderColour());
    const QRect a = area_;
    const QRect p = pictureRect();
    painter.fillRect(QRect(a.x(), a.y(), a.width(), p.top() - a.y()), border);
    // QRect's bottom() and right() are the last pixels inside, hence the + 1 for the start and the
    // plain difference for the size.
    painter.fillRect(QRect(a.x(), p.bottom() + 1, a.width(), a.bottom() - p.bottom()), border);
    painter.fillRect(QRect(a.x(), p.top(), p.left() - a.x(), p.height()), border);
    painter.fillRect(QRect(p.right() + 1, p.top(), a.right() - p.right(), p.height()), border);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    // The offsets shift the part of the image that is read, so scrolling needs no pixels moved.
    painter.drawImage(p, picture_,
                      QRect(Cdg::borderWidth + hOffset_, Cdg::borderHeight + vOffset_,
                            Cdg::visibleWidth, Cdg::visibleHeight));
}
