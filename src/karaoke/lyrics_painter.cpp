/*
 * Turns a song's words at a moment into pixels: layOut() picks one font size for both lines, draws
 * them into pixmaps and notes where each syllable starts and ends, and later frames just move the
 * edge of the sung colour. setWords(), setArea() and setPosition() change that state; paint() is
 * const and draws what they left, so a new position has to be set before it is painted. The cursor
 * decides which lines are shown, and the layout is redone when that choice, the words or the area
 * changes.
 */
#include "karaoke/lyrics_painter.h"

#include "karaoke/screen_style.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The longer of the two lines fills this much of the area's width...
constexpr qreal fillWidth = ScreenStyle::fillWidth;
// ...unless the two lines with the gap between them would then take more of its height.
constexpr qreal fillHeight = 0.5;
constexpr qreal lineGap = 0.3;  // of a line's height
// The middle of the two lines, a little below the area's, leaving room for the countdown.
constexpr qreal linesCentre = 0.56;

// A word's last syllable carries the blank after it, which must not push the line off centre.
QString withoutTrailingBlanks(const QString& text) {
    // Text of nothing but blanks stops at 0 and gives an empty string.
    int end = int(text.size());
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

}  // namespace

// A fresh cursor replaces the old one, and no region is returned, so the caller has to have the
// whole area painted again. The title is not touched.
void LyricsPainter::setWords(const Lyrics::SongWords& words) {
    cursor_ = LyricsCursor(words);
    layOut();
}

void LyricsPainter::setArea(const QRect& area, qreal devicePixelRatio) {
    // Laying out draws every pixmap again, so repeated calls with the same values must end here.
    // The cursor keeps its moment, and a resize in mid-song goes on from there.
    if (area == area_ && devicePixelRatio == dpr_)
        return;
    area_ = area;
    dpr_ = devicePixelRatio;
    layOut();
}

LyricsPainter::Change LyricsPainter::setPosition(qint64 positionMs) {
    cursor_.setPosition(positionMs);
    Change change;
    // A new pair of lines can change the font size and with it every rectangle, so the whole area
    // is reported. layOut() also renews the countdown and the sung reach, which is why the checks
    // below can be skipped.
    if (cursor_.currentLine() != current_.line || cursor_.nextLine() != next_.line) {
        layOut();
        change.region = area_;
        change.newLines = true;
        return change;
    }
    // Reported when the number goes as well as when it comes, so that the last digit is wiped.
    if (cursor_.countdown() != shownCountdown_) {
        shownCountdown_ = cursor_.countdown();
        change.region += countdownRect_;
    }
    const int sung = sungPixels();
    if (sung != sungPx_) {
        // Only the strip between the old and the new edge of the colour changes.
        const int from = int(std::floor(std::min(sung, sungPx_) / dpr_)) - 1;
        // The reach is in device pixels, the region in logical ones, so the strip is rounded
        // outwards with a pixel to spare on each side: a move from 30 to 45 at a ratio of 1.5
        // gives 19 to 31. Taking the minimum and maximum covers a step back too.
        const int to = int(std::ceil(std::max(sung, sungPx_) / dpr_)) + 1;
        sungPx_ = sung;
        const QRect& r = current_.rect;
        change.region += QRect(r.x() + from, r.y(), to - from, r.height());
    }
    return change;
}

void LyricsPainter::layOut() {
    const int w = area_.width();
    const int h = area_.height();
    titleFont_ = ScreenStyle::font(std::clamp(qRound(h * 0.04), 11, 40), false);
    titleRect_ =
        QRect(area_.x(), area_.y() + qRound(h * 0.03), w, QFontMetrics(titleFont_).height());
    // Emptied before the early return below: without a current line both keep line -1 and an empty
    // rect, and paint() skips them.
    current_ = LineImage();
    next_ = LineImage();
    sungPx_ = 0;
    shownCountdown_ = cursor_.countdown();
    if (cursor_.currentLine() < 0)
        return;

    const QList<Lyrics::Line>& lines = cursor_.words().lines;
    const int shown[] = {cursor_.currentLine(), cursor_.nextLine()};
    // Text scales with the font's size closely enough to measure once at a round size.
    constexpr int probe = 100;
    const QFontMetricsF probeMetrics(ScreenStyle::font(probe, true));
    // Starts at 1 so that lines without any width do not divide by zero.
    qreal widest = 1;
    for (int line : shown)
        if (line >= 0)
            widest = std::max(
                widest, probeMetrics.horizontalAdvance(withoutTrailingBlanks(lines[line].text())));
    const qreal byWidth = probe * fillWidth * w / widest;
    // Two lines and the gap make 2.3 line heights. If the probe is 120 high and the area 1000,
    // this gives 100 * 0.5 * 1000 / 276, about 181; the smaller of the two sizes wins.
    const qreal byHeight = probe * fillHeight * h / (probeMetrics.height() * (2 + lineGap));
    const QFont font = ScreenStyle::font(int(std::min(byWidth, byHeight)), true);

    const int lineHeight = int(std::ceil(QFontMetricsF(font).height()));
    const int gap = qRound(lineHeight * lineGap);
    // Room for two lines is counted even when there is no next one, so the current line stays in
    // the upper place. With h 1000, lines of 200 and a gap of 60, top is 560 - 230 = 330 below the
    // area's.
    const int top = area_.y() + qRound(h * linesCentre - (2 * lineHeight + gap) / 2.0);
    layOutLine(current_, shown[0], font, top, true);
    if (shown[1] >= 0)
        layOutLine(next_, shown[1], font, top + lineHeight + gap, false);
    // Has to follow layOutLine(), whose edges it reads.
    sungPx_ = sungPixels();

    // The countdown fills the space between the title and the lines, but never dwarfs them.
    const int spaceTop = titleRect_.bottom() + 1;
    const int space = std::max(0, top - spaceTop);
    // With h 1000, a space of 100 gives size 80, while a space of 300 is held at 140.
    countdownFont_ = ScreenStyle::font(int(std::min(space * 0.8, h * 0.14)), true);
    countdownRect_ = QRect(area_.x(), spaceTop, w, space);
}

