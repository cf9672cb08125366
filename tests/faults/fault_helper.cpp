// A small program the fault tests run as real processes, to be killed, run as another user or
// inside a namespace with its own mounts:
//   write <ini> <values>       stores the values (a FaultProtocol list) in section "parametrs"
//   read <ini> <out>           saves the 21 stored values, then the damage notice, to <out>
//   attempt <ini> <values>     a write that is expected to fail, with what it left behind
//   generations <ini> <first>  stores generation after generation until it is killed
//   instance <lock|-> [sync]   the single-instance test, then holds its lock until stdin
//                              closes; with sync, it first says "ready" and makes the test at
//                              the wall-clock moment (ms since the epoch) given on stdin
//   idle                       waits until stdin closes (a process that holds no lock)
// Every wait ends by itself after a minute, so a helper the test forgot cannot linger.

#include "fault_helper_protocol.h"
#include "process/single_instance.h"
#include "settings/settings_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {

const QString section = QStringLiteral("parametrs");

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QList<SettingsStore::Value> valuesFor(const QStringList& texts) {
    QList<SettingsStore::Value> values;
    const QStringList keys = EntryStorage::allKeys();
    for (int i = 0; i < texts.size() && i < keys.size(); ++i)
        values.append({keys.at(i), texts.at(i)});
    return values;
}

// Names and sizes of what the folder holds, so that a test sees anything left behind.
QString listing(const QString& folder) {
    QStringList entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos)
        entries
            << QStringLiteral("%1:%2").arg(info.fileName()).arg(info.isDir() ? -1 : info.size());
    return entries.join(u' ');
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// One line from stdin, without its line end; empty when stdin closes first.
QByteArray readLine() {
    QByteArray line;
    QDateTime until = QDateTime::currentDateTime().addSecs(60);
    char c = 0;
    while (QDateTime::currentDateTime() < until) {
        pollfd fd{0, POLLIN, 0};
        if (::poll(&fd, 1, 200) <= 0)
            continue;
        if (::read(0, &c, 1) <= 0 || c == '\n')
            break;
        line += c;
    }
    return line;
}

void waitForStdinToClose() {
    QDateTime until = QDateTime::currentDateTime().addSecs(60);
    char buffer[256];
    while (QDateTime::currentDateTime() < until) {
        pollfd fd{0, POLLIN, 0};
        if (::poll(&fd, 1, 200) > 0 && ::read(0, buffer, sizeof buffer) <= 0)
            return;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == u"write" && args.size() == 3) {
        SettingsStore store(args.at(1));
        QString error;
        if (store.write(section, valuesFor(FaultProtocol::loadList(args.at(2))), &error))
            return 0;
        say(error);
        return 1;
    }
    if (mode == u"read" && args.size() == 3) {
        SettingsStore store(args.at(1));
        QStringList out;
        for (const QString& key : EntryStorage::allKeys()) out << store.read(section, key);
        out << store.takeDamageNotice();
        return FaultProtocol::saveList(args.at(2), out) ? 0 : 1;
    }
    if (mode == u"attempt" && args.size() == 3) {
        const QString folder = QFileInfo(args.at(1)).absolutePath();
        const QByteArray before = bytesOf(args.at(1));
        const QString listedBefore = listing(folder);
        SettingsStore store(args.at(1));
        QString error;
        const bool ok =
            store.write(section, valuesFor(FaultProtocol::loadList(args.at(2))), &error);
        say(QStringLiteral("ok=%1").arg(ok));
        say(QStringLiteral("error=") + QString(error).replace(u'\n', u' '));
        say(QStringLiteral("unchanged=%1").arg(bytesOf(args.at(1)) == before));
        say(QStringLiteral("before=") + listedBefore);
        say(QStringLiteral("after=") + listing(folder));
        return 0;
    }
    if (mode == u"generations" && args.size() == 3) {
        SettingsStore store(args.at(1));
        for (qint64 g = args.at(2).toLongLong();; ++g) {
            say(QStringLiteral("writing %1").arg(g));
            QString error;
            if (!store.write(section, valuesFor(FaultProtocol::generationValues(g)), &error)) {
                say(error);
                return 1;
            }
            say(QStringLiteral("stored %1").arg(g));
        }
    }
    if (mode == u"instance" && (args.size() == 2 || (args.size() == 3 && args.at(2) == u"sync"))) {
        if (args.size() == 3) {
            say(QStringLiteral("ready"));
            const qint64 wait = readLine().toLongLong() - QDateTime::currentMSecsSinceEpoch();
            if (wait > 0 && wait < 10000)
                QThread::msleep(static_cast<unsigned long>(wait));
        }
        SingleInstance instance(args.at(1) == u"-" ? SingleInstance::defaultLockPath()
                                                   : args.at(1));
        if (instance.anotherInstanceRunning()) {
            say(QStringLiteral("refused ") + instance.lockPath());
            return 3;
        }
        say(QStringLiteral("running ") + instance.lockPath());
        waitForStdinToClose();
        return 0;
    }
    if (mode == u"idle") {
        say(QStringLiteral("idle"));
        waitForStdinToClose();
        return 0;
    }
    say(QStringLiteral("usage: write|read|attempt|generations|instance|idle ..."));
    return 2;
}
