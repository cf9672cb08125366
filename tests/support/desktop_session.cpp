/*
 * Runs a desktop of its own for end-to-end tests: an X server, a window manager and a sound server
 * whose output is recorded. start brings them up in that order, since the display's name goes into
 * the environment of what follows; beginScenario then gives the program fresh folders, and
 * programEnvironment ties these together for startProgram. The recorder's output flows through
 * readSink into sink_, which waitSilence examines. Windows are found and driven by command-line
 * tools run through tool, and since their effects show up later, the wait functions ask
 * repeatedly.
 */
#include "support/desktop_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <csignal>

#include <sys/prctl.h>

namespace TestDesktop {

void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    process.setProcessEnvironment(environment);
    // Runs in the child before the program is loaded, and the setting survives that load. The
    // kernel then kills the child when the thread that started it ends, so a crashed test leaves
    // no servers behind.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Returns before the program is running; callers that need it up wait for that themselves.
    process.start(program, arguments);
}

void stopChild(QProcess& process) {
    // A process that was never started passes through here, so stop works after a start that
    // failed halfway.
    if (process.state() == QProcess::NotRunning)
        return;
    // The polite request comes first, so the program can clean up; after three seconds it is
    // killed.
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// ---------------------------------------------------------------------------------------------
// The servers

void Session::start(const QString& keyboardLayouts) {
    // QVERIFY and QFAIL return from this function only, so the caller has to check for a failed
    // test as well.
    QVERIFY2(QFileInfo::exists(program_), qPrintable(program_));
    QVERIFY(suite_.isValid());
    // Looking for all the tools first names the missing one at once, where a later step would
    // merely time out.
    QStringList needed = {QStringLiteral("Xvfb"),    QStringLiteral("openbox"),
                          QStringLiteral("xdotool"), QStringLiteral("xwininfo"),
                          QStringLiteral("xprop"),   QStringLiteral("pulseaudio"),
                          QStringLiteral("pactl"),   QStringLiteral("parec")};
    if (!keyboardLayouts.isEmpty())
        needed << QStringLiteral("setxkbmap");
    for (const QString& program : needed) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QFAIL(qPrintable(
                QStringLiteral("%1 is not installed; run scripts/install-deps.sh").arg(program)));
    }
    // baseEnvironment names this folder as HOME, so it is made before the first server starts.
    QVERIFY(QDir(suite_.path()).mkpath(QStringLiteral("home")));

    startDisplay(keyboardLayouts);
    // A failed check inside startDisplay leaves just that function. Without this line the window
    // manager would be started with no display.
    QVERIFY(!QTest::currentTestFailed());
    startWindowManager();
    QVERIFY(!QTest::currentTestFailed());
    startSoundServer();
}

void Session::stop() {
    // Clients stop before what they depend on: the recorder before its sound server, the window
    // manager before the X server.
    stopChild(recorder_);
    stopChild(soundServer_);
    stopChild(windowManager_);
    stopChild(xserver_);
}

QProcessEnvironment Session::baseEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the desktop the test may run in reaches the session's programs.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
          "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER",
          "PULSE_SERVER", "PULSE_COOKIE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
          "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_QPA_PLATFORMTHEME",
          "SESSION_MANAGER"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), suite_.filePath(QStringLiteral("home")));
    // A bus address that leads nowhere: no session bus is reached and none is launched.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + suite_.filePath(QStringLiteral("no-bus")));
    // Until startDisplay has learned the number there is no display to pass on, so Xvfb itself is
    // first started without one.
    if (!display_.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display_);
    return environment;
}

