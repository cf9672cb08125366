// The karaoke screen in the built program, driven from outside on a desktop of the test's own
// (TestDesktop::Session: Xvfb with openbox, a PulseAudio null sink whose monitor is recorded).
// Entry 1 is a KAR file with words in Windows-1251 and a note under every syllable. Ctrl+T opens
// "Текст песни" beside a main window that stays usable, entry 1's ">>" plays the song, and the
// screen is looked at as a person would: its picture, taken from the X server, has the screen's
// dark background, a current line in light letters, and a sung colour that spreads along the line
// as the song goes on; "Остановить" (Ctrl+.) silences the sink and leaves the calm screen. The
// program writes nothing a test could read, so the pictures are the evidence; they are judged by
// columns of colour, never by exact pixels.
//
// A karaoke disc's song (a sound and its CD+G graphics in one .zip) plays the same way, and the
// screen shows the disc's picture in step with the sound: blue from the start, red from its
// third second.
//
// Every process the test starts is ended by its process id, also when a scenario fails, and
// dies with the test if the test itself dies (PR_SET_PDEATHSIG).

#include "entries/entry_storage.h"
#include "settings/settings_store.h"
#include "support/archive_fixtures.h"
#include "support/cdg_fixtures.h"
#include "support/desktop_session.h"
#include "support/lyrics_fixtures.h"
#include "ui/design_units.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cmath>
#include <functional>
#include <memory>

using Design::twips;
using TestDesktop::stopChild;
using TestDesktop::waitFor;
using TestDesktop::XWindow;

namespace {

constexpr int sinkRate = TestDesktop::Session::sinkRate;
const QString screenTitle = QStringLiteral("Текст песни");

// Two minutes of a song, far longer than the scenario needs, so that the music is still
// there when the scenario stops it: lines of four or five syllables, half a second each, an
// organ note held under each one, the words in Windows-1251 text events with the KAR marks.
QByteArray karaokeSong() {
    using TestLyrics::encoded;
    TestLyrics::MidiWriter kar(480);
    const int header = kar.addTrack("Soft Karaoke");
    kar.text(header, 0, "@KMIDI KARAOKE FILE");
    const int words = kar.addTrack("Words");
    kar.text(words, 0, encoded(QStringLiteral("@TПесня для проверки"), "windows-1251"));
    const int melody = kar.addTrack("Melody");
    kar.channel(melody, 0, QByteArray("\xC0\x13", 2));      // church organ: it keeps sounding
    kar.channel(melody, 0, QByteArray("\xB0\x07\x7F", 3));  // full volume
    const QStringList lines[] = {
        {QStringLiteral("Ка"), QStringLiteral("лин"), QStringLiteral("ка, "),
         QStringLiteral("моя! ")},
        {QStringLiteral("В са"), QStringLiteral("ду "), QStringLiteral("я"), QStringLiteral("го "),
         QStringLiteral("да")},
        {QStringLiteral("Ма"), QStringLiteral("лин"), QStringLiteral("ка "),
         QStringLiteral("моя!")},
    };
    const int keys[] = {64, 67, 69, 72, 71};
    qint64 tick = 0;
    for (int n = 0; tick < 480 * 2 * 120; ++n) {
        const QStringList& line = lines[n % 3];
        for (int s = 0; s < line.size(); ++s, tick += 480) {
            QString text = line[s];
            if (s == 0)
                text.prepend(n % 3 == 0 ? u'\\' : u'/');
            kar.text(words, tick, encoded(text, "windows-1251"));
            kar.note(melody, tick, keys[s], 470);
        }
    }
    return kar.bytes();
}

// The graphics of a disc: all blue (palette entry 1) from the first packets, all red (entry 2)
// once three seconds have played; the packets between are of another subcode channel.
QByteArray discPicture() {
    TestCdg::CdgWriter cdg;
    cdg.colours(false, {TestCdg::Rgb4{}, TestCdg::Rgb4{0, 0, 15}, TestCdg::Rgb4{15, 0, 0}})
        .memoryPreset(1)
        .borderPreset(1);
    while (cdg.packets() < 3 * 300) cdg.raw(0, 0);
    cdg.memoryPreset(2).borderPreset(2);
    return cdg.bytes();
}

// The share of a picture's pixels that are near the colour.
double shareOf(const QImage& image, QRgb colour) {
    if (image.isNull())
        return 0;
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - qRed(colour)) <= 24 &&
                     std::abs(qGreen(p) - qGreen(colour)) <= 24 &&
                     std::abs(qBlue(p) - qBlue(colour)) <= 24;
        }
    return double(count) / (double(image.width()) * image.height());
}