void LyricsPainter::layOutLine(LineImage& image, int line, const QFont& font, int top,
                               bool current) {
    const Lyrics::Line& words = cursor_.words().lines[line];
    const QFontMetricsF metrics(font);
    const QString text = words.text();
    const qreal textWidth = metrics.horizontalAdvance(withoutTrailingBlanks(text));
    // Room for glyphs that reach past their advance.
    const int pad = int(std::ceil(metrics.height() * 0.1));
    const int width = int(std::ceil(textWidth)) + 2 * pad;
    const int height = int(std::ceil(metrics.height()));

    image.line = line;
    image.rect = QRect(area_.x() + (area_.width() - width) / 2, top, width, height);
    image.edges.clear();
    image.edges.append(pad);
    QString prefix;
    for (const Lyrics::Syllable& syllable : words.syllables) {
        prefix += syllable.text;
        // Measuring the whole prefix, not each syllable alone, keeps the edges in step with the
        // text drawn in one piece. The minimum stops the last edge at the visible text, before a
        // trailing blank.
        image.edges.append(pad + std::min(textWidth, metrics.horizontalAdvance(prefix)));
    }

    const auto draw = [&](const QColor& color) {
        // Opaque on the screen's own background: a frame copies it without blending.
        QPixmap pixmap(QSize(int(std::ceil(width * dpr_)), int(std::ceil(height * dpr_))));
        // Set before the painter is opened, so that the text is placed in logical coordinates.
        pixmap.setDevicePixelRatio(dpr_);
        pixmap.fill(ScreenStyle::background());
        QPainter painter(&pixmap);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(pad, metrics.ascent()), text);
        return pixmap;
    };
    image.unsung = draw(current ? ScreenStyle::unsung() : ScreenStyle::nextLine());
    // The next line is never coloured; when it becomes current, layOut() draws it anew in both
    // colours.
    if (current)
        image.sung = draw(ScreenStyle::sung());
}

int LyricsPainter::sungPixels() const {
    // The edges belong to the line they were laid out for, while sung() answers for the cursor's
    // current line, so the two must be the same.
    if (current_.line < 0 || current_.line != cursor_.currentLine())
        return 0;
    qreal x = 0;
    // The last syllable that has begun sets the reach. With edges 10, 60 and 110, the first
    // syllable sung and the second half sung, x is 85, or 170 device pixels at a ratio of 2.
    for (int i = 0; i + 1 < current_.edges.size(); ++i) {
        const qreal sung = cursor_.sung(i);
        if (sung > 0)
            x = current_.edges[i] + sung * (current_.edges[i + 1] - current_.edges[i]);
    }
    return qRound(x * dpr_);
}

void LyricsPainter::paint(QPainter& painter, const QRect& dirty) const {
    painter.fillRect(dirty & area_, ScreenStyle::background());
    if (dirty.intersects(titleRect_)) {
        const QFontMetricsF metrics(titleFont_);
        painter.setFont(titleFont_);
        painter.setPen(ScreenStyle::quiet());
        painter.drawText(titleRect_, Qt::AlignCenter,
                         metrics.elidedText(title_, Qt::ElideRight, area_.width() * fillWidth));
    }
    if (shownCountdown_ > 0 && dirty.intersects(countdownRect_)) {
        painter.setFont(countdownFont_);
        painter.setPen(ScreenStyle::sung());
        painter.drawText(countdownRect_, Qt::AlignCenter, QString::number(shownCountdown_));
    }
    if (current_.line >= 0 && dirty.intersects(current_.rect)) {
        const QRect& r = current_.rect;
        const qreal dpr = current_.sung.devicePixelRatio();
        const int full = current_.sung.width();
        // Both pixmaps are cut at the same whole device pixel, so the colours meet without a gap
        // or overlap. Sources are in device pixels and targets in logical ones: a reach of 170 at
        // a ratio of 2 covers 85.
        const int sung = std::clamp(sungPx_, 0, full);
        if (sung > 0)
            painter.drawPixmap(QRectF(r.x(), r.y(), sung / dpr, r.height()), current_.sung,
                               QRectF(0, 0, sung, current_.sung.height()));
        if (sung < full)
            painter.drawPixmap(QRectF(r.x() + sung / dpr, r.y(), (full - sung) / dpr, r.height()),
                               current_.unsung,
                               QRectF(sung, 0, full - sung, current_.unsung.height()));
    }
    if (next_.line >= 0 && dirty.intersects(next_.rect))
        painter.drawPixmap(next_.rect.topLeft(), next_.unsung);
}
