// The start window as designed: places, fonts and colours; which clicks ask for the main
// window; the blink; the contact link's hover colours, cursor and mail URL; the pictures.

#include "app/start_window.h"
#include "build_info.h"
#include "ui/design_units.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// Colour numbers keep red in the lowest byte and blue in the third, the reverse of the usual RGB
// order: 0x00FF0000 is pure blue, and blink() checks it against Qt::blue.
constexpr quint32 blue = 0x00FF0000u;
constexpr quint32 red = 0x000000FFu;
// With the top bit set the number is not a blue-green-red triple. Design::color turns it into a
// real colour for the palette, while Design::textColor gives back the number itself, so the tests
// can compare both.
constexpr quint32 highlight = 0x8000000Du;
constexpr quint32 defaultText = 0x80000012u;

}  // namespace

// Catches what the window hands to the desktop's mail program.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Emptied by init() before each test and data row, so a size of 1 means one mail request in
    // that row alone.
    QList<QUrl> urls;
public slots:
    // Has to be a slot: QDesktopServices finds the handler by the name "open" given in
    // initTestCase() and invokes it through the meta-object, with the URL as the argument.
    void open(const QUrl& url) { urls.append(url); }
};

// Each test and each data row gets its own freshly shown window from init(), so a colour, caption
// or focus changed in one cannot leak into the next. Mouse input goes to the native window at a
// point worked out by windowPoint(), and results are read from signal spies, from the recorded
// mail URLs and from the widgets themselves.
class TestStartWindow : public QObject {
    Q_OBJECT

private slots:
    // QTest calls these four by name: the first two once around the whole run, init() and
    // cleanup() around each test function and each of its data rows.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void pictures_data();
    void pictures();
    void speakerStretched();
    void handCursor();
    void clicks_data();
    void clicks();
    void doubleClick_data();
    void doubleClick();
    void pressAndReleaseOnDifferentControls();
    void blink();
    void blinkRunsOnItsOwn();
    void hover_data();
    void hover();
    void contactLink_data();
    void contactLink();
    void contactLinkFromTheKeyboard_data();
    void contactLinkFromTheKeyboard();
    void contactLinkIsALink();
    void closeStopsTheBlink();

private:
    // Finds a control by object name, as a QWidget unless a narrower type is asked for. A missing
    // name or wrong type aborts the run through qFatal, so callers use the result without a null
    // check; QVERIFY would not do here, as it returns without a value.
    template <typename T = QWidget>
    T* control(const char* name) const {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QPoint windowPoint(const char* name, QPoint inControl = QPoint(-1, -1)) const;
    void tick();

    UrlRecorder mail;
    // Declared after the recorder, so it would also be destroyed before it; normally cleanup() has
    // already emptied it.
    std::unique_ptr<Form1> form;
};

// Runs before the first init(), so the fonts are installed before any window is built and
// measured.
void TestStartWindow::initTestCase() {
    Design::installFonts();
    // No test may reach a real mail program.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
}

void TestStartWindow::cleanupTestCase() {
    // The handler refers to the recorder inside this test object, so it is taken off before that
    // object goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

// Builds and shows a new window for one test or data row. If the wait below fails, QTest skips the
// test function itself.
void TestStartWindow::init() {
    mail.urls.clear();
    form = std::make_unique<Form1>();
    // With this attribute set, closing the window would also delete it, while the unique_ptr still
    // owns it: closeStopsTheBlink() would then read a dead object and cleanup() would delete it a
    // second time.
    form->setAttribute(Qt::WA_DeleteOnClose, false);  // the test owns it
    form->show();
    // The tests send input to windowHandle() and take positions from the laid-out controls, so the
    // window must really be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

// Runs after a failed test too, so its window and blink timer do not live on beside the next one.
void TestStartWindow::cleanup() {
    form.reset();
}

// Turns a point inside a control into window coordinates, which is what the QTest mouse functions
// need when given a QWindow. A null name means the window itself, and (-1, -1) means the centre of
// the control, so that one point cannot be asked for literally.
QPoint TestStartWindow::windowPoint(const char* name, QPoint inControl) const {
    QWidget* widget = name ? control(name) : form.get();
    if (inControl == QPoint(-1, -1))
        inControl = widget->rect().center();
    return widget->mapTo(form.get(), inControl);
}

// Makes one blink step without waiting, by handing the timer its own timer event. QTimer reacts
// only to an event that carries its own id, hence timerId(). The call is synchronous, and blink()
// runs no event loop between steps, so each call is exactly one colour change there.
void TestStartWindow::tick() {
    auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

void TestStartWindow::window() {
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);  // no title bar of any kind
    QCOMPARE(form->windowType(), Qt::Tool);                  // no taskbar button
    QCOMPARE(form->windowTitle(), QString());
    // Equal minimum and maximum sizes are how a fixed-size window shows itself.
    QVERIFY(form->minimumSize() == form->maximumSize());
    QWidget* client = control("clientArea");
    // The design is in twips, 15 to the pixel: 8295 by 5505 twips is 553 by 367 pixels. The margin
    // points in clicks_data() rely on this size.
    QCOMPARE(client->size(), QSize(Design::twips(8295), Design::twips(5505)));
    // The border drawn round the client area is the same on every side.
    QCOMPARE(client->geometry().center(), form->rect().center());
    QCOMPARE(client->palette().color(QPalette::Window), Design::color(0x00E0E0E0));
    QVERIFY(client->autoFillBackground());
    const QRect screen = form->screen()->availableGeometry();
    // One pixel of slack, because the centre of a rectangle is rounded to whole pixels and odd and
    // even sizes round differently.
    QVERIFY2((form->frameGeometry().center() - screen.center()).manhattanLength() <= 1,
             "centred on the screen");
    QVERIFY(!form->windowIcon().isNull());
    // Both sides are converted to one pixel format, so that the comparison is about the picture
    // and not about how each image happens to be stored.
    QCOMPARE(
        form->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
        QImage(QStringLiteral(":/images/program_icon")).convertToFormat(QImage::Format_ARGB32));
    // The contact link is the only control that takes the keyboard focus, and only by Tab;
    // at first the window holds the focus itself.
    for (QWidget* widget : form->findChildren<QWidget*>())
        QVERIFY2(widget->focusPolicy() ==
                     (widget->objectName() == u"Label9" ? Qt::TabFocus : Qt::NoFocus),
                 qPrintable(widget->objectName()));
    // Retried, because the focus arrives only once the window system has activated the window,
    // which can be later than its first exposure.
    QTRY_COMPARE(QApplication::focusWidget(), form.get());
}

// One row per control. For a control that sizes itself only the position in "place" is compared;
// its width and height there are not used. With an empty family the points and underline columns
// are not used either.
void TestStartWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");  // twips, in Frame1 (Frame1 itself: in the window)
    QTest::addColumn<bool>("sizesItself");
    QTest::addColumn<QString>("text");    // empty: not checked here
    QTest::addColumn<QString>("family");  // empty: the window's default font
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<int>("alignment");

    const int left = Qt::AlignLeft | Qt::AlignTop;
    const int right = Qt::AlignRight | Qt::AlignTop;
    const QString sans = QStringLiteral("MS Sans Serif");
    // Values reach the columns by position, so the order here must stay that of the addColumn
    // calls above. The control's name doubles as the row's name.
    auto row = [](const char* name, QRect place, bool sizes, const QString& text,
                  const QString& family, double points, bool underline, quint32 colour,
                  int alignment) {
        QTest::newRow(name) << QString::fromLatin1(name) << place << sizes << text << family
                            << points << underline << colour << alignment;
    };
    row("Frame1", QRect(120, 0, 8055, 5415), false, {}, {}, 0, false, defaultText, 0);
    row("Image1", QRect(240, 1320, 1440, 1920), false, {}, {}, 0, false, defaultText, left);
    row("Label1", QRect(1680, 1680, 6255, 975), false, QStringLiteral("Lirovane"),
        QStringLiteral("Arial"), 48, false, highlight, left);
    row("Label2", QRect(3360, 2760, 4575, 735), false,
        QStringLiteral("Программа для создания караоке коллекций"), sans, 13.5, false, defaultText,
        left);
    row("Label3", QRect(120, 240, 6135, 495), false, {}, sans, 12, false, defaultText, left);
    row("Label4", QRect(4920, 600, 3015, 495), false, {}, sans, 18, false, blue, left);
    row("Label5", QRect(120, 4560, 3375, 735), false, {}, {}, 0, false, defaultText, left);
    row("Label6", QRect(4080, 4800, 1455, 255), false, QStringLiteral("Автор программы:"), {}, 0,
        false, defaultText, right);
    row("Label7", QRect(4080, 5040, 1455, 255), false, QStringLiteral("E-mail:"), {}, 0, false,
        defaultText, right);
    row("Label8", QRect(6480, 4800, 1440, 195), true, QString::fromUtf8(BuildInfo::authorName), {},
        0, false, defaultText, left);
    row("Label9", QRect(6480, 5040, 1125, 195), true, QString::fromUtf8(BuildInfo::authorEmail),
        sans, 8.25, true, highlight, left);
}

// Checks one control against its row: place, parent, font, colour, and then what is particular to
// a label or to the frame.
void TestStartWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(bool, sizesItself);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, underline);
    QFETCH(quint32, colour);
    QFETCH(int, alignment);

    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    // For Image1, (240, 1320, 1440, 1920) twips becomes (16, 88, 96, 128) pixels, the size
    // speakerStretched() expects of its picture.
    const QRect designed = Design::twipsRect(place.x(), place.y(), place.width(), place.height());
    if (sizesItself) {
        QCOMPARE(widget->pos(), designed.topLeft());
        QCOMPARE(widget->size(), widget->sizeHint());
    } else {
        QCOMPARE(widget->geometry(), designed);
    }
    // The places in the rows are relative to Frame1, so they mean what they say only if the
    // control is a direct child of it.
    if (name != QLatin1String("Frame1"))
        QCOMPARE(widget->parentWidget()->objectName(), QStringLiteral("Frame1"));