// What a picture of the karaoke screen shows, in columns of colour.
struct ScreenLook {
    bool valid = false;
    bool darkTop = false;  // the strip above the title is the screen's background
    int lightColumns = 0;  // columns with letters of the current line, sung or not
    int sungColumns = 0;   // columns with the sung colour
    int lightPixels = 0;
};

bool near(int value, int wanted) {
    return std::abs(value - wanted) <= 12;
}

ScreenLook look(const QImage& image) {
    ScreenLook look;
    if (image.isNull())
        return look;
    look.valid = true;
    // Background 0x12121A; the title starts at 3 % of the height.
    look.darkTop = true;
    const int strip = std::max(1, image.height() / 50);
    for (int y = 0; y < strip && look.darkTop; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (!near(qRed(p), 0x12) || !near(qGreen(p), 0x12) || !near(qBlue(p), 0x1A)) {
                look.darkTop = false;
                break;
            }
        }
    // The current line is 0xF4F4F4 unsung and 0xFFC21A sung; everything else the screen draws
    // (the title, the next line, the calm screen's name) stays below 0xC0 in every channel.
    for (int x = 0; x < image.width(); ++x) {
        bool light = false, sung = false;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) < 0xC0)
                continue;
            light = true;
            ++look.lightPixels;
            if (qRed(p) >= 0xC0 && qBlue(p) <= 0x60 && qGreen(p) >= 0x90 && qGreen(p) <= 0xE8)
                sung = true;
        }
        look.lightColumns += light;
        look.sungColumns += sung;
    }
    return look;
}

QString describe(const ScreenLook& look) {
    return QStringLiteral(
               "background above the title: %1, %2 light columns, %3 sung, "
               "%4 light pixels")
        .arg(look.darkTop ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(look.lightColumns)
        .arg(look.sungColumns)
        .arg(look.lightPixels);
}

}  // namespace

class TestE2eKaraoke : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void screenFollowsTheSong_data();
    void screenFollowsTheSong();
    void discPictureFollowsTheSong();

private:
    // The sound at the sink.
    bool waitHeard(qsizetype mark, QString* report);

    // The karaoke screen's picture, as the X server has it.
    QImage grab(const XWindow& window);
    bool waitLook(const std::function<bool(const ScreenLook&)>& wanted, int timeoutMs,
                  ScreenLook* last);
    void keepPicture(const QString& name);

    // Steps.
    void setFirstEntry(const QString& path);
    void enterMainWindow();
    void openScreen();
    void mainWindowAnswers();
    void play();

    TestDesktop::Session desktop_{QStringLiteral(LIROVANE_BINARY)};
    QString karPath_;
    QString zipPath_;
    xcb_connection_t* x_ = nullptr;

    std::unique_ptr<QProcess> program_;
    XWindow mainWindow_;
    XWindow screen_;
    QImage lastPicture_;
};

// ---------------------------------------------------------------------------------------------
// The servers

