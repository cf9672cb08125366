/*
 * Shows a playing song in a window of its own: running words, a picture, or a name with a notice,
 * and the program's name when nothing plays. The show methods fill in the name, notice, words or
 * picture and clock, and then call setShowing, which derives the title, the accessible texts and
 * the frame timer from them. On each tick refresh takes the position from the clock, hands it to
 * the words' or the picture's painter and repaints the region that painter returns. The bottom's
 * small texts are measured ahead into rectangles, which both painting and repaint requests use.
 * After a song ends its last frame is held until the end timer runs out or the window is hidden.
 */
#include "karaoke/karaoke_screen.h"

#include "karaoke/picture_painter.h"
#include "karaoke/screen_style.h"
#include "karaoke/song_clock.h"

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

namespace {

constexpr qreal fillWidth = ScreenStyle::fillWidth;

QFont screenFont(int pixels, bool bold) {
    return ScreenStyle::font(pixels, bold);
}

const QColor titleColor = ScreenStyle::quiet();
const QColor calmColor = ScreenStyle::calm();

// The bottom's small texts: their size and their distance from the window's edges.
QFont cornerFont(int height) {
    // 3.5 percent of the window's height, kept within 11 to 28 pixels: a height of 540 gives 19,
    // 180 gives 6 and so 11, 1080 gives 38 and so 28.
    return screenFont(std::clamp(qRound(height * 0.035), 11, 28), false);
}
QFont messageFont(int height) {
    // A little larger than the corner texts: a height of 540 gives 24 pixels, 1080 gives 49, cut
    // to 36.
    return screenFont(std::clamp(qRound(height * 0.045), 12, 36), false);
}
int cornerMargin(int height) {
    // 2.5 percent of the height but at least 6 pixels: 1080 gives 27, 180 gives 5 and so 6.
    return std::max(6, qRound(height * 0.025));
}

}  // namespace

QColor KaraokeScreen::backgroundColor() {
    return ScreenStyle::background();
}

QColor KaraokeScreen::sungColor() {
    return ScreenStyle::sung();
}

QColor KaraokeScreen::unsungColor() {
    return ScreenStyle::unsung();
}

QColor KaraokeScreen::recordingColor() {
    return ScreenStyle::recording();
}

// The window has no parent, so whoever creates it must also delete it. The timers, the label and
// the actions are its children and go with it.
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

    frameTimer_ = new QTimer(this);
    // Qt's default coarse timer may stray by 5 percent of its interval, which would make the
    // movement uneven.
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, &KaraokeScreen::refresh);
    endTimer_ = new QTimer(this);
    endTimer_->setSingleShot(true);
    connect(endTimer_, &QTimer::timeout, this, &KaraokeScreen::showNothing);
    messageTimer_ = new QTimer(this);
    messageTimer_->setSingleShot(true);
    connect(messageTimer_, &QTimer::timeout, this, &KaraokeScreen::clearMessage);
    // A resize before the first show sends no resize event yet, so the corners here, and the
    // words' area below, get their first layout by hand.
    placeCorners();

    // An empty label over the current line: it draws nothing, and gives screen readers the
    // line as its name, announced as a name change whenever the line changes.
    lineLabel_ = new QLabel(this);
    lineLabel_->setObjectName(QStringLiteral("currentLine"));
    // The label lies over the words, so a double click there has to reach the screen beneath it.
    lineLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lineLabel_->setGeometry(QRect());
    lyrics_.setArea(rect(), devicePixelRatioF());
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
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

KaraokeScreen::~KaraokeScreen() = default;

void KaraokeScreen::showNothing() {
    endTimer_->stop();
    clock_ = nullptr;
    entryName_.clear();
    notice_.clear();
    lyrics_.setWords(Lyrics::SongWords());
    picture_.reset();
    setShowing(Showing::Nothing);
}

void KaraokeScreen::clear() {
    showNothing();
}

