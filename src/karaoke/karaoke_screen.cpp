/*
 * Shows a karaoke song in a window of its own, as words coloured syllable by syllable, as a
 * decoded picture, or as a title with a notice. The show functions store the song's data and then
 * call setShowing(), which drops the old layout and starts or stops the frame timer. A tick runs
 * refresh(), which reads the clock, moves the lyrics cursor or the decoder on and asks for a
 * repaint of what changed; paintEvent() draws from images prepared beforehand. The clock is
 * borrowed: it must live until the screen is cleared, told that the song ended or given another
 * song.
 */
#include "karaoke/karaoke_screen.h"

#include "cdg/cdg_decoder.h"
#include "karaoke/song_clock.h"
#include "ui/design_units.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The longer of the two lines fills this much of the window's width...
constexpr qreal fillWidth = 0.9;
// ...unless the two lines with the gap between them would then take more of its height.
constexpr qreal fillHeight = 0.5;
constexpr qreal lineGap = 0.3;  // of a line's height
// The middle of the two lines, a little below the window's, leaving room for the countdown.
constexpr qreal linesCentre = 0.56;

QFont screenFont(int pixels, bool bold) {
    QFont font = Design::font(QStringLiteral("Arial"), 12);
    // Qt refuses a pixel size of zero or less, which a countdown with no space left would ask for,
    // hence the floor of 1.
    font.setPixelSize(std::max(1, pixels));
    font.setBold(bold);
    return font;
}

// A word's last syllable carries the blank after it, which must not push the line off centre.
QString withoutTrailingBlanks(const QString& text) {
    // A text of nothing but blanks comes back empty; blanks at the front stay.
    int end = int(text.size());
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

const QColor nextLineColor(0xB4, 0xB4, 0xBE);
const QColor titleColor(0x9A, 0x9A, 0xA8);
const QColor calmColor(0x5A, 0x5A, 0x6A);

}  // namespace

QColor KaraokeScreen::backgroundColor() {
    return QColor(0x12, 0x12, 0x1A);
}

QColor KaraokeScreen::sungColor() {
    return QColor(0xFF, 0xC2, 0x1A);
}

QColor KaraokeScreen::unsungColor() {
    return QColor(0xF4, 0xF4, 0xF4);
}

KaraokeScreen::KaraokeScreen() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("KaraokeScreen"));
    setWindowTitle(tr("Текст песни"));
    setFocusPolicy(Qt::StrongFocus);
    // Every paint covers what it is given with the background itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    palette.setColor(QPalette::WindowText, unsungColor());
    setPalette(palette);
    setMinimumSize(320, 180);
    resize(960, 540);

    // The frame timer drives the moving display; the single-shot timer below ends the hold after a
    // song.
    frameTimer_ = new QTimer(this);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, &KaraokeScreen::refresh);
    endTimer_ = new QTimer(this);
    endTimer_->setSingleShot(true);
    connect(endTimer_, &QTimer::timeout, this, &KaraokeScreen::showNothing);

    // An empty label over the current line: it draws nothing, and gives screen readers the
    // line as its name, announced as a name change whenever the line changes.
    lineLabel_ = new QLabel(this);
    lineLabel_->setObjectName(QStringLiteral("currentLine"));
    lineLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lineLabel_->setGeometry(QRect());
    // Writes to lineLabel_, so the label must exist by now.
    updateAccessibleLine();

    smoothAction_ = new QAction(tr("Сглаживание картинки"), this);
    smoothAction_->setObjectName(QStringLiteral("mnuSmoothPicture"));
    smoothAction_->setCheckable(true);
    connect(smoothAction_, &QAction::toggled, this, &KaraokeScreen::setSmoothPicture);
    addAction(smoothAction_);
    // The song's own items, which the program adds to the screen for their keys, follow it in
    // the same menu.
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    // Qt builds this menu from the widget's actions in the order they were added.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

KaraokeScreen::~KaraokeScreen() = default;