void TestE2eKaraoke::initTestCase() {
    const QString music = desktop_.filePath(QStringLiteral("Караоке"));
    QVERIFY(QDir().mkpath(music));
    karPath_ = TestLyrics::writeFile(music, QStringLiteral("калинка.kar"), karaokeSong());
    QVERIFY(QFileInfo(karPath_).size() > 0);
    zipPath_ = TestArchive::write(
        music, QStringLiteral("калинка (диск).zip"),
        TestArchive::makeZip(
            {{QStringLiteral("калинка.wav"), TestArchive::sound(TestArchive::Format::Wav, 30)},
             {QStringLiteral("калинка.cdg"), discPicture()}}));
    QVERIFY(QFileInfo(zipPath_).size() > 0);

    desktop_.start();
    QVERIFY(!QTest::currentTestFailed());
    x_ = xcb_connect(desktop_.display().toLatin1().constData(), nullptr);
    QVERIFY2(!xcb_connection_has_error(x_), "no connection to the X server");
}

void TestE2eKaraoke::cleanupTestCase() {
    if (x_)
        xcb_disconnect(x_);
    desktop_.stop();
}

// A tenth of a second after mark in which the song clearly sounds.
bool TestE2eKaraoke::waitHeard(qsizetype mark, QString* report) {
    constexpr int block = sinkRate / 10;
    qsizetype next = mark;
    float loudest = 0;
    const bool found = waitFor(
        [&] {
            for (; next + block <= desktop_.sinkMark(); next += block) {
                float peak = 0;
                for (qsizetype i = next; i < next + block; ++i)
                    peak = std::max(peak, std::fabs(desktop_.sink()[size_t(i)]));
                loudest = std::max(loudest, peak);
                if (peak > 0.01f)
                    return true;
            }
            return false;
        },
        15000);
    *report = QStringLiteral("the sink's loudest since: %1").arg(loudest);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Windows, input and pictures

// The window's pixels as they are on the screen (Xvfb keeps no other copy, so the window must
// be on top: the caller raises it first).
QImage TestE2eKaraoke::grab(const XWindow& window) {
    const xcb_window_t id = window.id.toUInt();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x_, xcb_get_geometry(x_, id), nullptr);
    if (!geometry)
        return {};
    const int width = geometry->width, height = geometry->height;
    free(geometry);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, width, height, ~0u), nullptr);
    if (!reply)
        return {};
    QImage image;
    // A 24-bit screen hands out 32 bits a pixel, blue first: Qt's RGB32 on a little-endian host.
    if (reply->depth == 24 && xcb_get_image_data_length(reply) >= width * height * 4)
        image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32)
                    .copy();
    free(reply);
    lastPicture_ = image;
    return image;
}

bool TestE2eKaraoke::waitLook(const std::function<bool(const ScreenLook&)>& wanted, int timeoutMs,
                              ScreenLook* last) {
    return waitFor(
        [&] {
            *last = look(grab(screen_));
            return last->valid && last->darkTop && wanted(*last);
        },
        timeoutMs);
}

void TestE2eKaraoke::keepPicture(const QString& name) {
    if (!lastPicture_.isNull())
        lastPicture_.save(QDir::temp().filePath(name));
}

// ---------------------------------------------------------------------------------------------
// Steps

void TestE2eKaraoke::enterMainWindow() {
    program_ = desktop_.startProgram(desktop_.programEnvironment());
    QVERIFY2(program_->waitForStarted(5000), "the program did not start");
    const qint64 pid = program_->processId();
    const auto start = desktop_.waitWindow(pid, QStringLiteral("UTILITY"));
    QVERIFY2(start, "no start window");
    // The big title "Lirovane" (Label1), inside the frame, inside the window's own border.
    const int border = (start->client.width() - twips(8295)) / 2;
    desktop_.clickAt(*start, border + twips(120 + 1680) + twips(6255) / 2,
                     border + twips(1680) + twips(975) / 2);
    const auto main = desktop_.waitWindow(pid, QStringLiteral("NORMAL"));
    QVERIFY2(main, "no main window after a click on the start window");
    mainWindow_ = *main;
    QVERIFY2(desktop_.waitGone(pid, QStringLiteral("UTILITY"), {}), "the start window stayed open");
}