void KaraokeScreen::showSong(const QString& entryName, const Lyrics::SongWords& words,
                             SongClock* clock) {
    // A hold still running from the song before would otherwise end during this one and blank it.
    endTimer_->stop();
    entryName_ = entryName;
    notice_ = tr("Без текста");
    syncLyricsArea();
    lyrics_.setWords(words);
    // A song without words keeps no clock: its name is shown over the notice and the frame timer
    // stays off. A null clock with words is allowed too; the words then stand still.
    clock_ = cursor().hasWords() ? clock : nullptr;
    picture_.reset();
    setShowing(cursor().hasWords() ? Showing::SongWithWords : Showing::SongWithoutWords);
    refresh();
}

// Uses the same layout as a song without words, with the given text in the place of "Без текста".
void KaraokeScreen::showProblem(const QString& entryName, const QString& text) {
    endTimer_->stop();
    entryName_ = entryName;
    notice_ = text;
    lyrics_.setWords(Lyrics::SongWords());
    clock_ = nullptr;
    picture_.reset();
    setShowing(Showing::SongWithoutWords);
}

void KaraokeScreen::showPicture(const QString& entryName, const QByteArray& cdg, SongClock* clock) {
    endTimer_->stop();
    entryName_ = entryName;
    notice_.clear();
    lyrics_.setWords(Lyrics::SongWords());
    clock_ = clock;
    // A painter and its decoder of their own for each song: a decoder knows its stream by
    // address, and another stream where the last one was freed must not pass for it.
    picture_.reset();
    picture_ = std::make_unique<PicturePainter>(cdg);
    picture_->setSmooth(smoothPicture_);
    syncPictureArea();
    // Only now that the painter exists: in this mode refresh and paintEvent use picture_ without
    // checking it.
    setShowing(Showing::SongWithPicture);
    refresh();
}

void KaraokeScreen::setSmoothPicture(bool smooth) {
    if (smooth == smoothPicture_)
        return;
    // Stored before the action is set: setChecked emits toggled, which calls this method again,
    // and that inner call must find the value equal and return. So one change sends one signal,
    // whether it began in the menu or in the program.
    smoothPicture_ = smooth;
    smoothAction_->setChecked(smooth);
    if (picture_) {
        picture_->setSmooth(smooth);
        update(pictureRect());
    }
    emit smoothPictureChanged(smooth);
}

QRect KaraokeScreen::pictureRect() const {
    return showing_ == Showing::SongWithPicture ? PicturePainter::placed(rect()) : QRect();
}

// Called on every frame and paint, so it returns at once when nothing changed. The pixel ratio is
// compared as well as the size, because a move to another screen can change it alone. After a new
// layout the whole window is repainted, as the paint in progress may cover only a part.
void KaraokeScreen::syncLyricsArea() {
    const QRect area = rect();
    const qreal dpr = devicePixelRatioF();
    if (area == lyrics_.area() && dpr == lyrics_.devicePixelRatio())
        return;
    lyrics_.setArea(area, dpr);
    if (showing_ == Showing::SongWithWords) {
        updateAccessibleLine();
        update();
    }
}

void KaraokeScreen::syncPictureArea() {
    if (picture_)
        picture_->setArea(rect());
}

void KaraokeScreen::songEnded() {
    if (showing_ == Showing::Nothing)
        return;
    // Without a clock the position stays where it was, and syncFrameTimer stops the frames, so the
    // last frame is what the hold shows. A hidden window needs no hold and is emptied at once.
    clock_ = nullptr;
    syncFrameTimer(isVisible());
    if (!isVisible()) {
        showNothing();
        return;
    }
    endTimer_->start(endHoldMs_);
}

void KaraokeScreen::setAdjustText(const QString& text) {
    if (text == adjustText_)
        return;
    // The text is aligned to the right edge, so a shorter one starts further right. The old
    // rectangle is repainted too, or the start of the longer text would remain.
    const QRect before = adjustTextRect();
    adjustText_ = text;
    placeAdjustText();
    update(QRegion(before) + adjustTextRect());
}

void KaraokeScreen::setRecording(bool on) {
    if (on == recording_)
        return;
    recording_ = on;
    placeRecordingMark();
    // The mark's rectangle does not depend on whether it is on, so this one area serves to draw it
    // and to erase it.
    update(recordingRect_);
}