void KaraokeScreen::showNothing() {
    endTimer_->stop();
    clock_ = nullptr;
    entryName_.clear();
    notice_.clear();
    cursor_ = LyricsCursor();
    dropPicture();
    setShowing(Showing::Nothing);
}

void KaraokeScreen::clear() {
    showNothing();
}

void KaraokeScreen::showSong(const QString& entryName, const Lyrics::SongWords& words,
                             SongClock* clock) {
    // A hold still running from the last song would otherwise blank this one when it fires.
    endTimer_->stop();
    entryName_ = entryName;
    notice_ = tr("Без текста");
    cursor_ = LyricsCursor(words);
    // Without words nothing moves, so the clock is not kept and syncFrameTimer() leaves the timer
    // stopped.
    clock_ = cursor_.hasWords() ? clock : nullptr;
    dropPicture();
    setShowing(cursor_.hasWords() ? Showing::SongWithWords : Showing::SongWithoutWords);
    // setShowing() laid out the lines before the cursor knew the time; this brings them to the
    // clock's position at once instead of a tick later.
    refresh();
}

void KaraokeScreen::showProblem(const QString& entryName, const QString& text) {
    endTimer_->stop();
    entryName_ = entryName;
    notice_ = text;
    cursor_ = LyricsCursor();
    clock_ = nullptr;
    dropPicture();
    setShowing(Showing::SongWithoutWords);
}

void KaraokeScreen::showPicture(const QString& entryName, const QByteArray& cdg, SongClock* clock) {
    endTimer_->stop();
    entryName_ = entryName;
    notice_.clear();
    cursor_ = LyricsCursor();
    clock_ = clock;
    // A decoder of its own for each song: one knows its stream by address, and another stream
    // where the last one was freed must not pass for it.
    dropPicture();
    // The member shares the stream's bytes and keeps them in place for as long as the decoder
    // reads them.
    cdg_ = cdg;
    decoder_ = std::make_unique<Cdg::CdgDecoder>();
    pixels_ = QByteArray(Cdg::screenWidth * Cdg::screenHeight, '\0');
    // A new QImage has undefined pixels. setShowing() merely schedules a paint, so the refresh()
    // at the end gets to fill the image first.
    picture_ = QImage(Cdg::screenWidth, Cdg::screenHeight, QImage::Format_RGB32);
    palette_.fill(0);  // no palette of the decoder's: the first frame takes it whole
    // One off the decoder's own count, so that the first takePicture() does not return early as if
    // nothing had changed.
    pictureChanges_ = decoder_->changes() - 1;
    setShowing(Showing::SongWithPicture);
    refresh();
}

// Leaves decoder_ null, while refresh() uses it unchecked in the picture state. Callers therefore
// set another state or a new decoder before refresh() can run.
void KaraokeScreen::dropPicture() {
    cdg_ = QByteArray();
    decoder_.reset();
    pixels_ = QByteArray();
    picture_ = QImage();
}

// Called by the menu action as well as from code. The flag is stored before setChecked(), because
// that emits toggled and comes back here; the inner call finds the value already set and returns,
// so the signal goes out once.
void KaraokeScreen::setSmoothPicture(bool smooth) {
    if (smooth == smoothPicture_)
        return;
    smoothPicture_ = smooth;
    smoothAction_->setChecked(smooth);
    if (showing_ == Showing::SongWithPicture)
        update(placedPicture());
    emit smoothPictureChanged(smooth);
}

QRect KaraokeScreen::pictureRect() const {
    return showing_ == Showing::SongWithPicture ? placedPicture() : QRect();
}