void TestE2eKaraoke::openScreen() {
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("ctrl+t"));
    const auto screen =
        desktop_.waitWindow(program_->processId(), QStringLiteral("NORMAL"), screenTitle);
    QVERIFY2(screen, "Ctrl+T opened no window titled «Текст песни»");
    screen_ = *screen;
    QVERIFY(screen_.id != mainWindow_.id);
    QVERIFY2(screen_.client.width() >= 320 && screen_.client.height() >= 180,
             qPrintable(QStringLiteral("the screen is %1×%2")
                            .arg(screen_.client.width())
                            .arg(screen_.client.height())));
}

// The screen is no modal window: the main window takes a key (F1, the help) with it open.
void TestE2eKaraoke::mainWindowAnswers() {
    const qint64 pid = program_->processId();
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("F1"));
    const QString help = QStringLiteral("Что делать-то?");
    const auto window = desktop_.waitWindow(pid, QStringLiteral("DIALOG"), help, 10000);
    QVERIFY2(window, "F1 on the main window opened no help with the karaoke screen open");
    QVERIFY(desktop_.activate(*window));
    desktop_.key(QStringLiteral("alt+F4"));
    QVERIFY2(desktop_.waitGone(pid, QStringLiteral("DIALOG"), help), "the help window stayed open");
    QVERIFY2(desktop_.windowOf(pid, QStringLiteral("NORMAL"), screenTitle),
             "the karaoke screen closed");
}

// Entry 1's ">>".
void TestE2eKaraoke::play() {
    QVERIFY(desktop_.activate(mainWindow_));
    const int menuBar = mainWindow_.client.height() - twips(5310);
    desktop_.clickAt(mainWindow_, twips(120) + twips(5520) + twips(495) / 2,
                     menuBar + twips(120) + twips(240) + twips(375) / 2);
}

// ---------------------------------------------------------------------------------------------
// The scenario

void TestE2eKaraoke::init() {
    desktop_.beginScenario();
    lastPicture_ = QImage();
}

