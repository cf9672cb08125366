// The single-instance test over real processes: a running copy refuses the next; a lock that no
// running copy holds (killed, forged, empty, naming another process) does not; copies started
// at the same moment run one at a time; other users and broken runtime folders are no refusal.

#include "fault_helper_protocol.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString helper = QStringLiteral(LIROVANE_FAULT_HELPER);
constexpr int nobody = 65534;

// The contents QLockFile writes: process id, program name, host, machine and boot ids.
QByteArray lockNaming(qint64 pid, const QString& program) {
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

}  // namespace

class TestSingleInstanceFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondStart_data();
    void secondStart();
    void simultaneousPairs();
    void anotherUser();

private:
    QProcess* start(const QStringList& arguments, const QProcessEnvironment& environment,
                    const QString& program = helper);
    // The helper's first line ("running <lock>" or "refused <lock>"), waited for at most 10 s.
    QString answer(QProcess* process);
    QProcessEnvironment environment(const QString& runtime) const;
    void stop(QProcess* process);

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    int started_ = 0;
};

void TestSingleInstanceFaults::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

QProcessEnvironment TestSingleInstanceFaults::environment(const QString& runtime) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The temporary folder is the test's, so no fallback lock lands in the real /tmp.
    const QString tmp = dir_.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    QFile::setPermissions(tmp, QFileDevice::Permissions(0x7777));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    if (runtime.isNull())
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

QProcess* TestSingleInstanceFaults::start(const QStringList& arguments,
                                          const QProcessEnvironment& environment,
                                          const QString& program) {
    processes_.push_back(std::make_unique<QProcess>());
    QProcess* process = processes_.back().get();
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    ++started_;
    return process->waitForStarted(5000) ? process : nullptr;
}

QString TestSingleInstanceFaults::answer(QProcess* process) {
    QByteArray line;
    QDeadlineTimer deadline(10000);
    while (!process->canReadLine() && !deadline.hasExpired())
        if (!process->waitForReadyRead(int(deadline.remainingTime())) &&
            process->state() == QProcess::NotRunning)
            break;
    line = process->readLine();
    return QString::fromUtf8(line).trimmed();
}