QRect KaraokeScreen::placedPicture() const {
    // The largest 3:2 rectangle the window holds, in its middle.
    const int w = width();
    const int h = height();
    int pictureWidth = w;
    int pictureHeight = qRound(w * qreal(Cdg::visibleHeight) / Cdg::visibleWidth);
    // A window of 960 by 540 would need a picture 640 high at full width. That is too much, so the
    // height becomes 540 and the width 810, which leaves 75 pixels on either side.
    if (pictureHeight > h) {
        pictureHeight = h;
        pictureWidth = std::min(w, qRound(h * qreal(Cdg::visibleWidth) / Cdg::visibleHeight));
    }
    return QRect((w - pictureWidth) / 2, (h - pictureHeight) / 2, pictureWidth, pictureHeight);
}

// Turns a rectangle of the picture's memory into the window pixels it covers: the hidden border
// and the scroll offset come off first, then the scale is applied. It must mirror the source
// rectangle in paintPicture(), or repaints would miss the changed spot.
QRect KaraokeScreen::windowRectOf(const QRect& memory) const {
    const QRect picture = placedPicture();
    const qreal sx = picture.width() / qreal(Cdg::visibleWidth);
    const qreal sy = picture.height() / qreal(Cdg::visibleHeight);
    const QRectF shown(picture.x() + (memory.x() - Cdg::borderWidth - hOffset_) * sx,
                       picture.y() + (memory.y() - Cdg::borderHeight - vOffset_) * sy,
                       memory.width() * sx, memory.height() * sy);
    // A smooth scale blends each pixel into its neighbours' places as well.
    const qreal reach = smoothPicture_ ? std::ceil(std::max(sx, sy)) + 1 : 1;
    // At a smooth scale of 2.5 the reach is 3 + 1 = 4 pixels. A change wholly inside the hidden
    // border is clipped to an empty rectangle, for which update() does nothing.
    return shown.adjusted(-reach, -reach, reach, reach).toAlignedRect() & picture;
}

// Brings picture_ in line with the decoder. pixels_ holds the colour indexes as last taken, so
// comparing it with the decoder's memory tells which pixels to convert; the change counter spares
// that comparison when nothing was drawn.
void KaraokeScreen::takePicture() {
    const Cdg::CdgDecoder& decoder = *decoder_;
    if (decoder.changes() == pictureChanges_)
        return;
    pictureChanges_ = decoder.changes();

    const std::array<quint32, Cdg::colourCount> palette = decoder.palette();
    // A new scroll offset moves the whole picture on the window, so everything is repainted,
    // although just the changed pixels are converted.
    bool whole = hOffset_ != decoder.hOffset() || vOffset_ != decoder.vOffset();
    hOffset_ = decoder.hOffset();
    vOffset_ = decoder.vOffset();
    const bool recolour = palette != palette_ || pictureBorder_ != decoder.borderColour();
    if (recolour) {
        palette_ = palette;
        pictureBorder_ = decoder.borderColour();
        // With no video behind the picture, its transparent colour shows the border's.
        const QRgb border = palette[std::size_t(pictureBorder_)] | 0xFF000000u;
        for (int i = 0; i < Cdg::colourCount; ++i) {
            const QRgb colour = palette[std::size_t(i)];
            // An alpha of zero marks the transparent colour. The border has its alpha forced to
            // full, so it stays opaque even when it is the transparent colour itself.
            colours_[std::size_t(i)] = qAlpha(colour) ? colour : border;
        }
        whole = true;
    }

    // Only the rows that changed are taken, each as far as it changed, and only the rows of
    // tiles they belong to are painted again.
    QRect band;
    // No row of tiles has this number, so the first changed row opens a band of its own.
    int bandRow = -1;
    for (int y = 0; y < Cdg::screenHeight; ++y) {
        const uchar* from = decoder.pixels() + y * Cdg::screenWidth;
        auto* shown = reinterpret_cast<uchar*>(pixels_.data()) + y * Cdg::screenWidth;
        int left = 0;
        int right = Cdg::screenWidth - 1;
        // With new colours the same index means another pixel, so rows are then converted from
        // edge to edge without comparing.
        if (!recolour) {
            // Once memcmp() has found a difference, the two loops below are sure to stop at a
            // differing pixel and need no bounds check.
            if (std::memcmp(from, shown, Cdg::screenWidth) == 0)
                continue;
            while (from[left] == shown[left]) ++left;
            while (from[right] == shown[right]) --right;
        }
        std::memcpy(shown + left, from + left, std::size_t(right - left + 1));
        auto* colour = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        for (int x = left; x <= right; ++x) colour[x] = colours_[from[x]];
        if (whole)
            continue;
        // The first changed row in another row of tiles sends the finished band off for
        // repainting; the last band is sent after the loop.
        if (y / Cdg::tileHeight != bandRow) {
            if (!band.isNull())
                update(windowRectOf(band));
            band = QRect();
            bandRow = y / Cdg::tileHeight;
        }
        band |= QRect(left, y, right - left + 1, 1);
    }
    if (whole)
        update();
    else if (!band.isNull())
        update(windowRectOf(band));
}

