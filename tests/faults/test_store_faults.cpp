// Stores that fail on a real file system: a full disk and a read-only mount (inside a user and
// mount namespace of the test's own), a read-only file and a read-only folder (as a user other
// than root, since root may write them anyway). A failed write is never silent, leaves the old
// file byte for byte, and leaves nothing behind. Also: a round trip across two fresh processes.

#include "fault_helper_protocol.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Runs a helper program in processes of its own, so each store starts with no state from the test,
// and judges it by exit code, by name=value lines on its output and by list files. initTestCase
// comes first: it opens the shared temporary folder to other users and probes for mount
// namespaces, and failedWrite uses what it found to choose a route or skip. failedWrite stores old
// values, makes the place unwritable, lets the helper attempt new ones and compares before with
// after. The round trip writes in one process and reads in another.
const QString helper = QStringLiteral(LIROVANE_FAULT_HELPER);
// Serves as both user and group id, and is passed as a number, so no account of any name has to
// exist.
constexpr int nobody = 65534;

// The exit code stays -1 unless the program ended normally, so a failed start, a timeout and a
// crash all fail a check for 0.
struct Result {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs a program to its end (at most 30 s; a program still running then is killed).
Result run(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    // A program that cannot start, such as a missing unshare, yields the default result: -1 with
    // empty texts.
    if (!process.waitForStarted(5000))
        return result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        // The killed process has to be waited for, because the QProcess goes out of scope on
        // return.
        process.waitForFinished(5000);
        result.errors = QStringLiteral("timed out");
        return result;
    }
    // After a crash exitCode() means nothing, so it is read after a normal exit alone.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Returns the rest of the first line that starts with the name and an equals sign: "ok" finds
// "ok=0" and gives "0". The marker for a missing field holds the name, so two absent fields, such
// as before and after, still compare as different.
QString field(const QString& output, const QString& name) {
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(name + u'='))
            return line.mid(name.size() + 1);
    return QStringLiteral("<missing %1>").arg(name);
}

// An unreadable file and an empty one both give empty bytes, so callers must check for that before
// comparing.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One text for each of the 21 settings, all different, so that values stored under the wrong key
// would show. The Cyrillic letters also put non-ASCII text through each store.
QStringList smallValues(const QString& tag) {
    QStringList values;
    for (int i = 0; i < 21; ++i) values << QStringLiteral("%1 значение %2").arg(tag).arg(i);
    return values;
}

}  // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void failedWrite_data();
    void failedWrite();
    void roundTripInFreshProcesses_data();
    void roundTripInFreshProcesses();

private:
    QTemporaryDir dir_;
    bool root_ = false;
    bool namespaces_ = false;
    // The skip message, with what the probe wrote to its error output.
    QString noNamespaces_;
};

void TestStoreFaults::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
    // Another user must be able to reach the folders made under it.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                           QFile::ExeGroup);
    root_ = ::geteuid() == 0;
    // Mounting needs a user namespace in which the caller counts as root (-r) and a mount
    // namespace (-m). The folder arrives as $0, the first argument after the script, so its path
    // needs no escaping. The tmpfs disappears with the namespace and never covers the real folder.
    const Result probe =
        run(QStringLiteral("unshare"),
            {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\""), dir_.path()});
    namespaces_ = probe.exitCode == 0;
    noNamespaces_ =
        QStringLiteral("user and mount namespaces are not available here (unshare -rm: %1)")
            .arg(probe.errors.trimmed());
}

// The setup name also names the row's folder under dir_, so it must differ between rows.
void TestStoreFaults::failedWrite_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("largeValue");  // the new values hold a 100,000-character text
    QTest::addColumn<QString>("reason");   // what the user is told, after the file's name

    QTest::newRow("full disk") << "full" << false << "на диске не осталось места";
    // Here the disk has room for the old values but not for the new: 100,000 two-byte letters make
    // 200,000 bytes in UTF-8, against 128 KiB, which is 131,072.
    QTest::newRow("full disk, large value") << "small" << true << "на диске не осталось места";
    QTest::newRow("read-only mount")
        << "readonly-mount" << false << "диск доступен только для чтения";
    QTest::newRow("read-only file")
        << "readonly-file" << false << "файл доступен только для чтения";
    QTest::newRow("read-only folder") << "readonly-folder" << false << "нет прав на запись в папку";
}

