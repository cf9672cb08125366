#include "app/start_window.h"

#include "app/window_layer.h"
#include "build_info.h"
#include "ui_start_window.h"

#include <qdrawutil.h>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

constexpr quint32 pureBlue = 0x00FF0000u;
constexpr quint32 pureRed = 0x000000FFu;
constexpr quint32 highlight = 0x8000000Du;
constexpr quint32 lightGrey = 0x00E0E0E0u;

// The dialog border the window draws itself, around the client area.
constexpr int borderWidth = 3;

}  // namespace

Form1::Form1(QWidget* parent)
    // A tool window keeps off the taskbar (WS_EX_TOOLWINDOW on Windows, a utility window
    // that window managers leave out of their task lists on X11). Without a frame from the
    // window manager no title bar can appear, whichever manager runs; the fixed dialog
    // border is drawn here instead.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::Form1>()),
      timer1_(new QTimer(this)) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/images/program_icon")));
    setFixedSize(WindowLayer::twips(8295) + 2 * borderWidth,
                 WindowLayer::twips(5505) + 2 * borderWidth);
    ui_->clientArea->setGeometry(borderWidth, borderWidth, WindowLayer::twips(8295),
                                 WindowLayer::twips(5505));
    WindowLayer::setBackgroundColor(ui_->clientArea, lightGrey);
    WindowLayer::setBackgroundColor(ui_->Frame1, lightGrey);

    const QString sansSerif = QStringLiteral("MS Sans Serif");
    ui_->Label1->setFont(WindowLayer::designFont(QStringLiteral("Arial"), 48));
    WindowLayer::setTextColor(ui_->Label1, highlight);
    ui_->Label2->setFont(WindowLayer::designFont(sansSerif, 13.5));
    ui_->Label3->setFont(WindowLayer::designFont(sansSerif, 12));
    ui_->Label4->setFont(WindowLayer::designFont(sansSerif, 18));
    WindowLayer::setTextColor(ui_->Label4, pureBlue);

    // The picture is stretched pixel by pixel, three times across and four times down.
    const QPixmap speaker(QStringLiteral(":/images/speaker"));
    ui_->Image1->setPixmap(
        speaker.scaled(ui_->Image1->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));

    // Name and address size their labels to the text, which grows to the right.
    ui_->Label8->setText(QString::fromUtf8(BuildInfo::authorName));
    ui_->Label8->adjustSize();
    ui_->Label9->setText(QString::fromUtf8(BuildInfo::authorEmail));
    ui_->Label9->setFont(WindowLayer::designFont(sansSerif, 8.25, true));
    WindowLayer::setTextColor(ui_->Label9, highlight);
    ui_->Label9->setToolTip(tr("Написать письмо"));
    ui_->Label9->setCursor(QCursor(QPixmap(QStringLiteral(":/images/hand_cursor")), 5, 0));
    ui_->Label9->adjustSize();

    controls_ = {ui_->Frame1, ui_->Image1, ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4,
                 ui_->Label5, ui_->Label6, ui_->Label7, ui_->Label8, ui_->Label9};
    for (QWidget* control : controls_) {
        control->setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
    }
    // Moves without a button are reported only to the controls that handle them; Qt drops a
    // move over any other control instead of passing it to the frame beneath.
    ui_->Frame1->setMouseTracking(true);
    ui_->Label8->setMouseTracking(true);
    ui_->Label9->setMouseTracking(true);

    QRect area(QPoint(), size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());

    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(100);
    connect(timer1_, &QTimer::timeout, this, &Form1::timer1Tick);
    timer1_->start();
}

Form1::~Form1() = default;

void Form1::keyPressEvent(QKeyEvent* event) {
    // No control here takes the focus, so without this a keyboard alone could not get past
    // the start window.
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
    if (control == ui_->Frame1 || control == ui_->Image1 || control == ui_->Label1 ||
        control == ui_->Label2 || control == ui_->Label3)
        emit showMainWindowRequested();
    else if (control == ui_->Label9)
        openContactLink();
}

void Form1::controlMouseMoved(QWidget* control) {
    if (control == ui_->Label9)
        WindowLayer::setTextColor(ui_->Label9, pureRed);
    else if (control == ui_->Frame1 || control == ui_->Label8)
        WindowLayer::setTextColor(ui_->Label9, highlight);
}

void Form1::timer1Tick() {
    // An exact test: any colour but pure blue turns pure blue.
    WindowLayer::setTextColor(ui_->Label4,
                              WindowLayer::textColor(ui_->Label4) == pureBlue ? pureRed : pureBlue);
}

void Form1::openContactLink() {
    // QUrl encodes what a URL cannot carry as it is (the subject's space); the mail program
    // decodes it back to the address and subject as written here. The result is not looked at.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + ui_->Label9->text() +
                                   QStringLiteral("?Subject=") + QString::fromLatin1(mailSubject)));
}

void Form1::paintEvent(QPaintEvent*) {
    // A fixed dialog border: a raised two-line edge and a line of the face colour inside it.
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), false);
    painter.setPen(palette().color(QPalette::Button));
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void Form1::closeEvent(QCloseEvent* event) {
    timer1_->stop();
    emit closed();
    event->accept();
}