    const QFont font = widget->font();
    // Without a family the whole font must equal the application's, which catches any attribute
    // set by accident. Otherwise the listed properties are compared one by one.
    if (family.isEmpty()) {
        QCOMPARE(font, QApplication::font());
    } else {
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pointSizeF(), points);
        QCOMPARE(font.weight(), QFont::Normal);
        QCOMPARE(font.underline(), underline);
    }
    QCOMPARE(Design::textColor(widget), colour);

    // QLabel is itself a QFrame, so the label case has to be tested first; the other branch is for
    // Frame1.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!text.isEmpty())
            QCOMPARE(label->text(), text);
        QCOMPARE(int(label->alignment()), alignment);
        // Labels are transparent over the frame's grey; a label that does not size itself
        // wraps within its box.
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->wordWrap(), !sizesItself && name != QLatin1String("Image1"));
        QCOMPARE(label->palette().color(QPalette::WindowText), Design::color(colour));
        if (name != QLatin1String("Image1")) {
            // Also covers the rows whose text is left empty: their wording is not compared, but
            // they must show something.
            QVERIFY(!label->text().isEmpty());
            // The text fits its box: wrapped to the box's width, it is no taller than the box.
            QFontMetrics metrics(label->font());
            // Lays the text out in the label's box and returns the space it really takes, which
            // may be larger than the box. A single word too long to wrap shows up as extra width,
            // too many lines as extra height.
            const QRect needed = metrics.boundingRect(
                QRect(QPoint(), label->size()),
                int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                label->text());
            QVERIFY2(needed.width() <= label->width(), qPrintable(label->text()));
            // A 48-point line is taller than the title's box; the box ends below the capitals.
            if (name != QLatin1String("Label1"))
                QVERIFY2(needed.height() <= label->height(), qPrintable(label->text()));
        }
    } else {
        auto* frame = qobject_cast<QFrame*>(widget);
        QVERIFY(frame);
        QVERIFY(frame->autoFillBackground());
        QCOMPARE(frame->palette().color(QPalette::Window), Design::color(0x00E0E0E0));
    }
}

