/*
 * Runs a private PipeWire session through a shell script and plays sound files into its virtual
 * microphone. start() copies the session's variables into the test process's own environment, from
 * which the tools of run() and the player of MicrophoneFeed inherit them, so the session has to be
 * started before either is used. ensure() probes the session through run() and, when a probe
 * fails, goes through report(), stop() and start() in that order.
 */
#include "support/pipewire_session.h"

#include <QFile>
#include <QTest>

namespace {

const QString sessionScript = QStringLiteral(LIROVANE_SOURCE_DIR "/scripts/pipewire-session.sh");

// The variables the session's clients need, as its start prints them.
const QStringList sessionVariables{
    QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("PIPEWIRE_RUNTIME_DIR"),
    QStringLiteral("PULSE_RUNTIME_PATH"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
    QStringLiteral("LIROVANE_MIC_INPUT")};

}  // namespace

namespace PipeWireSession {

bool start(const QString& dir, QString* failure) {
    // Where the session's servers are is all that its start prints; another server named by
    // the caller's environment would be found first.
    qunsetenv("PIPEWIRE_REMOTE");
    qunsetenv("PULSE_SERVER");
    QProcess shell;
    // The script goes in as $0 and dir as $1, so spaces in either path do no harm. What the script
    // prints is evaluated inside this bash, and env -0 then lists the resulting environment with a
    // zero byte after each entry, so a value may hold line breaks.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("eval \"$(\"$0\" start \"$1\")\" && env -0"),
                 sessionScript, dir});
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
        *failure = QString::fromLocal8Bit(shell.readAllStandardError());
        return false;
    }
    for (const QByteArray& entry : shell.readAllStandardOutput().split('\0')) {
        // The first equals sign ends the name, since a value may hold more of them, as in
        // unix:path=/tmp/bus. The empty piece after the last zero byte has none, gives -1 and is
        // passed over.
        const int equals = entry.indexOf('=');
        const QString name = QString::fromLocal8Bit(entry.left(equals));
        if (equals > 0 && sessionVariables.contains(name))
            qputenv(entry.left(equals).constData(), entry.mid(equals + 1));
    }
    return true;
}

void stop(const QString& dir) {
    QProcess::execute(QStringLiteral("bash"), {sessionScript, QStringLiteral("stop"), dir});
}

QByteArray report(const QString& dir) {
    QByteArray report;
    for (const char* log : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log"}) {
        QFile file(dir + u'/' + QLatin1String(log));
        if (file.open(QIODevice::ReadOnly))
            report += "\n--- " + QByteArray(log) + ":\n" + file.readAll().right(2000);
    }
    QFile pids(dir + QStringLiteral("/pids"));
    if (pids.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : pids.readAll().split('\n')) {
            // The first of three fields is looked up as a process id under /proc and the third is
            // printed as the name. An empty last line splits into one field and is skipped.
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 3)
                report += "\n" + fields[2] + " (" + fields[0] + "): " +
                          (QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(fields[0]))
                               ? "running"
                               : "gone");
        }
    }
    return report;
}

bool ensure(const QString& dir) {
    QByteArray defaults;
    // An exit code of zero from pw-metadata is not enough: its output must also name a default
    // sink.
    if (run(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")}) &&
        run(QStringLiteral("pw-metadata"),
            {QStringLiteral("-n"), QStringLiteral("default"), QStringLiteral("0")}, &defaults) &&
        defaults.contains("default.audio.sink"))
        return true;
    // The report is taken before stop(), while it can still tell which servers had gone.
    qWarning("the PipeWire session stopped answering; started afresh:%s", report(dir).constData());
    stop(dir);
    QString failure;
    if (start(dir, &failure))
        return true;
    qWarning("%s", qPrintable(failure));
    return false;
}

bool run(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess tool;
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // A tool that never starts or outlasts ten seconds makes waitForFinished() false, and its exit
    // code is then not looked at. QProcess kills a tool still running when it is destroyed.
    const bool done = tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
                      tool.exitCode() == 0;
    if (output)
        *output = tool.readAllStandardOutput();
    return done;
}

}  // namespace PipeWireSession

MicrophoneFeed::MicrophoneFeed(const QString& wav) {
    player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player_.start(QStringLiteral("pw-play"),
                  {QStringLiteral("--target"), QStringLiteral("0"), QStringLiteral("-P"),
                   QStringLiteral("node.name=lirovane_feed"), wav});
    // Nothing links the player by itself: its port is linked once it is there.
    const QStringList link{QStringLiteral("lirovane_feed:output_MONO"),
                           qEnvironmentVariable("LIROVANE_MIC_INPUT")};
    // The link is tried again until pw-link succeeds or the time is up, because the port may
    // appear only some time after the process has started.
    linked_ = player_.waitForStarted() &&
              QTest::qWaitFor([&] { return PipeWireSession::run(QStringLiteral("pw-link"), link); },
                              10000);
}

MicrophoneFeed::~MicrophoneFeed() {
    player_.terminate();
    // A player that ignores the polite request for five seconds is killed, and waited for so that
    // it is gone before player_ is destroyed.
    if (!player_.waitForFinished(5000)) {
        player_.kill();
        player_.waitForFinished();
    }
}