void Session::startDisplay(const QString& keyboardLayouts) {
    // -displayfd 1: the server picks a free display and writes its number to its output.
    startChild(xserver_, QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset")},
               baseEnvironment());
    QVERIFY2(xserver_.waitForStarted(5000), "Xvfb did not start");
    // The number may arrive in pieces, so output is collected until its line end. A server that
    // exits also ends the wait, and the next check then shows its error output.
    QByteArray number;
    QVERIFY2(waitFor(
                 [&] {
                     number += xserver_.readAllStandardOutput();
                     return number.contains('\n') || xserver_.state() == QProcess::NotRunning;
                 },
                 15000),
             "Xvfb named no display");
    QVERIFY2(xserver_.state() == QProcess::Running, xserver_.readAllStandardError().constData());
    // The output "99" with its line end becomes ":99". From here on baseEnvironment passes it to
    // whatever is started.
    display_ = u':' + QString::fromLatin1(number.trimmed());
    if (keyboardLayouts.isEmpty())
        return;
    // tool reports -1 for a setxkbmap that crashed or had to be killed, so the comparison fails
    // for that as well as for an error code.
    int code = -1;
    tool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), keyboardLayouts}, &code);
    QCOMPARE(code, 0);
}

void Session::startWindowManager() {
    QProcessEnvironment environment = baseEnvironment();
    // baseEnvironment does not remove an inherited XDG_CONFIG_HOME, so it is replaced here;
    // otherwise openbox could read the configuration of the user running the test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       suite_.filePath(QStringLiteral("home/.config")));
    startChild(windowManager_, QStringLiteral("openbox"), {}, environment);
    QVERIFY2(windowManager_.waitForStarted(5000), "openbox did not start");
    // Running once it names itself on the root window.
    QVERIFY2(
        waitFor(
            [&] {
                // xprop prints "window id" only when the property is set; a started process alone
                // does not mean that windows are managed yet.
                return tool(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"));
            },
            15000),
        "openbox did not come up");
}

void Session::restartSoundServer() {
    // The recorder is a client of the server and goes first. sink_ keeps its samples, so positions
    // noted before the restart still hold.
    stopChild(recorder_);
    stopChild(soundServer_);
    startSoundServer();
}

void Session::startSoundServer() {
    const QString runtime = suite_.filePath(QStringLiteral("pulse"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The path is the same after a restart, so environments made earlier still lead to the new
    // server.
    pulseSocket_ = runtime + QStringLiteral("/native");
    QProcessEnvironment environment = baseEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    environment.remove(QStringLiteral("DISPLAY"));
    // With -n no default script is loaded, only the modules named here. The null sink plays to no
    // device, and its monitor hands the sound to the recorder. The idle time of -1 keeps the
    // server up between clients.
    startChild(soundServer_, QStringLiteral("pulseaudio"),
               {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                    pulseSocket_,
                QStringLiteral("--load=module-null-sink sink_name=lirovane_e2e rate=48000"),
                QStringLiteral("--load=module-always-sink")},
               environment);
    QVERIFY2(soundServer_.waitForStarted(5000), "pulseaudio did not start");
    // Shared by pactl and parec, so the check and the recording reach this server and no other.
    QProcessEnvironment client = baseEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket_);
    // The process runs before its socket answers, so a new pactl is tried until one succeeds.
    QVERIFY2(waitFor(
                 [&] {
                     QProcess info;
                     info.setProcessEnvironment(client);
                     info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                     return info.waitForFinished(3000) && info.exitCode() == 0;
                 },
                 15000),
             soundServer_.readAllStandardError().constData());

    // Once, however often the server is started.
    QObject::disconnect(&recorder_, &QProcess::readyReadStandardOutput, nullptr, nullptr);
    QObject::connect(&recorder_, &QProcess::readyReadStandardOutput, &recorder_,
                     [this] { readSink(); });
    // Part of a frame left from the previous recorder would shift the bytes of the new stream and
    // garble its samples.
    sinkPartial_.clear();
    const size_t before = sink_.size();
    startChild(
        recorder_, QStringLiteral("parec"),
        {QStringLiteral("-d"), QStringLiteral("lirovane_e2e.monitor"), QStringLiteral("--raw"),
         QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
         QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")},
        client);
    QVERIFY2(recorder_.waitForStarted(5000), "parec did not start");
    // Earlier samples are still in sink_, so only growth beyond before shows that this recorder
    // delivers. The monitor sends zeros while nothing plays, so no sound is needed.
    QVERIFY2(waitFor([&] { return sink_.size() > before + sinkRate / 10; }, 10000),
             "no samples from the sink's monitor");
}

void Session::beginScenario() {
    // Assigning the new folder deletes the previous one with its contents, so each scenario starts
    // without old settings. A program still using the old folder should be stopped first.
    home_ = std::make_unique<QTemporaryDir>(suite_.filePath(QStringLiteral("scenario-XXXXXX")));
    QVERIFY(home_->isValid());
    QVERIFY(QDir(home_->path()).mkpath(QStringLiteral("config/Lirovane")));
    QVERIFY(QDir(home_->path()).mkpath(QStringLiteral("runtime")));
    // A runtime folder must be private to its user, or Qt complains about it.
    QFile::setPermissions(home_->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString Session::settingsPath() const {
    // Before the first beginScenario there is no folder, and the path is a null string.
    return home_ ? home_->filePath(QStringLiteral("config/Lirovane/Lirovane.ini")) : QString();
}

QProcessEnvironment Session::programEnvironment() const {
    QProcessEnvironment environment = baseEnvironment();
    // Forces Qt's X11 plugin, so that the window shows up on the session's X server, where the
    // tools can find it.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (home_) {
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home_->filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home_->filePath(QStringLiteral("runtime")));
    }
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket_);
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    environment.insert(QStringLiteral("LIROVANE_SOUNDFONT"),
                       QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"));
    return environment;
}

// The caller owns the process, and destroying it while it runs kills the program. The environment
// is a parameter so that a test can alter what programEnvironment returns. The start is not waited
// for.
std::unique_ptr<QProcess> Session::startProgram(const QProcessEnvironment& environment) const {
    auto process = std::make_unique<QProcess>();
    // The program's output goes straight to the test's own, so it cannot be read from the returned
    // process.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    startChild(*process, program_, {}, environment);
    return process;
}

// ---------------------------------------------------------------------------------------------
// The sink

void Session::readSink() {
    sinkPartial_ += recorder_.readAllStandardOutput();
    // A frame is two 16-bit samples, 4 bytes. A read may end inside one: of 10 bytes, two frames
    // are taken and 2 bytes wait for the next read.
    const qsizetype frames = sinkPartial_.size() / 4;
    const auto* data = reinterpret_cast<const qint16*>(sinkPartial_.constData());
    // Only the left side is kept, so one element of sink_ is one frame. Dividing by 32768 maps the
    // samples to -1 up to just under 1.
    for (qsizetype i = 0; i < frames; ++i) sink_.push_back(data[2 * i] / 32768.0f);
    sinkPartial_.remove(0, frames * 4);
}

bool Session::waitSilence(qsizetype mark, int timeoutMs, QString* report) const {
    constexpr int needed = sinkRate / 3;
    // next survives between polls, so each sample is looked at once. quietSince is the place after
    // the last loud sample: if that was 4999, the wait succeeds when next reaches 5000 + needed.
    qsizetype quietSince = mark, next = mark;
    float loudest = 0;
    const bool found = waitFor(
        [&] {
            for (; next < sinkMark(); ++next) {
                const float level = std::fabs(sink_[size_t(next)]);
                // In 16-bit steps this lets values up to 32 pass as silence; 33 is already too
                // loud.
                if (level > 0.001f) {
                    loudest = level;
                    quietSince = next + 1;
                }
            }
            return next - quietSince >= needed;
        },
        timeoutMs);
    *report = QStringLiteral("still sounding at %1").arg(loudest);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Windows and input

QString Session::tool(const QString& program, const QStringList& arguments, int* exitCode) const {
    QProcess process;
    process.setProcessEnvironment(baseEnvironment());
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
    // Blocks until the tool ends, for ten seconds at most. One that hangs is killed, which makes
    // its exit status a crash and the code -1.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<XWindow> Session::windowsOf(qint64 pid) const {
    QList<XWindow> windows;
    // One search for the ids and then three tool runs per window, so the result is not a single
    // snapshot. A window that closes in between can remain in the list with -1 in its rectangle
    // and an empty type.
    const QStringList ids =
        tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(pid)})
            .split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression number(QStringLiteral("(-?\\d+)"));
    for (const QString& id : ids) {
        XWindow window;
        window.id = id.trimmed();
        const QString info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.id});
        auto field = [&](const QString& name) {
            const int at = info.indexOf(name);
            // Takes the first whole number after the label, with a minus sign for windows partly
            // off the screen; -1 stands for a missing label.
            return at < 0 ? -1 : number.match(info, at + name.size()).captured(1).toInt();
        };
        window.client = QRect(field(QStringLiteral("Absolute upper-left X:")),
                              field(QStringLiteral("Absolute upper-left Y:")),
                              field(QStringLiteral("Width:")), field(QStringLiteral("Height:")));
        const QString properties =
            tool(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window.id, QStringLiteral("_NET_WM_WINDOW_TYPE"),
                  QStringLiteral("_NET_FRAME_EXTENTS")});
        // The property's own name is followed by a bracket, not an underscore, so the first match
        // is its first value: _NET_WM_WINDOW_TYPE_DIALOG gives DIALOG.
        static const QRegularExpression type(QStringLiteral("_NET_WM_WINDOW_TYPE_(\\w+)"));
        window.type = type.match(properties).captured(1);
        static const QRegularExpression extents(
            QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
        // The four widths come in the order left, right, top, bottom. Without the property the
        // list stays empty.
        const auto frame = extents.match(properties);
        for (int i = 1; frame.hasMatch() && i <= 4; ++i)
            window.frame.append(frame.captured(i).toInt());
        window.title =
            tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window.id});
        // Only the line end is cut, not trimmed, so spaces that belong to the title still count
        // when titles are compared.
        window.title.chop(1);  // its line end
        windows.append(window);
    }
    return windows;
}