void TestStartWindow::pictures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("maxColours");  // opaque colours
    QTest::newRow("program icon") << QStringLiteral(":/images/program_icon") << 16;
    QTest::newRow("speaker") << QStringLiteral(":/images/speaker") << 256;
    QTest::newRow("hand cursor") << QStringLiteral(":/images/hand_cursor") << 2;
}

// Checks size, number of colours and transparency. The upper limit on colours fails if a picture
// was smoothed or resampled, the lower one if it is a plain fill.
void TestStartWindow::pictures() {
    QFETCH(QString, path);
    QFETCH(int, maxColours);
    // Loading through QPixmap proves the resources of the static library are registered.
    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), QSize(32, 32));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Holds whole pixel values, alpha included, so two half-transparent shades of one colour count
    // as two. Fully transparent pixels are counted apart and do not use up the limit.
    QSet<QRgb> colours;
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                ++transparent;
            else
                colours.insert(pixel);
        }
    QVERIFY2(colours.size() <= maxColours, qPrintable(QString::number(colours.size())));
    QVERIFY(colours.size() >= 2);
    QVERIFY2(transparent > 0, "the grey behind shows through");
}

// The 32 by 32 picture must fill 96 by 128 by repeating pixels. Integer division finds the source:
// shown pixel (95, 127) comes from (95 / 3, 127 / 4) = (31, 31). Smooth scaling would blend
// neighbours and fail here.
void TestStartWindow::speakerStretched() {
    auto* image = control<QLabel>("Image1");
    const QImage source =
        QImage(QStringLiteral(":/images/speaker")).convertToFormat(QImage::Format_ARGB32);
    const QImage shown = image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(96, 128));
    // Three times across and four times down, pixel for pixel.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 96; ++x)
            if (shown.pixel(x, y) != source.pixel(x / 3, y / 4))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
    int yellow = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = QColor::fromRgba(source.pixel(x, y));
            // Hue runs from 0 to 1, so 0.1 to 0.2 is 36 to 72 degrees, the yellows. The saturation
            // bound keeps out near-greys, and the alpha test comes first to skip transparent
            // pixels.
            if (c.alpha() && c.hueF() > 0.1 && c.hueF() < 0.2 && c.saturationF() > 0.3)
                ++yellow;
        }
    QVERIFY2(yellow > 100, "a yellow loudspeaker");
}

