// CPU time of the karaoke screen, per second of wall time, in three phases of a few seconds
// each: the calm screen, a song playing (the screen's own frames), and the same song with the
// whole window repainted every frame, which is what the cached lines and the strip updates
// save. The process's CPU time comes from getrusage, so it includes Qt's own work.

#include "karaoke/karaoke_screen.h"
#include "karaoke/song_clock.h"
#include "ui/design_units.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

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

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

void measure(const char* what, int seconds, PaintCounter& counter) {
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

    measure("calm screen", seconds, counter);

    const Lyrics::SongWords words = song(2 * seconds);
    WallClock clock;
    screen.showSong(QStringLiteral("Песня 1"), words, &clock);
    measure("song playing", seconds, counter);

    // The same frames, each one repainting the whole window.
    for (QTimer* timer : screen.findChildren<QTimer*>())
        if (timer->isActive())
            QObject::connect(timer, &QTimer::timeout, &screen, qOverload<>(&QWidget::update));
    measure("song, whole window every frame", seconds, counter);
    return 0;
}