void KaraokeScreen::songEnded() {
    if (showing_ == Showing::Nothing)
        return;
    // Without a clock the frame timer stops and the last line or picture stands still until
    // endTimer_ calls showNothing().
    clock_ = nullptr;
    syncFrameTimer(isVisible());
    // A hidden window has no one to hold the last line for, so it is cleared at once.
    if (!isVisible()) {
        showNothing();
        return;
    }
    endTimer_->start(endHoldMs_);
}

void KaraokeScreen::setAdjustText(const QString& text) {
    if (text == adjustText_)
        return;
    // Read before the text changes, so that a long text replaced by a short one is wiped in full.
    const QRect before = adjustTextRect();
    adjustText_ = text;
    placeAdjustText();
    update(QRegion(before) + adjustTextRect());
}

void KaraokeScreen::placeAdjustText() {
    // The old rectangle stays behind for an empty text; paintEvent() tests the text before it uses
    // the rectangle.
    if (adjustText_.isEmpty())
        return;
    const int h = height();
    // In a window 540 high this gives letters of 19 pixels and a margin of 14 from the right and
    // bottom edges.
    adjustFont_ = screenFont(std::clamp(qRound(h * 0.035), 11, 28), false);
    const QFontMetrics metrics(adjustFont_);
    const int margin = std::max(6, qRound(h * 0.025));
    const int width = metrics.horizontalAdvance(adjustText_) + 2;
    adjustRect_ = QRect(this->width() - margin - width, h - margin - metrics.height(), width,
                        metrics.height());
}

// The one function that changes the state. Callers must have set the cursor, clock and texts
// beforehand, since layOut() and the accessible names read them here; showing_ comes first because
// those functions branch on it.
void KaraokeScreen::setShowing(Showing showing) {
    showing_ = showing;
    laidOut_ = false;
    current_ = LineImage();
    next_ = LineImage();
    sungPx_ = 0;
    shownCountdown_ = 0;
    if (showing_ == Showing::SongWithWords)
        layOut();
    // Comes after layOut(), as it places the label over the rectangle found there.
    updateAccessibleLine();
    syncFrameTimer(isVisible());
    update();
}

QString KaraokeScreen::titleText() const {
    switch (showing_) {
        case Showing::Nothing:
            return QStringLiteral("Lirovane");
        case Showing::SongWithoutWords:
        case Showing::SongWithPicture:
            return entryName_;
        case Showing::SongWithWords:
            break;
    }
    // A title in the lyrics goes before the entry's name, unless it is blank.
    const QString title = cursor_.words().title.trimmed();
    return title.isEmpty() ? entryName_ : title;
}

QString KaraokeScreen::noticeText() const {
    return showing_ == Showing::SongWithoutWords ? notice_ : QString();
}

QString KaraokeScreen::currentLineText() const {
    // A negative index from the cursor means there is no such line, and must not reach the list.
    if (showing_ != Showing::SongWithWords || cursor_.currentLine() < 0)
        return QString();
    return cursor_.words().lines[cursor_.currentLine()].text().trimmed();
}