// An empty text removes the message and stops its timer; clearMessage ends a hold this way. Any
// other text starts the hold anew, so a message that replaces another gets its full time.
void KaraokeScreen::showMessage(const QString& text) {
    const QRect before = messageRect();
    message_ = text;
    placeMessage();
    update(QRegion(before) + messageRect());
    if (message_.isEmpty())
        messageTimer_->stop();
    else
        messageTimer_->start(messageHoldMs_);
}

void KaraokeScreen::clearMessage() {
    showMessage(QString());
}

void KaraokeScreen::placeCorners() {
    placeAdjustText();
    placeRecordingMark();
    placeMessage();
}

void KaraokeScreen::placeAdjustText() {
    const int h = height();
    // The recording mark uses this font as well, and paintCorners draws with it. Both place
    // methods derive it from the height, so either may run alone.
    cornerFont_ = cornerFont(h);
    const QFontMetrics metrics(cornerFont_);
    const int margin = cornerMargin(h);
    const int width = metrics.horizontalAdvance(adjustText_) + 2;
    // In a window of 960 by 540 the margin is 14, so a text 60 pixels long takes 62 and starts at
    // x = 884.
    adjustRect_ = QRect(this->width() - margin - width, h - margin - metrics.height(), width,
                        metrics.height());
}

void KaraokeScreen::placeRecordingMark() {
    const int h = height();
    cornerFont_ = cornerFont(h);
    const QFontMetrics metrics(cornerFont_);
    const int margin = cornerMargin(h);
    // A lamp as high as a capital letter, and the word after it.
    const int lamp = metrics.capHeight() + 2;
    // The lamp, a gap of one average character, then the word. paintCorners works out the same
    // lamp and gap again; change both together, or the word is drawn outside the area that gets
    // repainted.
    const int width =
        lamp + metrics.averageCharWidth() + metrics.horizontalAdvance(tr("Запись")) + 2;
    recordingRect_ = QRect(margin, h - margin - metrics.height(), width, metrics.height());
}

void KaraokeScreen::placeMessage() {
    const int h = height();
    const QFont font = messageFont(h);
    const QFontMetrics metrics(font);
    // Above the corners' line, half a line apart from it.
    const int bottom =
        h - cornerMargin(h) - QFontMetrics(cornerFont(h)).height() - metrics.height() / 2;
    // A long message is held to the usable share of the width; paintCorners then shortens it with
    // an ellipsis.
    const int width =
        std::min(metrics.horizontalAdvance(message_) + 2, int(this->width() * fillWidth));
    messageRect_ =
        QRect((this->width() - width) / 2, bottom - metrics.height(), width, metrics.height());
}