std::optional<XWindow> Session::windowOf(qint64 pid, const QString& type,
                                         const QString& title) const {
    // A null title accepts any window of the type, while an empty but non-null one accepts only a
    // window without a title. The first match in xdotool's order is returned.
    for (const XWindow& window : windowsOf(pid))
        if (window.type == type && (title.isNull() || window.title == title))
            return window;
    return std::nullopt;
}

std::optional<XWindow> Session::waitWindow(qint64 pid, const QString& type, const QString& title,
                                           int timeoutMs) const {
    std::optional<XWindow> found;
    // Each try overwrites found, so after a timeout it holds the result of the last look, which is
    // nothing.
    waitFor([&] { return (found = windowOf(pid, type, title)).has_value(); }, timeoutMs);
    return found;
}

bool Session::waitGone(qint64 pid, const QString& type, const QString& title, int timeoutMs) const {
    // Also true at once for a window that has not appeared yet, so a test should have seen it open
    // first.
    return waitFor([&] { return !windowOf(pid, type, title); }, timeoutMs);
}

bool Session::activate(const XWindow& window) const {
    // This asks the window manager, which acts in its own time, so the active window is polled
    // until it is the wanted one.
    xdo({QStringLiteral("windowactivate"), window.id});
    return waitFor(
        [&] {
            return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() ==
                   window.id;
        },
        5000);
}

// No pause between the move and the click: each xdotool call ends once the X server has
// taken its request, and the server hands the program the motion before the press.
void Session::clickAt(const XWindow& window, int x, int y, int repeat) const {
    // The position counts from the window's own corner, so it holds wherever the window manager
    // has put the window.
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window.id, QString::number(x),
         QString::number(y)});
    // Button 1 is the left one. With repeat 2 the presses come about 80 ms apart, close enough for
    // a double click at usual settings.
    xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

}  // namespace TestDesktop
