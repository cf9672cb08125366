// CPU time of the karaoke screen, per second of wall time, in three phases of a few seconds
// each: the calm screen, a song playing (the screen's own frames), and the same song with the
// whole window repainted every frame, which is what the cached lines and the strip updates
// save. Then the CD+G picture of a 4-minute song, its frames at 60 a second played back to back,
// sharp and smooth: CPU time per second of song, and the time of one frame; and a part of it
// with the whole window repainted every frame, which is what painting only the changed tiles
// saves. The CPU time is the process's CPU clock, so it includes Qt's own work.

#include "karaoke/karaoke_screen.h"
#include "karaoke/song_clock.h"
#include "step_timing.h"
#include "support/cdg_fixtures.h"
#include "ui/design_units.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class WallClock : public SongClock {
public:
    WallClock() { started.start(); }
    qint64 positionMs() const override { return started.elapsed(); }
    QElapsedTimer started;
};

// Lines of ten syllables, 300 ms each, with a short breath between lines; a new paragraph
// every four lines.
Lyrics::SongWords song(int seconds) {
    const QStringList syllables = {
        QStringLiteral("Рас"), QStringLiteral("цве"), QStringLiteral("та"),  QStringLiteral("ли "),
        QStringLiteral("яб"),  QStringLiteral("ло"),  QStringLiteral("ни "), QStringLiteral("и "),
        QStringLiteral("гру"), QStringLiteral("ши")};
    Lyrics::SongWords words;
    words.title = QStringLiteral("Катюша");
    qint64 at = 500;
    for (int n = 0; at < seconds * 1000 + 5000; ++n) {
        Lyrics::Line line;
        line.startsParagraph = n % 4 == 0;
        for (const QString& text : syllables) {
            line.syllables.append({text, at, at + 300});
            at += 300;
        }
        words.lines.append(line);
        at += 200;
    }
    return words;
}

class SetClock : public SongClock {
public:
    qint64 positionMs() const override { return ms; }
    qint64 ms = 0;
};

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Counts the paints the screen gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop for a while. A loop of its own: the application's quit would close the
// window.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measurePhase(const char* what, int seconds, PaintCounter& counter) {
    counter.paints = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpuSeconds();
    runFor(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    const double perSecond = (cpuSeconds() - cpu) / elapsed;
    std::printf("%-34s %7.2f ms CPU per second (%5.2f %% of a core), %5.1f paints per second\n",
                what, perSecond * 1000, perSecond * 100, counter.paints / elapsed);
}

constexpr int framesPerSecond = 60;

// The frames of `songSeconds` of the picture, one after another as fast as they go: the frame
// timer's waits cost nothing, so this is the screen's work alone.
void measurePicture(const char* what, KaraokeScreen& screen, const QByteArray& cdg, int songSeconds,
                    bool smooth, bool whole, PaintCounter& counter) {
    SetClock clock;
    screen.setSmoothPicture(smooth);
    screen.showPicture(QStringLiteral("Песня 2"), cdg, &clock);
    QCoreApplication::processEvents();
    counter.paints = 0;
    const int frames = songSeconds * framesPerSecond;
    const double cpu = cpuSeconds();
    for (int frame = 0; frame < frames; ++frame) {
        clock.ms = qint64(frame) * 1000 / framesPerSecond;
        screen.refresh();
        if (whole)
            screen.update();
        QCoreApplication::processEvents();
    }
    const double perSecond = (cpuSeconds() - cpu) / songSeconds;
    std::printf("%-44s %7.2f ms CPU per second of song (%5.2f %% of a core), %5.1f paints/s\n",
                what, perSecond * 1000, perSecond * 100, double(counter.paints) / songSeconds);

    // One frame at a time, from a minute into the song, as the frame timer runs them.
    int frame = framesPerSecond * 60;
    measure(smooth ? "  one frame, smooth" : "  one frame, sharp", 10 * framesPerSecond, [&] {
        clock.ms = qint64(frame++) * 1000 / framesPerSecond;
        screen.refresh();
        if (whole)
            screen.update();
        QCoreApplication::processEvents();
    });
    screen.showNothing();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Design::installFonts();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;

    KaraokeScreen screen;
    PaintCounter counter;
    screen.installEventFilter(&counter);
    screen.resize(1920, 1080);
    screen.show();
    // The first paint loads the fonts; that is the window's start, not its running cost.
    runFor(500);
    std::printf("karaoke screen %dx%d, screen refresh rate %.0f Hz, %d s per phase\n",
                screen.width(), screen.height(), screen.screen()->refreshRate(), seconds);

    measurePhase("calm screen", seconds, counter);

    const Lyrics::SongWords words = song(2 * seconds);
    WallClock clock;
    screen.showSong(QStringLiteral("Песня 1"), words, &clock);
    measurePhase("song playing", seconds, counter);

    // The same frames, each one repainting the whole window.
    for (QTimer* timer : screen.findChildren<QTimer*>())
        if (timer->isActive())
            QObject::connect(timer, &QTimer::timeout, &screen, qOverload<>(&QWidget::update));
    measurePhase("song, whole window every frame", seconds, counter);
    screen.showNothing();
    for (QTimer* timer : screen.findChildren<QTimer*>())
        QObject::disconnect(timer, &QTimer::timeout, &screen, qOverload<>(&QWidget::update));

    constexpr int songSeconds = 240;
    const QByteArray cdg = TestCdg::song(songSeconds);
    std::printf("CD+G picture of a %d s song at %d frames a second, window %dx%d, picture %dx%d\n",
                songSeconds, framesPerSecond, screen.width(), screen.height(), 1620, 1080);
    measurePicture("picture, sharp", screen, cdg, songSeconds, false, false, counter);
    measurePicture("picture, smooth", screen, cdg, songSeconds, true, false, counter);
    measurePicture("picture, sharp, whole window every frame", screen, cdg, 30, false, true,
                   counter);
    measurePicture("picture, smooth, whole window every frame", screen, cdg, 30, true, true,
                   counter);
    return 0;
}
