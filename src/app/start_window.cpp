#include "app/start_window.h"

#include "build_info.h"
#include "ui/design_units.h"

#include "ui_start_window.h"

#include <qdrawutil.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>
#include <QUrl>

namespace {

constexpr quint32 pureBlue = 0x00FF0000u;
constexpr quint32 pureRed = 0x000000FFu;
constexpr quint32 highlight = 0x8000000Du;
constexpr quint32 lightGrey = 0x00E0E0E0u;

// The dialog border the window draws itself, around the client area.
constexpr int borderWidth = 3;

// What a screen reader says of the contact link: a link named by its address, whose press
// follows it. A plain label would be read as static text that nobody can act on.
class AccessibleContactLink : public QAccessibleWidget {
public:
    explicit AccessibleContactLink(ContactLink* link)
        : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return link()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            link()->activate();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QKeySequence(Qt::Key_Return).toString(),
                    QKeySequence(Qt::Key_Space).toString()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    ContactLink* link() const { return static_cast<ContactLink*>(widget()); }
};

QAccessibleInterface* accessibleStartWindow(const QString& className, QObject* object) {
    if (className == QLatin1String("ContactLink"))
        if (auto* link = qobject_cast<ContactLink*>(object))
            return new AccessibleContactLink(link);
    // A plain widget would be read as a filler; the start window is a window of its own.
    if (className == QLatin1String("Form1"))
        if (auto* window = qobject_cast<Form1*>(object))
            return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

// Before any interface of the window or a link is asked for: Qt keeps the first one it makes.
void installAccessibleStartWindow() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleStartWindow);
        return true;
    }();
    (void)installed;
}

// The same XPM files as the resources, compiled in: Qt reads an array as it is, where a resource
// name without a suffix first has it ask the MIME database and load every image plugin.
#include "../resources/hand_cursor.xpm"
#include "../resources/program_icon.xpm"
#include "../resources/speaker.xpm"

}  // namespace

ContactLink::ContactLink(QWidget* parent) : QLabel(parent) {
    installAccessibleStartWindow();
    setFocusPolicy(Qt::TabFocus);
}

void ContactLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (!event->isAutoRepeat())
                activate();
            event->accept();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void ContactLink::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

Form1::Form1(QWidget* parent)
    // A tool window keeps off the taskbar (WS_EX_TOOLWINDOW on Windows, a utility window
    // that window managers leave out of their task lists on X11). Without a frame from the
    // window manager no title bar can appear, whichever manager runs; the fixed dialog
    // border is drawn here instead.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::Form1>()),
      blinkTimer_(new QTimer(this)) {
    installAccessibleStartWindow();
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QPixmap(program_icon)));
    setFixedSize(Design::twips(8295) + 2 * borderWidth, Design::twips(5505) + 2 * borderWidth);
    ui_->clientArea->setGeometry(borderWidth, borderWidth, Design::twips(8295),
                                 Design::twips(5505));
    Design::setBackgroundColor(ui_->clientArea, lightGrey);
    Design::setBackgroundColor(frame(), lightGrey);

    const QString sansSerif = QStringLiteral("MS Sans Serif");
    programTitle()->setFont(Design::font(QStringLiteral("Arial"), 48));
    Design::setTextColor(programTitle(), highlight);
    purposeLine()->setFont(Design::font(sansSerif, 13.5));
    noticeHeading()->setFont(Design::font(sansSerif, 12));
    blinkingWord()->setFont(Design::font(sansSerif, 18));
    Design::setTextColor(blinkingWord(), pureBlue);

    // The picture is stretched pixel by pixel, three times across and four times down.
    const QPixmap speakerPixmap(speaker);
    speakerPicture()->setPixmap(speakerPixmap.scaled(
        speakerPicture()->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));

    // Name and address size their labels to the text, which grows to the right.
    authorName()->setText(QString::fromUtf8(BuildInfo::authorName));
    authorName()->adjustSize();
    contactLink()->setText(QString::fromUtf8(BuildInfo::authorEmail));
    contactLink()->setFont(Design::font(sansSerif, 8.25, true));
    Design::setTextColor(contactLink(), highlight);
    contactLink()->setToolTip(tr("Написать письмо"));
    contactLink()->setCursor(QCursor(QPixmap(hand_cursor), 5, 0));
    contactLink()->adjustSize();
    connect(contactLink(), &ContactLink::activated, this, &Form1::openContactLink);

    // What a screen reader says when the window comes up, which holds the focus itself: the
    // window has no title to read.
    setAccessibleName(
        tr("Lirovane — программа для создания караоке коллекций. "
           "Enter — открыть коллекцию"));
    speakerPicture()->setAccessibleName(tr("Громкоговоритель"));

    // Every control of the designed window, which all answer the mouse themselves. Only the
    // contact link takes the focus, by Tab.
    controls_ = {ui_->Frame1, ui_->Image1, ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4,
                 ui_->Label5, ui_->Label6, ui_->Label7, ui_->Label8, ui_->Label9};
    for (QWidget* control : controls_) {
        if (control != contactLink())
            control->setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
    }
    // Moves without a button are reported only to the controls that handle them; Qt drops a
    // move over any other control instead of passing it to the frame beneath.
    frame()->setMouseTracking(true);
    authorName()->setMouseTracking(true);
    contactLink()->setMouseTracking(true);

    QRect area(QPoint(), size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());

    blinkTimer_->setObjectName(QStringLiteral("Timer1"));
    blinkTimer_->setInterval(100);
    connect(blinkTimer_, &QTimer::timeout, this, &Form1::blink);
    blinkTimer_->start();

    // The window itself has the focus when it comes up, so that Enter opens the collection as
    // its name says; Tab goes on to the contact link and back.
    setFocus();
}