void TestStartWindow::handCursor() {
    auto* link = control<QLabel>("Label9");
    QCOMPARE(link->toolTip(), QStringLiteral("Написать письмо"));
    const QCursor cursor = link->cursor();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(5, 0));
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image,
             QImage(QStringLiteral(":/images/hand_cursor")).convertToFormat(QImage::Format_ARGB32));
    // Monochrome, and the hot spot is the fingertip: the topmost drawn pixel of the picture.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb p = image.pixel(x, y);
            QVERIFY(qAlpha(p) == 0 || p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255));
            // In the top row just columns 5 and 6 are drawn, which ties the hot spot (5, 0) to the
            // tip of the finger. If the picture is redrawn, the hot spot has to move with it.
            if (y == 0)
                QCOMPARE(qAlpha(p) != 0, x == 5 || x == 6);
        }
    QCOMPARE(image.pixel(5, 0), qRgb(0, 0, 0));
}

// Lists where a click asks for the main window (requests 1) and where it must not (0). Being on
// the frame is not enough: some labels pass the request on and others do not.
void TestStartWindow::clicks_data() {
    QTest::addColumn<QByteArray>("control");  // empty: the window itself
    QTest::addColumn<QPoint>("at");           // in the control; (-1, -1) its centre
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("requests");

    const QPoint centre(-1, -1);
    // A spot of the frame's own surface, between the purpose line and the notice.
    const QPoint frameSurface(Design::twips(4500), Design::twips(4200));
    QTest::newRow("Frame1") << QByteArray("Frame1") << frameSurface << Qt::LeftButton << 1;
    QTest::newRow("Frame1 edge") << QByteArray("Frame1") << QPoint(1, 1) << Qt::LeftButton << 1;
    QTest::newRow("Image1") << QByteArray("Image1") << centre << Qt::LeftButton << 1;
    QTest::newRow("Label1") << QByteArray("Label1") << centre << Qt::LeftButton << 1;
    QTest::newRow("Label2") << QByteArray("Label2") << centre << Qt::LeftButton << 1;
    QTest::newRow("Label3") << QByteArray("Label3") << QPoint(4, 4) << Qt::LeftButton << 1;
    for (const char* name : {"Label4", "Label5", "Label6", "Label7", "Label8"})
        QTest::newRow(name) << QByteArray(name) << centre << Qt::LeftButton << 0;
    QTest::newRow("Label9 opens mail only")
        << QByteArray("Label9") << centre << Qt::LeftButton << 0;
    QTest::newRow("Frame1 right button")
        << QByteArray("Frame1") << frameSurface << Qt::RightButton << 0;
    QTest::newRow("Label1 right button") << QByteArray("Label1") << centre << Qt::RightButton << 0;
    // The margins outside the frame: 8 pixels left and right, 6 below, and the border.
    QTest::newRow("left margin") << QByteArray("clientArea") << QPoint(3, 200) << Qt::LeftButton
                                 << 0;
    // The frame covers columns 8 to 544 of the client area (8 + 537 pixels wide), so 549 is past
    // it but still inside the 553 columns.
    QTest::newRow("right margin") << QByteArray("clientArea") << QPoint(549, 200) << Qt::LeftButton
                                  << 0;
    QTest::newRow("bottom margin")
        << QByteArray("clientArea") << QPoint(276, 364) << Qt::LeftButton << 0;
    // An empty name makes clicks() pass a null pointer to windowPoint(), which then takes the
    // point in the window itself.
    QTest::newRow("border") << QByteArray() << QPoint(1, 100) << Qt::LeftButton << 0;
}