void TestE2eKaraoke::cleanup() {
    if (program_)
        stopChild(*program_);
    if (QTest::currentTestFailed())
        keepPicture(QStringLiteral("lirovane-e2e-karaoke-%1.png")
                        .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    program_.reset();
    desktop_.endScenario();
}

void TestE2eKaraoke::screenFollowsTheSong_data() {
    QTest::addColumn<bool>("screenFirst");
    QTest::newRow("screen opened, then the song") << true;
    QTest::newRow("song playing, then the screen opened") << false;
}

void TestE2eKaraoke::setFirstEntry(const QString& path) {
    QList<SettingsStore::Value> values;
    for (const QString& key : EntryStorage::allKeys()) {
        QString value;
        if (key == EntryStorage::fileKey(1))
            value = path;
        else if (key == EntryStorage::nameKey(1))
            value = QStringLiteral("Калинка");
        values.append({key, value});
    }
    QVERIFY(SettingsStore(desktop_.settingsPath())
                .write(QString::fromLatin1(EntryStorage::section), values));
}

void TestE2eKaraoke::screenFollowsTheSong() {
    QFETCH(bool, screenFirst);
    setFirstEntry(karPath_);
    if (QTest::currentTestFailed())
        return;

    enterMainWindow();
    if (QTest::currentTestFailed())
        return;
    QString report;
    QVERIFY2(desktop_.waitSilence(desktop_.sinkMark(), 10000, &report), qPrintable(report));

    if (screenFirst) {
        openScreen();
        if (QTest::currentTestFailed())
            return;
        mainWindowAnswers();
        if (QTest::currentTestFailed())
            return;
        // Nothing plays: the calm screen, the program's name in a dim colour.
        QVERIFY(desktop_.activate(screen_));
        ScreenLook seen;
        QVERIFY2(waitLook([](const ScreenLook& l) { return l.lightPixels < 20; }, 10000, &seen),
                 qPrintable(QStringLiteral("the calm screen: ") + describe(seen)));
    }

    play();
    QVERIFY2(waitHeard(desktop_.sinkMark(), &report),
             qPrintable(QStringLiteral("entry 1: ") + report));

    if (!screenFirst) {
        openScreen();
        if (QTest::currentTestFailed())
            return;
        mainWindowAnswers();
        if (QTest::currentTestFailed())
            return;
    }

    // The words: a current line of light letters across a good part of the screen...
    QVERIFY(desktop_.activate(screen_));
    ScreenLook seen;
    const int wide = screen_.client.width() / 4;
    QVERIFY2(waitLook([&](const ScreenLook& l) { return l.lightColumns >= wide; }, 15000, &seen),
             qPrintable(QStringLiteral("no words on the screen: ") + describe(seen)));
    // ...whose sung colour spreads as the song goes on: well beyond the least seen before.
    int least = seen.sungColumns;
    const int spread = screen_.client.width() / 12;
    QVERIFY2(waitLook(
                 [&](const ScreenLook& l) {
                     least = std::min(least, l.sungColumns);
                     return l.lightColumns >= wide && l.sungColumns >= least + spread;
                 },
                 15000, &seen),
             qPrintable(QStringLiteral("the sung colour did not spread (least %1): ").arg(least) +
                        describe(seen)));

    // "Остановить": the sink goes quiet, the screen calm. The song is long enough to be still
    // playing here, which the sink shows first.
    QVERIFY(desktop_.activate(mainWindow_));
    const qsizetype beforeStop = desktop_.sinkMark();
    QVERIFY2(waitHeard(beforeStop, &report),
             qPrintable(QStringLiteral("before Ctrl+.: ") + report));
    desktop_.key(QStringLiteral("ctrl+period"));
    QVERIFY2(desktop_.waitSilence(desktop_.sinkMark(), 10000, &report),
             qPrintable(QStringLiteral("after Ctrl+.: ") + report));
    QVERIFY(desktop_.activate(screen_));
    QVERIFY2(waitLook([](const ScreenLook& l) { return l.lightPixels < 20; }, 10000, &seen),
             qPrintable(QStringLiteral("the screen after Ctrl+.: ") + describe(seen)));

    // "Выход".
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("ctrl+F4"));
    QVERIFY2(program_->waitForFinished(30000), "the program went on after Ctrl+F4");
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_->exitCode(), 0);
}

void TestE2eKaraoke::discPictureFollowsTheSong() {
    setFirstEntry(zipPath_);
    if (QTest::currentTestFailed())
        return;
    enterMainWindow();
    if (QTest::currentTestFailed())
        return;
    openScreen();
    if (QTest::currentTestFailed())
        return;
    QString report;
    QVERIFY2(desktop_.waitSilence(desktop_.sinkMark(), 10000, &report), qPrintable(report));

    play();
    QVERIFY2(waitHeard(desktop_.sinkMark(), &report),
             qPrintable(QStringLiteral("the zipped song: ") + report));
    // The disc's picture fills the screen, its border colour around it: blue, then red.
    QVERIFY(desktop_.activate(screen_));
    const QRgb blue = qRgb(0, 0, 0xFF), red = qRgb(0xFF, 0, 0);
    double share = 0;
    const bool blueFirst = waitFor(
        [&] {
            share = shareOf(grab(screen_), blue);
            return share > 0.9;
        },
        15000);
    QVERIFY2(blueFirst, qPrintable(QStringLiteral("blue on %1 of the screen").arg(share)));
    QVERIFY2(
        waitFor(
            [&] {
                share = shareOf(grab(screen_), red);
                return share > 0.9;
            },
            15000),
        qPrintable(QStringLiteral("red on %1 of the screen after the third second").arg(share)));

    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("ctrl+period"));
    QVERIFY2(desktop_.waitSilence(desktop_.sinkMark(), 10000, &report),
             qPrintable(QStringLiteral("after Ctrl+.: ") + report));
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("ctrl+F4"));
    QVERIFY2(program_->waitForFinished(30000), "the program went on after Ctrl+F4");
    QCOMPARE(program_->exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestE2eKaraoke)
#include "test_e2e_karaoke.moc"