Form1::~Form1() = default;

QWidget* Form1::frame() const {
    return ui_->Frame1;
}
QLabel* Form1::speakerPicture() const {
    return ui_->Image1;
}
QLabel* Form1::programTitle() const {
    return ui_->Label1;
}
QLabel* Form1::purposeLine() const {
    return ui_->Label2;
}
QLabel* Form1::noticeHeading() const {
    return ui_->Label3;
}
QLabel* Form1::blinkingWord() const {
    return ui_->Label4;
}
QLabel* Form1::authorName() const {
    return ui_->Label8;
}
ContactLink* Form1::contactLink() const {
    return ui_->Label9;
}

void Form1::keyPressEvent(QKeyEvent* event) {
    // The keys of the window itself, which has the focus unless the contact link has it.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit showMainWindowRequested();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || !controls_.contains(control))
        return QWidget::eventFilter(watched, event);
    // The controls answer the mouse themselves and hand nothing on to the frame or window.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                pressed_ = control;
            break;
        case QEvent::MouseButtonDblClick:
            // Qt reports a double click's second press as this event: no click of its own.
            pressed_ = nullptr;
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            const bool click =
                pressed_ == control && control->rect().contains(mouse->position().toPoint());
            pressed_ = nullptr;
            if (click)
                controlClicked(control);
            break;
        }
        case QEvent::MouseMove:
            controlMouseMoved(control);
            break;
        default:
            return QWidget::eventFilter(watched, event);
    }
    event->accept();
    return true;
}

void Form1::controlClicked(QWidget* control) {
    if (control == frame() || control == speakerPicture() || control == programTitle() ||
        control == purposeLine() || control == noticeHeading())
        emit showMainWindowRequested();
    else if (control == contactLink())
        openContactLink();
}

void Form1::controlMouseMoved(QWidget* control) {
    if (control == contactLink())
        Design::setTextColor(contactLink(), pureRed);
    else if (control == frame() || control == authorName())
        Design::setTextColor(contactLink(), highlight);
}

void Form1::blink() {
    // An exact test: any colour but pure blue turns pure blue.
    Design::setTextColor(blinkingWord(),
                         Design::textColor(blinkingWord()) == pureBlue ? pureRed : pureBlue);
}

void Form1::openContactLink() {
    // QUrl encodes what a URL cannot carry as it is (the subject's space); the mail program
    // decodes it back to the address and subject as written here. The result is not looked at.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + contactLink()->text() +
                                   QStringLiteral("?Subject=") + QString::fromLatin1(mailSubject)));
}

void Form1::paintEvent(QPaintEvent*) {
    // A fixed dialog border: a raised two-line edge and a line of the face colour inside it.
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), false);
    painter.setPen(palette().color(QPalette::Button));
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void Form1::showEvent(QShowEvent* event) {
    // The focus is shown from the start, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget::showEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    blinkTimer_->stop();
    emit closed();
    event->accept();
}