void TestStartWindow::clicks() {
    // This local hides the member template control() for the rest of the function, which is why
    // the point is looked up through windowPoint().
    QFETCH(QByteArray, control);
    QFETCH(QPoint, at);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, requests);
    QSignalSpy spy(form.get(), &Form1::showMainWindowRequested);
    const QPoint point = windowPoint(control.isEmpty() ? nullptr : control.constData(), at);
    // Sent to the native window and not to the widget, so Qt's own hit test decides who receives
    // it. A control covering another, or one letting the click through to its parent, then behaves
    // as it does for a user.
    QTest::mouseClick(form->windowHandle(), button, {}, point);
    QCOMPARE(spy.count(), requests);
    QCOMPARE(mail.urls.size(), control == "Label9" ? 1 : 0);
    QVERIFY(form->isVisible());  // it is the main window's load that closes it
}

void TestStartWindow::doubleClick_data() {
    QTest::addColumn<QByteArray>("control");
    QTest::newRow("Frame1") << QByteArray("Frame1");
    QTest::newRow("Label1") << QByteArray("Label1");
}

// A double click holds two presses and two releases, and the window stays open after the first
// request, so a handler that answered each release would be counted twice.
void TestStartWindow::doubleClick() {
    QFETCH(QByteArray, control);
    QSignalSpy spy(form.get(), &Form1::showMainWindowRequested);
    const QPoint point =
        control == "Frame1"
            ? windowPoint("Frame1", QPoint(Design::twips(4500), Design::twips(4200)))
            : windowPoint(control.constData());
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, point);
    QCOMPARE(spy.count(), 1);
}

void TestStartWindow::pressAndReleaseOnDifferentControls() {
    QSignalSpy spy(form.get(), &Form1::showMainWindowRequested);
    // Pressed on the notice's word, released over the title: neither was clicked.
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, windowPoint("Label4"));
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, windowPoint("Label1"));
    QCOMPARE(spy.count(), 0);
}

// Steps the blink by hand with tick() and checks both the stored colour number and the palette,
// since the palette is what gets painted.
void TestStartWindow::blink() {
    auto* word = control("Label4");
    auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 100);
    QCOMPARE(Design::textColor(word), blue);
    tick();
    QCOMPARE(Design::textColor(word), red);
    QCOMPARE(word->palette().color(QPalette::WindowText), QColor(Qt::red));
    tick();
    QCOMPARE(Design::textColor(word), blue);
    QCOMPARE(word->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // The test is exact: anything but pure blue turns pure blue, and the blink goes on.
    for (quint32 other : {0x00FE0000u, 0x000000FEu, 0x80000012u, 0x8000000Du}) {
        // 0x00FE0000 is one step away from pure blue: a comparison with any tolerance would take
        // it for blue and go to red at the first tick.
        Design::setTextColor(word, other);
        tick();
        QCOMPARE(Design::textColor(word), blue);
        tick();
        QCOMPARE(Design::textColor(word), red);
    }
}