void TestSingleInstanceFaults::stop(QProcess* process) {
    if (process->state() == QProcess::NotRunning)
        return;
    if (process->program() == u"sleep") {  // a stand-in that reads no input
        process->kill();
        process->waitForFinished(5000);
        return;
    }
    // The helper ends when its input closes. How long that takes on a loaded machine is no
    // measure of anything, so the wait is long; a kill here would fail the exit status the
    // test then checks.
    process->closeWriteChannel();
    if (!process->waitForFinished(30000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void TestSingleInstanceFaults::cleanup() {
    for (auto& process : processes_) stop(process.get());
    processes_.clear();
}

void TestSingleInstanceFaults::secondStart_data() {
    // The lock there before the probe: none; held by a live first copy; left by one killed
    // with SIGKILL; written by hand naming a dead process, nothing, garbage, an unrelated live
    // process, or a live process of the same program name that holds no lock.
    QTest::addColumn<QString>("before");
    // The runtime folder: the test's own, unset, missing, a file, another user's folder.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("refused");

    QTest::newRow("live first copy") << "live"
                                     << "own" << true;
    QTest::newRow("first copy killed -9") << "killed"
                                          << "own" << false;
    QTest::newRow("lock naming a dead process") << "dead"
                                                << "own" << false;
    QTest::newRow("zero-byte lock") << "empty"
                                    << "own" << false;
    QTest::newRow("garbage lock") << "garbage"
                                  << "own" << false;
    QTest::newRow("lock naming an unrelated live process") << "sleep"
                                                           << "own" << false;
    QTest::newRow("lock naming a live process of the same name") << "idle"
                                                                 << "own" << false;
    for (const char* runtime : {"unset", "missing", "file", "foreign"}) {
        QTest::newRow(qPrintable(QStringLiteral("XDG_RUNTIME_DIR %1, alone").arg(runtime)))
            << "none" << runtime << false;
        QTest::newRow(qPrintable(QStringLiteral("XDG_RUNTIME_DIR %1, second copy").arg(runtime)))
            << "live" << runtime << true;
    }
}

void TestSingleInstanceFaults::secondStart() {
    QFETCH(QString, before);
    QFETCH(QString, runtime);
    QFETCH(bool, refused);

    const QString base =
        dir_.filePath(QString::number(QTest::currentDataTag()[0] * 1000 + started_));
    QVERIFY(QDir().mkpath(base));
    QString runtimeDir;
    if (runtime == u"own") {
        runtimeDir = base + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(runtimeDir));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else if (runtime == u"missing") {
        runtimeDir = base + QStringLiteral("/missing/runtime");
    } else if (runtime == u"file") {
        runtimeDir = base + QStringLiteral("/a-file");
        QFile file(runtimeDir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (runtime == u"foreign") {
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another user");
        runtimeDir = base + QStringLiteral("/foreign");
        QVERIFY(QDir().mkpath(runtimeDir));
        QVERIFY(::chown(QFile::encodeName(runtimeDir).constData(), nobody, nobody) == 0);
    }
    const QProcessEnvironment env = environment(runtimeDir);
    const QString lock = runtimeDir + QStringLiteral("/Lirovane.lock");

    auto forge = [&](const QByteArray& contents) {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    };
    QString firstLock;
    if (before == u"live" || before == u"killed") {
        QProcess* first = start({QStringLiteral("instance"), QStringLiteral("-")}, env);
        QVERIFY(first);
        const QString line = answer(first);
        QVERIFY2(line.startsWith(QStringLiteral("running ")), qPrintable(line));
        firstLock = line.mid(8);
        if (before == u"killed") {
            // A process that ended has no id left (0 would signal the test's own group).
            QCOMPARE(first->state(), QProcess::Running);
            QCOMPARE(::kill(pid_t(first->processId()), SIGKILL), 0);
            QVERIFY(first->waitForFinished(5000));
            QVERIFY(QFileInfo::exists(firstLock));  // the kill left its lock behind
        }
    } else if (before == u"dead") {
        QProcess gone;
        gone.start(QStringLiteral("sleep"), {QStringLiteral("0.05")});
        QVERIFY(gone.waitForStarted(5000));
        const qint64 pid = gone.processId();
        QVERIFY(pid > 0);
        QVERIFY(gone.waitForFinished(5000));
        forge(lockNaming(pid, QFileInfo(helper).fileName()));
    } else if (before == u"empty") {
        forge(QByteArray());
    } else if (before == u"garbage") {
        forge(QByteArray("\xff\xfe not a lock\n\0\n", 16));
    } else if (before == u"sleep" || before == u"idle") {
        QProcess* other = before == u"sleep"
                              ? start({QStringLiteral("30")}, env, QStringLiteral("sleep"))
                              : start({QStringLiteral("idle")}, env);
        QVERIFY(other);
        if (before == u"idle")
            QCOMPARE(answer(other), QStringLiteral("idle"));
        forge(lockNaming(other->processId(), QFileInfo(helper).fileName()));
    }

    QProcess* probe = start({QStringLiteral("instance"), QStringLiteral("-")}, env);
    QVERIFY(probe);
    const QString line = answer(probe);
    QVERIFY2(line.startsWith(refused ? QStringLiteral("refused ") : QStringLiteral("running ")),
             qPrintable(line));
    const QString probeLock = line.mid(8);
    // Every lock, fallbacks included, stays inside the test's folders.
    QVERIFY2(probeLock.startsWith(dir_.path()), qPrintable(probeLock));
    if (runtime == u"own")
        QCOMPARE(probeLock, lock);
    else if (!runtimeDir.isEmpty())
        QVERIFY2(!probeLock.startsWith(runtimeDir + u'/'), qPrintable(probeLock));
    if (!firstLock.isEmpty())
        QCOMPARE(probeLock, firstLock);
    stop(probe);
    QCOMPARE(probe->exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe->exitCode(), refused ? 3 : 0);
}

void TestSingleInstanceFaults::simultaneousPairs() {
    const QString runtimeDir = dir_.filePath(QStringLiteral("pairs"));
    QVERIFY(QDir().mkpath(runtimeDir));
    const QProcessEnvironment env = environment(runtimeDir);
    constexpr int rounds = 25;
    for (int round = 0; round < rounds; ++round) {
        // Both check at the same wall-clock moment, named once both are up and waiting for it
        // (a moment fixed before they start may pass while a loaded machine starts them).
        QProcess* a =
            start({QStringLiteral("instance"), QStringLiteral("-"), QStringLiteral("sync")}, env);
        QProcess* b =
            start({QStringLiteral("instance"), QStringLiteral("-"), QStringLiteral("sync")}, env);
        QVERIFY(a && b);
        QCOMPARE(answer(a), QStringLiteral("ready"));
        QCOMPARE(answer(b), QStringLiteral("ready"));
        const QByteArray at = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 50) + '\n';
        for (QProcess* process : {a, b}) {
            QCOMPARE(process->write(at), at.size());
            QVERIFY(process->waitForBytesWritten(5000));
        }
        const QStringList answers{answer(a).section(u' ', 0, 0), answer(b).section(u' ', 0, 0)};
        QVERIFY2(answers.count(QStringLiteral("running")) == 1 &&
                     answers.count(QStringLiteral("refused")) == 1,
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(answers.join(u' '))));
        cleanup();
    }
    QVERIFY(!QFileInfo::exists(runtimeDir + QStringLiteral("/Lirovane.lock")));
}

void TestSingleInstanceFaults::anotherUser() {
    if (::geteuid() != 0)
        QSKIP("needs root to run the program as another user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv is missing");
    // The other user's copy even inherits this user's XDG_RUNTIME_DIR: it must not use it.
    const QString runtimeDir = dir_.filePath(QStringLiteral("root-runtime"));
    QVERIFY(QDir().mkpath(runtimeDir));
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QProcessEnvironment env = environment(runtimeDir);
    QProcess* first = start({QStringLiteral("instance"), QStringLiteral("-")}, env);
    QVERIFY(first);
    const QString mine = answer(first);
    QVERIFY2(mine.startsWith(QStringLiteral("running ")), qPrintable(mine));

    const QStringList asNobody{QStringLiteral("--reuid=%1").arg(nobody),
                               QStringLiteral("--regid=%1").arg(nobody),
                               QStringLiteral("--clear-groups"),
                               helper,
                               QStringLiteral("instance"),
                               QStringLiteral("-")};
    QProcess* other = start(asNobody, env, QStringLiteral("setpriv"));
    QVERIFY(other);
    const QString theirs = answer(other);
    QVERIFY2(theirs.startsWith(QStringLiteral("running ")), qPrintable(theirs));
    QVERIFY(theirs.mid(8) != mine.mid(8));
    // And that user's own second copy is refused in turn.
    QProcess* otherSecond = start(asNobody, env, QStringLiteral("setpriv"));
    QVERIFY(otherSecond);
    QCOMPARE(answer(otherSecond), QStringLiteral("refused ") + theirs.mid(8));
}

QTEST_GUILESS_MAIN(TestSingleInstanceFaults)
#include "test_single_instance_faults.moc"