// A text touched by the dirty rectangle is drawn whole, since Qt clips the painting to the region
// being updated.
void KaraokeScreen::paintCorners(QPainter& painter, const QRect& dirty) {
    const bool overPicture = showing_ == Showing::SongWithPicture;
    const auto patch = [&](const QRect& rect) {
        if (overPicture)
            painter.fillRect(rect, backgroundColor());
    };
    if (!adjustText_.isEmpty() && dirty.intersects(adjustRect_)) {
        patch(adjustRect_);
        painter.setFont(cornerFont_);
        painter.setPen(titleColor);
        painter.drawText(adjustRect_, Qt::AlignRight | Qt::AlignVCenter, adjustText_);
    }
    if (recording_ && dirty.intersects(recordingRect_)) {
        patch(recordingRect_);
        const QFontMetrics metrics(cornerFont_);
        const int lamp = metrics.capHeight() + 2;
        // The lamp reaches one pixel above the capitals and one below the baseline. With an ascent
        // of 18 and capitals of 13 it is 15 high and runs from 4 to 19 below the rectangle's top,
        // the baseline being at 18.
        const QRect lampRect(recordingRect_.left(),
                             recordingRect_.top() + metrics.ascent() - metrics.capHeight() - 1,
                             lamp, lamp);
        // Restored afterwards, so that the brush and the smoothing do not carry over to what is
        // painted next.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(recordingColor());
        painter.drawEllipse(lampRect);
        painter.restore();
        painter.setFont(cornerFont_);
        painter.setPen(recordingColor());
        painter.drawText(recordingRect_.adjusted(lamp + metrics.averageCharWidth(), 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, tr("Запись"));
    }
    if (!message_.isEmpty() && dirty.intersects(messageRect_)) {
        patch(messageRect_);
        const QFont font = messageFont(height());
        painter.setFont(font);
        painter.setPen(unsungColor());
        painter.drawText(
            messageRect_, Qt::AlignCenter,
            QFontMetrics(font).elidedText(message_, Qt::ElideRight, messageRect_.width()));
    }
}

// The mode is set first because the title, the accessible texts and the timer are all worked out
// from it. Callers must have set the name, notice, words, picture and clock before.
void KaraokeScreen::setShowing(Showing showing) {
    showing_ = showing;
    lyrics_.setTitle(titleText());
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
    // A title of nothing but blanks counts as none, and the entry's name stands in for it.
    const QString title = cursor().words().title.trimmed();
    return title.isEmpty() ? entryName_ : title;
}

QString KaraokeScreen::noticeText() const {
    return showing_ == Showing::SongWithoutWords ? notice_ : QString();
}

QString KaraokeScreen::currentLineText() const {
    // A negative index means that there is no such line at the moment, so it is checked before the
    // list is indexed.
    if (showing_ != Showing::SongWithWords || cursor().currentLine() < 0)
        return QString();
    return cursor().words().lines[cursor().currentLine()].text().trimmed();
}

QString KaraokeScreen::nextLineText() const {
    if (showing_ != Showing::SongWithWords || cursor().nextLine() < 0)
        return QString();
    return cursor().words().lines[cursor().nextLine()].text().trimmed();
}

int KaraokeScreen::countdown() const {
    return showing_ == Showing::SongWithWords ? cursor().countdown() : 0;
}

void KaraokeScreen::refresh() {
    if (showing_ == Showing::SongWithPicture) {
        if (clock_) {
            syncPictureArea();
            update(picture_->setPosition(clock_->positionMs()));
        }
        return;
    }
    if (showing_ != Showing::SongWithWords)
        return;
    // Done before the clock is checked, so that a last line on hold still follows a resize.
    syncLyricsArea();
    if (!clock_)
        return;
    const LyricsPainter::Change change = lyrics_.setPosition(clock_->positionMs());
    if (change.newLines)
        updateAccessibleLine();
    update(change.region);
}

void KaraokeScreen::updateAccessibleLine() {
    // The window is announced with the song it shows; its title stays the same for the taskbar.
    const QString song = showing_ == Showing::Nothing ? QString() : titleText().simplified();
    // A song "Ночь" gives "Текст песни: Ночь". One arg call fills both places, so a "%1" or "%2"
    // within a song's title stays plain text.
    const QString name =
        song.isEmpty() ? windowTitle() : QStringLiteral("%1: %2").arg(windowTitle(), song);
    if (accessibleName() != name)
        setAccessibleName(name);

    const QString line = showing_ == Showing::SongWithoutWords ? noticeText() : currentLineText();
    // Set even when the text is the same, since after a resize the same line lies elsewhere.
    lineLabel_->setGeometry(lyrics_.currentLineRect());
    // Each set is an announcement: only a new line is one.
    if (accessibleDescription() != line)
        setAccessibleDescription(line);
    if (lineLabel_->accessibleName() != line)
        lineLabel_->setAccessibleName(line);
}

int KaraokeScreen::frameIntervalMs() const {
    const QScreen* shownOn = screen();
    // No screen, or one that reports less than 1 Hz, counts as 60 Hz. That gives 16.7, so 17 ms;
    // 144 Hz gives 6.9, so 7 ms.
    const qreal rate = shownOn && shownOn->refreshRate() >= 1 ? shownOn->refreshRate() : 60;
    // Rounded up, so that the screen is never asked for more frames than it shows.
    return std::max(1, int(std::ceil(1000 / rate)));
}

// Frames run only while a song with words or a picture has a clock and can be seen. The caller
// says whether the window is visible, as the show and hide events know it first hand; Qt counts a
// minimised window as visible, so that is tested apart. A timer already running is left alone,
// which keeps its rhythm.
void KaraokeScreen::syncFrameTimer(bool visible) {
    const bool moving = showing_ == Showing::SongWithWords || showing_ == Showing::SongWithPicture;
    const bool run = moving && clock_ && visible && !(windowState() & Qt::WindowMinimized);
    if (!run)
        frameTimer_->stop();
    else if (!frameTimer_->isActive())
        frameTimer_->start(frameIntervalMs());
}

void KaraokeScreen::toggleFullScreen() {
    // Only the full screen flag is flipped, so a maximised window comes back maximised.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void KaraokeScreen::paintCentred(QPainter& painter, const QString& text, const QFont& font,
                                 const QColor& color, qreal centreY) {
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width() * fillWidth);
    painter.setFont(font);
    painter.setPen(color);
    const QRectF box(0, centreY - metrics.height() / 2, width(), metrics.height());
    painter.drawText(box, Qt::AlignCenter, shown);
}

void KaraokeScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    if (showing_ == Showing::SongWithPicture) {
        // The picture covers the whole window; the bottom's texts stand on patches of the
        // screen's own background, to be read over any picture.
        syncPictureArea();
        picture_->paint(painter);
    } else if (showing_ == Showing::SongWithWords) {
        // A paint can come before refresh has noticed a new size or pixel ratio, so the layout is
        // brought up to date here too.
        syncLyricsArea();
        lyrics_.paint(painter, dirty);
    } else {
        painter.fillRect(dirty, backgroundColor());
    }
    paintCorners(painter, dirty);
    const int h = height();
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
            // The notice's first line is centred at 58 percent of the height, 313 of 540. Further
            // lines wrap downwards from there, so a long text does not climb into the title.
            const qreal top = h * 0.58 - QFontMetricsF(font).height() / 2;
            painter.setFont(font);
            painter.setPen(titleColor);
            painter.drawText(
                QRectF(width() * (1 - fillWidth) / 2, top, width() * fillWidth, h - top),
                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, noticeText());
            return;
        }
        case Showing::SongWithPicture:
        case Showing::SongWithWords:
            return;
    }
}

void KaraokeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCorners();
    syncLyricsArea();
    syncPictureArea();
}

void KaraokeScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        toggleFullScreen();
        return;
    }
    // Esc only leaves full screen; in an ordinary window it goes on to QWidget like other unused
    // keys.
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
    event->accept();
    // Sent while the window is still on the screen: Qt hides it after this handler returns, so a
    // directly connected slot still finds it visible.
    emit closed();
}

void KaraokeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window is there by the time of a show, but not yet in the constructor. The flag
    // keeps later shows from adding the connection again.
    if (QWindow* window = windowHandle(); window && !watchingScreen_) {
        // Moved to a screen of another refresh rate, the frames follow that one.
        connect(window, &QWindow::screenChanged, this, [this] {
            // Starting an active timer again gives it the new interval. A stopped one needs
            // nothing, as syncFrameTimer works out the interval when it starts it.
            if (frameTimer_->isActive())
                frameTimer_->start(frameIntervalMs());
        });
        watchingScreen_ = true;
    }
    syncFrameTimer(true);
    // Catches up with the position the song reached while the window was hidden.
    refresh();
}

void KaraokeScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only the frames stop: a song still playing keeps its words or picture and its clock, and
    // goes on when the window is shown again.
    syncFrameTimer(false);
    // Nobody sees the last line any more: the hold is over.
    if (endTimer_->isActive())
        showNothing();
}

void KaraokeScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Minimising and restoring change the window's state, so the frames stop and resume here,
        // and refresh then shows the current position.
        syncFrameTimer(isVisible());
        refresh();
    }
}