void TestStoreFaults::failedWrite() {
    QFETCH(QString, setup);
    QFETCH(bool, largeValue);
    QFETCH(QString, reason);

    const bool inNamespace = setup == u"full" || setup == u"small" || setup == u"readonly-mount";
    if (inNamespace && !namespaces_)
        QSKIP(qPrintable(noNamespaces_));
    // An ordinary user can run the attempt directly; root has to step down first, since permission
    // bits do not stop it.
    if (!inNamespace && root_ &&
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root, and setpriv, needed to become another user, is missing");

    const QString base = dir_.filePath(setup);
    const QString folder = base + QStringLiteral("/Lirovane");
    const QString path = folder + QStringLiteral("/Lirovane.ini");
    QVERIFY(QDir().mkpath(folder));
    // The lists lie beside the folder, not in it, because a mount over the folder would hide them.
    const QString oldValues = base + QStringLiteral(".old");
    const QString newValues = base + QStringLiteral(".new");
    QVERIFY(FaultProtocol::saveList(oldValues, smallValues(QStringLiteral("старое"))));
    QStringList fresh = smallValues(QStringLiteral("новое"));
    if (largeValue)
        fresh[4] = QString(100000, QChar(u'ю'));
    QVERIFY(FaultProtocol::saveList(newValues, fresh));

    // The script gets its paths as quoted variables, so blanks or signs in them cannot break it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("H"), helper);
    environment.insert(QStringLiteral("D"), base);
    environment.insert(QStringLiteral("OLD"), oldValues);
    environment.insert(QStringLiteral("NEW"), newValues);
    Result result;
    QByteArray before;
    if (inNamespace) {
        // Everything happens inside the namespace: its mounts go when it ends.
        QString script = QStringLiteral("set -e\n");
        if (setup == u"readonly-mount") {
            // The old values go in while the folder is still writable. Binding the folder onto
            // itself makes it a mount point, which can then be made read-only without touching the
            // rest of the file system.
            script += QStringLiteral(
                "\"$H\" write \"$D/Lirovane/Lirovane.ini\" \"$OLD\"\n"
                "mount --bind \"$D\" \"$D\"\n"
                "mount -o remount,ro,bind \"$D\"\n");
        } else {
            // The empty tmpfs hides the folder made above, so it is made again inside and the old
            // values are stored there.
            script += QStringLiteral(
                          "mount -t tmpfs -o size=%1k tmpfs \"$D\"\n"
                          "mkdir \"$D/Lirovane\"\n"
                          "\"$H\" write \"$D/Lirovane/Lirovane.ini\" \"$OLD\"\n")
                          .arg(setup == u"full" ? 64 : 128);
            // dd has no count and runs until the disk is full, which it reports as a failure; "||
            // true" keeps set -e from ending the script there.
            if (setup == u"full")
                script +=
                    QStringLiteral("dd if=/dev/zero of=\"$D/filler\" bs=4k 2>/dev/null || true\n");
        }
        // As the last command, its exit code becomes that of the whole script.
        script += QStringLiteral("\"$H\" attempt \"$D/Lirovane/Lirovane.ini\" \"$NEW\"\n");
        result = run(QStringLiteral("unshare"),
                     {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script},
                     environment);
    } else {
        QCOMPARE(run(helper, {QStringLiteral("write"), path, oldValues}).exitCode, 0);
        before = bytesOf(path);
        QVERIFY(!before.isEmpty());
        const QString owner = QString::number(nobody);
        // The new user must own the folder and file, so that the permission removed below is the
        // one thing in the way.
        if (root_)
            QCOMPARE(
                run(QStringLiteral("chown"), {QStringLiteral("-R"), owner + u':' + owner, base})
                    .exitCode,
                0);
        // The folder keeps its execute bits: without them the file in it could not even be
        // reached.
        QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        QFile::Permissions exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        if (setup == u"readonly-file")
            QVERIFY(QFile::setPermissions(path, readOnly));
        else
            QVERIFY(QFile::setPermissions(folder, readOnly | exec));
        // These lists still belong to the user running the test, so others need read permission.
        for (const QString& file : {oldValues, newValues})
            QFile::setPermissions(file, readOnly | QFile::WriteOwner);
        QStringList arguments{QStringLiteral("attempt"), path, newValues};
        if (root_)
            result = run(QStringLiteral("setpriv"),
                         QStringList{QStringLiteral("--reuid=%1").arg(nobody),
                                     QStringLiteral("--regid=%1").arg(nobody),
                                     QStringLiteral("--clear-groups"), helper} +
                             arguments,
                         environment);
        else
            result = run(helper, arguments, environment);
    }
    // Exit code 0 means that the attempt ran and reported; the refused store itself shows as ok=0.
    QVERIFY2(result.exitCode == 0, qPrintable(result.output + result.errors));

    const QString error = field(result.output, QStringLiteral("error"));
    QCOMPARE(field(result.output, QStringLiteral("ok")), QStringLiteral("0"));
    QVERIFY2(
        error.startsWith(QStringLiteral("Не удалось сохранить настройки в файл «%1»: ").arg(path)),
        qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(field(result.output, QStringLiteral("unchanged")), QStringLiteral("1"));
    // Nothing left behind: the folder holds what it held before, sizes included.
    QCOMPARE(field(result.output, QStringLiteral("after")),
             field(result.output, QStringLiteral("before")));
    // Guards the comparison above, which two empty listings would also pass.
    QVERIFY2(
        field(result.output, QStringLiteral("before")).startsWith(QStringLiteral("Lirovane.ini:")),
        qPrintable(result.output));
    // What was mounted in a namespace is gone by now, so a second look from outside is made for
    // the other two setups.
    if (!inNamespace) {
        QCOMPARE(bytesOf(path), before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Lirovane.ini")});
        // The folder must be writable again before the temporary directory can be removed with its
        // contents.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestStoreFaults::roundTripInFreshProcesses_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("path with blanks") << QStringLiteral("/home/user/My Songs/ song one .mid ");
    QTest::newRow("cyrillic path") << QStringLiteral("/home/пользователь/Песни/Калинка.kar");
    QTest::newRow("url signs") << QStringLiteral("/tmp/#1 100% ?a=b&c=d.mid");
    QTest::newRow("ini syntax") << QStringLiteral(" [x] a=b ; c # d \"e\" \\f\\ ");
    QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc\rd\te");
    QTest::newRow("empty") << QString();
    QTest::newRow("100000 characters") << QString(100000, QChar(u'щ'));
}

void TestStoreFaults::roundTripInFreshProcesses() {
    QFETCH(QString, text);
    const QString base = dir_.filePath(QStringLiteral("fresh-%1").arg(QTest::currentDataTag()));
    QStringList values = smallValues(QStringLiteral("сосед"));
    // Puts the text at 0, 4, 8, 12, 16 and 20, so each copy but the last has plain neighbours on
    // the next places, where a badly escaped text would spill over.
    for (int i = 0; i < 21; i += 4) values[i] = text;
    QVERIFY(FaultProtocol::saveList(base + QStringLiteral(".in"), values));
    // Nothing here creates this folder; the write has to succeed all the same.
    const QString path = base + QStringLiteral("/Lirovane.ini");
    const Result written =
        run(helper, {QStringLiteral("write"), path, base + QStringLiteral(".in")});
    QVERIFY2(written.exitCode == 0, qPrintable(written.output + written.errors));
    const Result read = run(helper, {QStringLiteral("read"), path, base + QStringLiteral(".out")});
    QCOMPARE(read.exitCode, 0);
    // The helper's list has one entry after the 21 values, and it must be empty.
    QCOMPARE(FaultProtocol::loadList(base + QStringLiteral(".out")), values << QString());
}

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "test_store_faults.moc"