// The counterpart of blink(): here the real timer does the work while QTRY runs the event loop. At
// 100 ms a step, two seconds leave room for about twenty changes.
void TestStartWindow::blinkRunsOnItsOwn() {
    auto* word = control("Label4");
    QTRY_COMPARE_WITH_TIMEOUT(Design::textColor(word), red, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(Design::textColor(word), blue, 2000);
}

// The link turns red when the pointer comes over it, and keeps that colour until the pointer moves
// over Frame1 or Label8. The rows try single moves and then sequences, as the result depends on
// what was passed before.
void TestStartWindow::hover_data() {
    QTest::addColumn<QList<QByteArray>>("moves");  // controls passed over, in order
    QTest::addColumn<quint32>("colour");           // of Label9 afterwards

    using Moves = QList<QByteArray>;
    QTest::newRow("untouched") << Moves{} << highlight;
    QTest::newRow("over the link") << Moves{"Label9"} << red;
    QTest::newRow("link, then frame") << Moves{"Label9", "Frame1"} << highlight;
    QTest::newRow("link, then name") << Moves{"Label9", "Label8"} << highlight;
    QTest::newRow("frame, then link") << Moves{"Frame1", "Label9"} << red;
    QTest::newRow("link, frame, link") << Moves{"Label9", "Frame1", "Label9"} << red;
    // Nothing else turns it back: other labels, the picture, the margins, leaving the window.
    for (const char* other : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7",
                              "Image1", "clientArea", "outside"})
        QTest::newRow(qPrintable(QStringLiteral("link, then %1").arg(QLatin1String(other))))
            << Moves{"Label9", other} << red;
    QTest::newRow("link, outside, frame") << Moves{"Label9", "outside", "Frame1"} << highlight;
}

void TestStartWindow::hover() {
    QFETCH(QList<QByteArray>, moves);
    QFETCH(quint32, colour);
    QWindow* window = form->windowHandle();
    // In "link, frame, link" the steps are 1, 2, 3, so the link is entered at x = 3 the first time
    // and x = 5 the second.
    int step = 0;
    for (const QByteArray& name : moves) {
        ++step;  // a slightly different spot each time, so that no move is dropped as a repeat
        QPoint point;
        // Not the name of a control, so it must be dealt with before windowPoint(), where an
        // unknown name ends the run.
        if (name == "outside")
            point = QPoint(form->width() + 40 + step, form->height() + 40);
        else if (name == "clientArea")
            point = windowPoint("clientArea", QPoint(2, 100 + step));
        else if (name == "Frame1")
            point = windowPoint("Frame1", QPoint(Design::twips(4500) + step, Design::twips(4200)));
        else
            point = windowPoint(name.constData(), QPoint(2 + step, 2));
        QTest::mouseMove(window, point);
    }
    QCOMPARE(Design::textColor(control("Label9")), colour);
    QCOMPARE(control("Label9")->palette().color(QPalette::WindowText), Design::color(colour));
}

void TestStartWindow::contactLink_data() {
    QTest::addColumn<QString>("address");  // empty: as built
    QTest::addColumn<QByteArray>("encoded");
    const QString built = QString::fromUtf8(BuildInfo::authorEmail);
    QTest::newRow("as built") << QString()
                              << QByteArray("mailto:" + built.toUtf8() + "?Subject=Re:%20Lirovane");
    // The caption is replaced after the window was built, so the row passes only if the address is
    // read from the label at the click. The plus sign must reach the URL as it is, while the space
    // in the subject becomes %20.
    QTest::newRow("caption at the time of the click")
        << QStringLiteral("first.last+karaoke@mail.example")
        << QByteArray("mailto:first.last+karaoke@mail.example?Subject=Re:%20Lirovane");
}

void TestStartWindow::contactLink() {
    QFETCH(QString, address);
    QFETCH(QByteArray, encoded);
    auto* link = control<QLabel>("Label9");
    // In the "as built" row the address comes from the label, so the checks below serve both rows.
    if (!address.isEmpty())
        link->setText(address);
    else
        address = link->text();
    QSignalSpy spy(form.get(), &Form1::showMainWindowRequested);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, windowPoint("Label9"));

    QCOMPARE(mail.urls.size(), 1);
    const QUrl url = mail.urls.first();
    QCOMPARE(url,
             QUrl(QStringLiteral("mailto:") + address + QStringLiteral("?Subject=Re: Lirovane")));
    // Compared as bytes as well, because this exact form, escapes included, is what is passed on
    // to another program.
    QCOMPARE(url.toEncoded(), encoded);
    // What the mail program decodes: the address and the subject, unchanged.
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    // Takes the URL apart again the way a receiver would, to show that the escaping loses nothing
    // of the address or the subject.
    QCOMPARE(url.path(QUrl::FullyDecoded), address);
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("Subject"), QUrl::FullyDecoded),
             QStringLiteral("Re: Lirovane"));
    // The window stays and blinks on; the link asks for nothing else.
    QCOMPARE(spy.count(), 0);
    QVERIFY(form->isVisible());
    QVERIFY(form->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
}

