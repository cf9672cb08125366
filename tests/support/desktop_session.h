#pragma once

// A desktop of the test's own for the whole program: an X server (Xvfb) with a window manager
// (openbox), so that title-bar buttons, focus and Alt+F4 are real, and a PulseAudio server with
// a null sink whose monitor is recorded, so that "it plays" means samples arrived at the sink.
// Windows are found by the process id, the type and the title of the program that shows them;
// input goes in through xdotool.
//
// Every process the session starts is ended by its process id, also when a test fails, and
// dies with the test if the test itself dies (PR_SET_PDEATHSIG).

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace TestDesktop {

struct XWindow {
    QString id;
    QRect client;      // on the screen
    QList<int> frame;  // left, right, top, bottom, as the window manager put it
    QString type;      // the first _NET_WM_WINDOW_TYPE, e.g. "NORMAL"
    QString title;
};

// A child process that dies with the test, whatever ends the test.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment);
// Ends a child by its process id: politely, then for certain.
void stopChild(QProcess& process);

// Polls condition, taking events in between, until it holds or timeoutMs have passed.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
}

class Session {
public:
    static constexpr int sinkRate = 48000;

    // program: the built program under test, which startProgram() runs.
    explicit Session(const QString& program) : program_(program) {}
    ~Session() { stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the X server, the window manager and the sound server with its recorder, failing
    // the test (QVERIFY) where the program or a tool is missing or a server does not come up.
    // keyboardLayouts (setxkbmap's "us,ru"), when given, are put on the X server before the
    // window manager runs.
    void start(const QString& keyboardLayouts = {});
    // Ends the recorder and the servers, the last started first.
    void stop();
    // Ends the sound server by its process id and starts it again with the same sink and
    // socket, and the recorder with it, as a desktop whose sound server was restarted. What
    // sink() holds stays; the new server's samples follow it.
    void restartSoundServer();

    // A path in the session's own temporary folder, which is removed with the session.
    QString filePath(const QString& name) const { return suite_.filePath(name); }
    QString display() const { return display_; }

    // The servers' and tools' environment: nothing of the desktop the test runs in, a home in
    // the session's folder, no session bus, the session's display.
    QProcessEnvironment baseEnvironment() const;
    // A scenario's own folders under the session's: config/Lirovane and a private runtime
    // folder, failing the test (QVERIFY) where they cannot be made. endScenario() removes them.
    void beginScenario();
    void endScenario() { home_.reset(); }
    // The program's settings file in the scenario's folders.
    QString settingsPath() const;
    // The program under test on the session's display and sink, with the scenario's config and
    // runtime folders and the test soundfont.
    QProcessEnvironment programEnvironment() const;
    // The program in environment, its output passed on to the test's; the caller waits for it
    // to start.
    std::unique_ptr<QProcess> startProgram(const QProcessEnvironment& environment) const;

    // Small tools, run to their end.
    QString tool(const QString& program, const QStringList& arguments,
                 int* exitCode = nullptr) const;
    void xdo(const QStringList& arguments) const { tool(QStringLiteral("xdotool"), arguments); }
    // Keys on the active window, whatever modifiers the X server holds.
    void key(const QString& keys) const {
        xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    QList<XWindow> windowsOf(qint64 pid) const;
    std::optional<XWindow> windowOf(qint64 pid, const QString& type,
                                    const QString& title = {}) const;
    std::optional<XWindow> waitWindow(qint64 pid, const QString& type, const QString& title = {},
                                      int timeoutMs = 15000) const;
    bool waitGone(qint64 pid, const QString& type, const QString& title = {},
                  int timeoutMs = 10000) const;
    bool activate(const XWindow& window) const;
    void clickAt(const XWindow& window, int x, int y, int repeat = 1) const;

    // The left channel of the sink's monitor, as it has arrived; it grows while events are
    // taken.
    const std::vector<float>& sink() const { return sink_; }
    qsizetype sinkMark() const { return qsizetype(sink_.size()); }
    // A third of a second without a sound, after mark.
    bool waitSilence(qsizetype mark, int timeoutMs, QString* report) const;

private:
    void startDisplay(const QString& keyboardLayouts);
    void startWindowManager();
    void startSoundServer();
    void readSink();

    QString program_;
    QTemporaryDir suite_;
    QString display_;
    QString pulseSocket_;
    QProcess xserver_;
    QProcess windowManager_;
    QProcess soundServer_;
    QProcess recorder_;
    std::vector<float> sink_;
    QByteArray sinkPartial_;
    std::unique_ptr<QTemporaryDir> home_;
};

}  // namespace TestDesktop