QString KaraokeScreen::nextLineText() const {
    if (showing_ != Showing::SongWithWords || cursor_.nextLine() < 0)
        return QString();
    return cursor_.words().lines[cursor_.nextLine()].text().trimmed();
}

int KaraokeScreen::countdown() const {
    return showing_ == Showing::SongWithWords ? cursor_.countdown() : 0;
}

QRect KaraokeScreen::currentLineRect() const {
    return current_.rect;
}

// Runs on a timer tick and when the screen is shown or changes state. From the cheapest to the
// dearest, a step repaints a strip of the line, the countdown or, when the lines themselves
// change, the whole window.
void KaraokeScreen::refresh() {
    if (showing_ == Showing::SongWithPicture) {
        // After songEnded() there is no clock: the decoder stays where it is and the last picture
        // remains.
        if (clock_)
            decoder_->decodeTo(Cdg::packetAtMs(clock_->positionMs()), cdg_);
        takePicture();
        return;
    }
    if (showing_ != Showing::SongWithWords)
        return;
    if (clock_)
        cursor_.setPosition(clock_->positionMs());
    // New lines need new images, and layOut() also refreshes the countdown and the sung width, so
    // nothing is left to compare after it.
    if (!laidOut_ || cursor_.currentLine() != current_.line || cursor_.nextLine() != next_.line) {
        layOut();
        updateAccessibleLine();
        update();
        return;
    }
    if (cursor_.countdown() != shownCountdown_) {
        shownCountdown_ = cursor_.countdown();
        update(countdownRect_);
    }
    const int sung = sungPixels();
    if (sung != sungPx_) {
        // Only the strip between the old and the new edge of the colour changes.
        const qreal dpr = devicePixelRatioF();
        // The sung width is in device pixels and update() takes logical ones. At a ratio of 1.5,
        // going from 30 to 45 gives 20 and 30, widened by one on both sides to 19 and 31 to cover
        // the rounding.
        const int from = int(std::floor(std::min(sung, sungPx_) / dpr)) - 1;
        const int to = int(std::ceil(std::max(sung, sungPx_) / dpr)) + 1;
        sungPx_ = sung;
        const QRect& r = current_.rect;
        update(QRect(r.x() + from, r.y(), to - from, r.height()));
    }
}

// Works out fonts, places and line images for the cursor's current lines, so that a frame merely
// copies pixmaps. It runs again when the lines or the window's size change.
void KaraokeScreen::layOut() {
    laidOut_ = true;
    const int w = width();
    const int h = height();
    titleFont_ = screenFont(std::clamp(qRound(h * 0.04), 11, 40), false);
    titleRect_ = QRect(0, qRound(h * 0.03), w, QFontMetrics(titleFont_).height());
    current_ = LineImage();
    next_ = LineImage();
    sungPx_ = 0;
    shownCountdown_ = cursor_.countdown();
    if (showing_ != Showing::SongWithWords || cursor_.currentLine() < 0)
        return;

    const QList<Lyrics::Line>& lines = cursor_.words().lines;
    const int shown[] = {cursor_.currentLine(), cursor_.nextLine()};
    // Text scales with the font's size closely enough to measure once at a round size.
    constexpr int probe = 100;
    const QFontMetricsF probeMetrics(screenFont(probe, true));
    // Starts at 1 so that empty lines do not lead to a division by zero below.
    qreal widest = 1;
    for (int line : shown)
        if (line >= 0)
            widest = std::max(
                widest, probeMetrics.horizontalAdvance(withoutTrailingBlanks(lines[line].text())));
    const qreal byWidth = probe * fillWidth * w / widest;
    const qreal byHeight = probe * fillHeight * h / (probeMetrics.height() * (2 + lineGap));
    const QFont font = screenFont(int(std::min(byWidth, byHeight)), true);

    // Continuing with a line height of 83, the gap is 25 and the top 302.4 - 95.5, rounded to 207;
    // the next line starts at 315. Room for two lines is kept even when there is no next one, so
    // the last line does not jump.
    const int lineHeight = int(std::ceil(QFontMetricsF(font).height()));
    const int gap = qRound(lineHeight * lineGap);
    const int top = qRound(h * linesCentre - (2 * lineHeight + gap) / 2.0);
    layOutLine(current_, shown[0], font, top, true);
    if (shown[1] >= 0)
        layOutLine(next_, shown[1], font, top + lineHeight + gap, false);
    // Must follow layOutLine(), which sets the edges that it measures by.
    sungPx_ = sungPixels();

    // The countdown fills the space between the title and the lines, but never dwarfs them.
    const int spaceTop = titleRect_.bottom() + 1;
    // A low window can leave nothing between title and lines; the rectangle is then empty and no
    // countdown is drawn.
    const int space = std::max(0, top - spaceTop);
    countdownFont_ = screenFont(int(std::min(space * 0.8, h * 0.14)), true);
    countdownRect_ = QRect(0, spaceTop, w, space);
}