void TestStartWindow::contactLinkFromTheKeyboard_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("mails");
    QTest::newRow("Enter") << QStringLiteral("Return") << 1;
    QTest::newRow("keypad Enter") << QStringLiteral("Enter") << 1;
    QTest::newRow("Space") << QStringLiteral("Space") << 1;
    QTest::newRow("a screen reader's press") << QStringLiteral("press") << 1;
    QTest::newRow("a letter") << QStringLiteral("A") << 0;
}

void TestStartWindow::contactLinkFromTheKeyboard() {
    QFETCH(QString, how);
    QFETCH(int, mails);
    // Keys go to the focus widget, and there is one only while the window is active; being
    // exposed, as in init(), is not enough.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* link = control<QLabel>("Label9");
    QSignalSpy requests(form.get(), &Form1::showMainWindowRequested);
    // Tab reaches the link from the window, and the next Tab the window again.
    QTRY_COMPARE(QApplication::focusWidget(), form.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);

    if (how == u"press") {
        // The press goes through the accessibility interface and involves no key event, so it
        // tests a separate way to the same mail request.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
        const QHash<QString, Qt::Key> keys{{QStringLiteral("Return"), Qt::Key_Return},
                                           {QStringLiteral("Enter"), Qt::Key_Enter},
                                           {QStringLiteral("Space"), Qt::Key_Space},
                                           {QStringLiteral("A"), Qt::Key_A}};
        QTest::keyClick(QApplication::focusWidget(), keys.value(how));
    }
    QCOMPARE(mail.urls.size(), mails);
    if (mails)  // the same URL as a click
        QCOMPARE(mail.urls.first(),
                 QUrl(QStringLiteral("mailto:") + QString::fromUtf8(BuildInfo::authorEmail) +
                      QStringLiteral("?Subject=Re: Lirovane")));
    QCOMPARE(requests.count(), 0);
    QVERIFY(form->isVisible());

    // The link is the one control that takes the focus, so a second Tab comes back to the window.
    // There Return asks for the main window instead of mail: requests goes from 0 to 1 and the
    // number of mails stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(mail.urls.size(), mails);
}

// Checks what assistive programs are told about the label: its role, name, description, states and
// press action. The last part checks that the keyboard focus can be seen.
void TestStartWindow::contactLinkIsALink() {
    auto* link = control<QLabel>("Label9");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Link);
    QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(BuildInfo::authorEmail));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Написать письмо"));
    QVERIFY(accessible->state().focusable);
    QVERIFY(accessible->state().linked);
    QVERIFY(accessible->actionInterface());
    QVERIFY(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    // The designed name, text and hover look stay; the focus shows as a frame round it, from
    // the first time it is given.
    QCOMPARE(link->objectName(), QStringLiteral("Label9"));
    QCOMPARE(link->text(), QString::fromUtf8(BuildInfo::authorEmail));
    QCOMPARE(Design::textColor(link), highlight);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const QImage unfocused = link->grab().toImage();
    // Given for a reason other than Tab, so the frame has to appear however the focus came. The
    // text colour is checked to be unchanged, so the differing picture below cannot be the hover
    // colour.
    link->setFocus(Qt::OtherFocusReason);
    QVERIFY(link->hasFocus());
    QCOMPARE(Design::textColor(link), highlight);
    QVERIFY2(link->grab().toImage() != unfocused, "the focus is not seen");
}

// Closing is reported once through closed() and is not a request for the main window. The checks
// after it can still read the window and its timer because init() turned off deletion on close.
void TestStartWindow::closeStopsTheBlink() {
    QSignalSpy closed(form.get(), &Form1::closed);
    QSignalSpy requests(form.get(), &Form1::showMainWindowRequested);
    form->windowHandle()->close();  // what the window manager's close key does
    QCOMPARE(closed.count(), 1);
    QCOMPARE(requests.count(), 0);
    QVERIFY(!form->isVisible());
    QVERIFY(!form->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
}

QTEST_MAIN(TestStartWindow)
#include "test_start_window.moc"
