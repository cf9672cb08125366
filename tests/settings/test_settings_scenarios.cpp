// The stored settings as the program uses them: one run of the real program and its main window
// over a settings file, ended by Exit or by the window's close, then the next start over the
// same file.

#include "entries/entry_storage.h"
#include "support/program_fixture.h"
#include "support/settings_fixtures.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

using SettingsFixtures::fileBytes;
using SettingsFixtures::storedValues;
using SettingsFixtures::valuesFor;

namespace {

// What the user picks from the main window's menu; false when the menu has no such item.
bool choose(const ProgramFixture& f, const char* action) {
    QAction* item = f.window()->findChild<QAction*>(QString::fromLatin1(action));
    if (item)
        item->trigger();
    return item;
}

QStringList generation(const QString& tag) {
    QStringList values;
    for (int n = 1; n <= 10; ++n)
        values << QStringLiteral("/музыка/%1 песня %2.mid").arg(tag).arg(n);
    for (int n = 1; n <= 10; ++n) values << QStringLiteral(" %1 имя %2 ").arg(tag).arg(n);
    values << QStringLiteral("Заголовок %1").arg(tag);
    return values;
}

}  // namespace

class TestSettingsScenarios : public QObject {
    Q_OBJECT

private slots:
    void scenario_data();
    void scenario();
    void failedSaveTellsTheUser();

private:
    QTemporaryDir dir_;
};

void TestSettingsScenarios::scenario_data() {
    QTest::addColumn<bool>("storedBefore");  // false: a first run
    // Steps of the run, in order: edit (new entries), caption (new caption), save (Save
    // changes), reset (Reset); the last is exit or close.
    QTest::addColumn<QStringList>("steps");
    // What the next start shows: "old", "new" or "empty", for the entries and the caption.
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("caption");

    using L = QStringList;
    QTest::newRow("edit then Exit") << true << L{"edit", "exit"} << "old"
                                    << "old";
    QTest::newRow("edit and caption then Exit") << true << L{"edit", "caption", "exit"} << "old"
                                                << "old";
    QTest::newRow("Save then caption then Exit")
        << true << L{"edit", "save", "caption", "exit"} << "new"
        << "old";
    QTest::newRow("caption then Save then Exit")
        << true << L{"caption", "edit", "save", "exit"} << "new"
        << "old";
    QTest::newRow("Reset then Exit") << true << L{"reset", "exit"} << "old"
                                     << "old";
    QTest::newRow("Reset then close") << true << L{"reset", "close"} << "empty"
                                      << "old";
    QTest::newRow("caption, Reset then close") << true << L{"caption", "reset", "close"} << "empty"
                                               << "new";
    QTest::newRow("Reset, Save then Exit") << true << L{"reset", "save", "exit"} << "empty"
                                           << "old";
    QTest::newRow("edit then close") << true << L{"edit", "close"} << "new"
                                     << "old";
    QTest::newRow("edit and caption then close") << true << L{"edit", "caption", "close"} << "new"
                                                 << "new";
    QTest::newRow("first run then close") << false << L{"close"} << "empty"
                                          << "empty";
    QTest::newRow("first run then Exit") << false << L{"exit"} << "empty"
                                         << "empty";
    QTest::newRow("first run, Save then Exit") << false << L{"edit", "save", "exit"} << "new"
                                               << "empty";
}