// Prepares one line as pixmaps, with the syllable edges along it. The current line gets two
// pictures, unsung and sung, alike but for the colour, so that paintEvent() can join them at any
// point; the next line gets just one.
void KaraokeScreen::layOutLine(LineImage& image, int line, const QFont& font, int top,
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
    image.rect = QRect((this->width() - width) / 2, top, width, height);
    image.edges.clear();
    // Syllable i runs from edges[i] to edges[i + 1], so there is one edge more than there are
    // syllables. With a pad of 9 and text 50 wide after the first syllable and 120 after the
    // second, the edges are 9, 59 and 129.
    image.edges.append(pad);
    QString prefix;
    for (const Lyrics::Syllable& syllable : words.syllables) {
        prefix += syllable.text;
        // The text so far is measured as a whole, not syllable by syllable, so the edges fit the
        // line as drawn, kerning included. The cap keeps a blank at the end from adding width.
        image.edges.append(pad + std::min(textWidth, metrics.horizontalAdvance(prefix)));
    }

    const qreal dpr = devicePixelRatioF();
    const auto draw = [&](const QColor& color) {
        // Opaque on the window's own background: a frame copies it without blending.
        QPixmap pixmap(QSize(int(std::ceil(width * dpr)), int(std::ceil(height * dpr))));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(backgroundColor());
        QPainter painter(&pixmap);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(pad, metrics.ascent()), text);
        return pixmap;
    };
    image.unsung = draw(current ? unsungColor() : nextLineColor);
    if (current)
        image.sung = draw(sungColor());
}

// Gives the width of the sung colour in device pixels from the image's left edge, pad included.
// The last syllable that has begun decides: with edges 9, 59 and 129 and the second syllable half
// sung it is 59 + 35 = 94, or 141 at a ratio of 1.5.
int KaraokeScreen::sungPixels() const {
    // The edges belong to the line they were measured for; if the cursor has moved on, they say
    // nothing about the new one.
    if (current_.line < 0 || current_.line != cursor_.currentLine())
        return 0;
    qreal x = 0;
    for (int i = 0; i + 1 < current_.edges.size(); ++i) {
        const qreal sung = cursor_.sung(i);
        if (sung > 0)
            x = current_.edges[i] + sung * (current_.edges[i + 1] - current_.edges[i]);
    }
    return qRound(x * devicePixelRatioF());
}

void KaraokeScreen::updateAccessibleLine() {
    // The window is announced with the song it shows; its title stays the same for the taskbar.
    const QString song = showing_ == Showing::Nothing ? QString() : titleText().simplified();
    const QString name =
        song.isEmpty() ? windowTitle() : QStringLiteral("%1: %2").arg(windowTitle(), song);
    if (accessibleName() != name)
        setAccessibleName(name);

    // For a song without words the notice takes the line's place, so a problem is announced too.
    const QString line = showing_ == Showing::SongWithoutWords ? noticeText() : currentLineText();
    lineLabel_->setGeometry(current_.rect);
    // Each set is an announcement: only a new line is one.
    if (accessibleDescription() != line)
        setAccessibleDescription(line);
    if (lineLabel_->accessibleName() != line)
        lineLabel_->setAccessibleName(line);
}

