// A store killed (SIGKILL) at random moments while it writes, over and over: after every kill
// the next start reads all 21 values of one generation, the old or the new, never a mix and
// never empty, and what a killed store left behind does not get in the way of the next one.

#include "fault_helper_protocol.h"
#include "settings/settings_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <signal.h>

namespace {

const QString helper = QStringLiteral(LIROVANE_FAULT_HELPER);

QStringList stored(const QString& path, QString* notice, bool* complete) {
    SettingsStore store(path);
    QStringList values;
    for (const QString& key : EntryStorage::allKeys())
        values << store.read(QStringLiteral("parametrs"), key);
    *notice = store.takeDamageNotice();
    *complete = store.inspect().complete;
    return values;
}

QList<SettingsStore::Value> valuesFor(const QStringList& texts) {
    QList<SettingsStore::Value> values;
    for (int i = 0; i < texts.size(); ++i)
        values.append({EntryStorage::allKeys().at(i), texts.at(i)});
    return values;
}

}  // namespace

class TestStoreCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWhileStoring();
};

void TestStoreCrash::killedWhileStoring() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Lirovane"));
    const QString path = folder + QStringLiteral("/Lirovane.ini");
    QVERIFY(SettingsStore(path).write(QStringLiteral("parametrs"),
                                      valuesFor(FaultProtocol::generationValues(0))));

    const quint32 seed = qEnvironmentVariableIsSet("LIROVANE_FAULT_SEED")
                             ? quint32(qEnvironmentVariableIntValue("LIROVANE_FAULT_SEED"))
                             : QRandomGenerator::global()->generate();
    qInfo("seed %u (set LIROVANE_FAULT_SEED to repeat)", seed);
    QRandomGenerator random(seed);

    constexpr int maxRuns = 200;
    constexpr qint64 budgetMs = 20000;
    qint64 generation = 0;
    int runs = 0, killsInsideStore = 0, advanced = 0;
    qint64 compared = 0;
    QElapsedTimer budget;
    budget.start();
    // On a loaded machine the budget may pass before a kill landed inside a store or a store
    // finished; the runs go on until both have happened (or the runs run out).
    while (runs < maxRuns &&
           (budget.elapsed() < budgetMs || advanced == 0 || killsInsideStore == 0)) {
        QProcess writer;
        writer.start(helper,
                     {QStringLiteral("generations"), path, QString::number(generation + 1)});
        QVERIFY(writer.waitForStarted(5000));
        // How long a process takes to start varies a lot (a loaded machine, a sanitizer
        // build); the kill comes a random moment after the first store began, or now and
        // then before it, while the process is still starting.
        // A store takes from a few to a hundred milliseconds (the flushes to disk), so now and
        // then one store is let finish first, and the kill lands in the next one.
        const unsigned wait = random.bounded(8u);
        if (wait != 0)
            writer.waitForReadyRead(5000);
        if (wait == 1 || wait == 2) {
            QByteArray said;
            while (!said.contains("stored") && writer.waitForReadyRead(5000))
                said += writer.peek(writer.bytesAvailable());
        }
        QThread::usleep(random.bounded(0u, 30000u));
        // A writer that ended by itself has no process id left to kill (0 would kill the
        // test's own process group); it ends only when a store fails.
        QVERIFY2(writer.state() == QProcess::Running,
                 qPrintable(QString::fromUtf8(writer.readAllStandardOutput())));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(5000));
        ++runs;
        const QStringList lines =
            QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty() && lines.last().startsWith(QStringLiteral("writing")))
            ++killsInsideStore;

        QString notice;
        bool complete = false;
        const QStringList values = stored(path, &notice, &complete);
        compared += values.size();
        const qint64 found = FaultProtocol::generationOf(values);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("run %1: values of no single generation; "
                                                       "first: %2")
                                            .arg(runs)
                                            .arg(values.first().left(40))));
        QVERIFY2(found >= generation, qPrintable(QStringLiteral("run %1: generation %2 after %3")
                                                     .arg(runs)
                                                     .arg(found)
                                                     .arg(generation)));
        QVERIFY(complete);
        QVERIFY2(notice.isEmpty(), qPrintable(notice));
        if (found > generation)
            ++advanced;
        generation = found;
    }
    QStringList leftovers =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    leftovers.removeAll(QStringLiteral("Lirovane.ini"));
    qInfo(
        "%d runs in %lld ms, %d kills inside a store, generation advanced in %d runs to %lld, "
        "%lld values compared, %lld temporary files left in the folder",
        runs, budget.elapsed(), killsInsideStore, advanced, generation, compared,
        qint64(leftovers.size()));
    QVERIFY2(advanced > 0, "the writer never stored a generation");
    QVERIFY2(killsInsideStore > 0, "no kill landed inside a store");

    // The next store after all those kills goes through in a fresh process as usual.
    // The values it stores are in place before it starts, which reads them at once.
    QVERIFY(FaultProtocol::saveList(dir.filePath(QStringLiteral("last")),
                                    FaultProtocol::generationValues(generation + 1)));
    QProcess last;
    last.start(helper, {QStringLiteral("write"), path, dir.filePath(QStringLiteral("last"))});
    QVERIFY(last.waitForStarted(5000));
    // A bound for a store that hangs, not a measure: a loaded disk may take seconds to flush.
    if (!last.waitForFinished(60000)) {
        last.kill();
        last.waitForFinished(5000);
        QFAIL("a store after the crashes did not finish within a minute");
    }
    QCOMPARE(last.exitCode(), 0);
    QString notice;
    bool complete = false;
    QCOMPARE(FaultProtocol::generationOf(stored(path, &notice, &complete)), generation + 1);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Lirovane.ini")});
}

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "test_store_crash.moc"