void TestSettingsScenarios::scenario() {
    QFETCH(bool, storedBefore);
    QFETCH(QStringList, steps);
    QFETCH(QString, entries);
    QFETCH(QString, caption);

    const QString folder = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString path = folder + QStringLiteral("/Lirovane.ini");
    const QString lock = folder + QStringLiteral("/Lirovane.lock");
    const QStringList oldValues = generation(QStringLiteral("старые"));
    const QStringList newValues = generation(QStringLiteral("новые"));
    if (storedBefore)
        QVERIFY(SettingsStore(path).write(QStringLiteral("parametrs"), valuesFor(oldValues)));
    QByteArray before = fileBytes(path);  // the file as last stored

    {
        ProgramFixture run(path, lock);
        QVERIFY(run.loaded);
        QCOMPARE(run.shown(), storedBefore ? oldValues : QStringList(21, QString()));
        for (const QString& step : steps) {
            if (step == u"edit") {
                for (int n = 1; n <= 10; ++n) {
                    run.entries().setFile(n, newValues.at(n - 1));
                    run.entries().setName(n, newValues.at(9 + n));
                }
            } else if (step == u"caption") {
                run.entries().setCaption(newValues.at(20));
            } else if (step == u"save") {
                QVERIFY(choose(run, "mnuSaveIsmeneniya"));
                before = fileBytes(path);
            } else if (step == u"reset") {
                QVERIFY(choose(run, "mnuResetOptions"));
                QCOMPARE(fileBytes(path), before);  // Reset stores nothing
            } else if (step == u"exit") {
                const QByteArray atExit = fileBytes(path);
                QVERIFY(choose(run, "mnuExit"));
                QCOMPARE(fileBytes(path), atExit);  // Exit stores nothing
            } else if (step == u"close") {
                QVERIFY(run.window()->close());
            } else {
                QFAIL(qPrintable(step));
            }
        }
        QCOMPARE(run.ends.count, 1);
        QVERIFY2(run.boxes.shown.isEmpty(), qPrintable(run.boxes.shown.value(0).text));
    }

    auto pick = [&](const QString& which, int from, int count) {
        if (which == u"old")
            return storedBefore ? oldValues.mid(from, count) : QStringList(count, QString());
        if (which == u"new")
            return newValues.mid(from, count);
        return QStringList(count, QString());
    };
    const QStringList expected = pick(entries, 0, 20) + pick(caption, 20, 1);

    // The first run is gone, its lock with it: the next start over the same files.
    ProgramFixture next(path, lock);
    QVERIFY(next.loaded);
    QCOMPARE(next.shown(), expected);
    QCOMPARE(storedValues(next.store()), expected);
    QVERIFY(next.store().takeDamageNotice().isEmpty());
    QVERIFY2(next.boxes.shown.isEmpty(), qPrintable(next.boxes.shown.value(0).text));

    // A close stores all 21 keys, empty ones included; Save changes the 20 entry keys only.
    const QString text = QString::fromUtf8(fileBytes(path));
    const bool closed = steps.last() == u"close";
    const bool saved = steps.contains(QStringLiteral("save"));
    if (closed || saved || storedBefore) {
        for (const QString& key : EntryStorage::entryKeys())
            QVERIFY2(text.contains(u'\n' + key + u'='), qPrintable(key));
    }
    QCOMPARE(text.contains(QStringLiteral("\nwindowcaption=")), closed || storedBefore);
    if (!closed && !saved && !storedBefore)
        QVERIFY(!QFileInfo::exists(path));
}

void TestSettingsScenarios::failedSaveTellsTheUser() {
    // The store's folder is a file, so nothing can be written there (as root too).
    const QString blocker = dir_.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QStringLiteral("/Lirovane.ini");
    ProgramFixture run(path, dir_.filePath(QStringLiteral("blocker.lock")));
    QVERIFY(run.loaded);
    run.entries().setName(1, QStringLiteral("имя"));
    QVERIFY(choose(run, "mnuSaveIsmeneniya"));
    const QList<Messages::Request>& shown = run.boxes.shown;
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, QMessageBox::Critical);
    QVERIFY2(shown.first().text.contains(path), qPrintable(shown.first().text));
    QVERIFY2(shown.first().text.startsWith(QStringLiteral("Не удалось сохранить настройки")),
             qPrintable(shown.first().text));
    QCOMPARE(run.ends.count, 0);
}

QTEST_MAIN(TestSettingsScenarios)
#include "test_settings_scenarios.moc"