int KaraokeScreen::frameIntervalMs() const {
    const QScreen* shownOn = screen();
    // A missing screen or a rate below 1 counts as 60 Hz, which gives 17 ms; 144 Hz gives 7.
    const qreal rate = shownOn && shownOn->refreshRate() >= 1 ? shownOn->refreshRate() : 60;
    // Rounded up, so that the screen is never asked for more frames than it shows.
    return std::max(1, int(std::ceil(1000 / rate)));
}

// Must be called after a change of state, clock or visibility. Ticks run while there is something
// to move, a clock to follow and a window to see it in.
void KaraokeScreen::syncFrameTimer(bool visible) {
    const bool moving = showing_ == Showing::SongWithWords || showing_ == Showing::SongWithPicture;
    const bool run = moving && clock_ && visible && !(windowState() & Qt::WindowMinimized);
    if (!run)
        frameTimer_->stop();
    else if (!frameTimer_->isActive())
        frameTimer_->start(frameIntervalMs());
}

void KaraokeScreen::toggleFullScreen() {
    // Flips one bit and keeps the others, so a maximised window is maximised again after full
    // screen.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void KaraokeScreen::paintCentred(QPainter& painter, const QString& text, const QFont& font,
                                 const QColor& color, qreal centreY) {
    const QFontMetricsF metrics(font);
    // A text wider than nine tenths of the window, 864 of 960 pixels, is cut short with an
    // ellipsis.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width() * fillWidth);
    painter.setFont(font);
    painter.setPen(color);
    const QRectF box(0, centreY - metrics.height() / 2, width(), metrics.height());
    painter.drawText(box, Qt::AlignCenter, shown);
}

// Draws the picture as a whole; the painter clips it to the area due for repainting.
void KaraokeScreen::paintPicture(QPainter& painter) {
    // What the picture leaves of the window, in the border colour.
    const QColor border = QColor::fromRgb(colours_[std::size_t(pictureBorder_)]);
    const QRect p = placedPicture();
    painter.fillRect(QRect(0, 0, width(), p.top()), border);
    // QRect's bottom() and right() are the last pixels inside, hence the ones added and taken off.
    // For a picture from x 75 to 884 in a window 960 wide, the right strip starts at 885 and is 75
    // wide.
    painter.fillRect(QRect(0, p.bottom() + 1, width(), height() - p.bottom() - 1), border);
    painter.fillRect(QRect(0, p.top(), p.left(), p.height()), border);
    painter.fillRect(QRect(p.right() + 1, p.top(), width() - p.right() - 1, p.height()), border);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smoothPicture_);
    // The source is the visible part of the memory, shifted by the scroll offsets, so scrolling
    // needs no copying of pixels.
    painter.drawImage(p, picture_,
                      QRect(Cdg::borderWidth + hOffset_, Cdg::borderHeight + vOffset_,
                            Cdg::visibleWidth, Cdg::visibleHeight));
}

void KaraokeScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    const bool adjust = !adjustText_.isEmpty() && dirty.intersects(adjustRect_);
    if (showing_ == Showing::SongWithPicture) {
        // The picture covers the whole window; the corner stands on a patch of the screen's own
        // background, to be read over any picture.
        paintPicture(painter);
        if (adjust)
            painter.fillRect(adjustRect_, backgroundColor());
    } else {
        // The widget is declared opaque, so Qt does not clear it; without this fill old text would
        // show through.
        painter.fillRect(dirty, backgroundColor());
    }
    if (adjust) {
        painter.setFont(adjustFont_);
        painter.setPen(titleColor);
        painter.drawText(adjustRect_, Qt::AlignRight | Qt::AlignVCenter, adjustText_);
    }
    const int h = height();
    // Three of the states finish inside the switch; the code after it serves a song with words.
    switch (showing_) {
        case Showing::Nothing:
            paintCentred(painter, titleText(), screenFont(qRound(h * 0.09), false), calmColor,
                         h / 2.0);
            return;
        case Showing::SongWithoutWords: {
            paintCentred(painter, titleText(), screenFont(qRound(h * 0.08), true), unsungColor(),
                         h * 0.42);
            // What went wrong may take more than a line.
            const QFont font = screenFont(qRound(h * 0.05), false);
            const qreal top = h * 0.58 - QFontMetricsF(font).height() / 2;
            painter.setFont(font);
            painter.setPen(titleColor);
            painter.drawText(
                QRectF(width() * (1 - fillWidth) / 2, top, width() * fillWidth, h - top),
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, noticeText());
            return;
        }
        case Showing::SongWithPicture:
            return;
        case Showing::SongWithWords:
            break;
    }
    if (!laidOut_)
        layOut();
    // The tests against the dirty area spare the text drawing when a frame asks for no more than
    // the strip at the edge of the colour.
    if (dirty.intersects(titleRect_)) {
        const QFontMetricsF metrics(titleFont_);
        painter.setFont(titleFont_);
        painter.setPen(titleColor);
        painter.drawText(titleRect_, Qt::AlignCenter,
                         metrics.elidedText(titleText(), Qt::ElideRight, width() * fillWidth));
    }
    if (shownCountdown_ > 0 && dirty.intersects(countdownRect_)) {
        painter.setFont(countdownFont_);
        painter.setPen(sungColor());
        painter.drawText(countdownRect_, Qt::AlignCenter, QString::number(shownCountdown_));
    }
    if (current_.line >= 0 && dirty.intersects(current_.rect)) {
        const QRect& r = current_.rect;
        const qreal dpr = current_.sung.devicePixelRatio();
        const int full = current_.sung.width();
        // The line is joined from two pictures at this pixel: sung to the left, unsung to the
        // right. With 141 of 207 device pixels sung at a ratio of 1.5, the parts are 94 and 44
        // wide and meet without a gap.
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

void KaraokeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fonts and places depend on the window's size, so the layout is void in the other states too.
    // The picture needs nothing here, as placedPicture() works from the present size.
    laidOut_ = false;
    placeAdjustText();
    if (showing_ == Showing::SongWithWords) {
        layOut();
        updateAccessibleLine();
    }
}

void KaraokeScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        toggleFullScreen();
        return;
    }
    // In an ordinary window Escape is passed on to QWidget.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        return;
    }
    QWidget::keyPressEvent(event);
}

void KaraokeScreen::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        toggleFullScreen();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void KaraokeScreen::closeEvent(QCloseEvent* event) {
    // Qt hides the window after this handler returns, so closed() is emitted while it is still
    // visible and hideEvent() follows.
    event->accept();
    emit closed();
}

void KaraokeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window may not exist before the first show, so the connection is made here, and
    // the flag keeps later shows from adding another.
    if (QWindow* window = windowHandle(); window && !watchingScreen_) {
        // Moved to a screen of another refresh rate, the frames follow that one.
        connect(window, &QWindow::screenChanged, this, [this] {
            if (frameTimer_->isActive())
                frameTimer_->start(frameIntervalMs());
        });
        watchingScreen_ = true;
    }
    // No ticks ran while the window was hidden; the refresh() after this catches up with the clock
    // at once.
    syncFrameTimer(true);
    refresh();
}

void KaraokeScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncFrameTimer(false);
    // Nobody sees the last line any more: the hold is over.
    if (endTimer_->isActive())
        showNothing();
}

void KaraokeScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimising stops the ticks without need of a hide event; restoring starts them again and
    // jumps to the present position.
    if (event->type() == QEvent::WindowStateChange) {
        syncFrameTimer(isVisible());
        refresh();
    }
}
