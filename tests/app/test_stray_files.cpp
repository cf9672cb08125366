// A whole run of the program leaves no file behind but its own settings: not Qt's state of its
// file dialog (QtProject.conf), not anything else in the user's home. The run has a home and a
// configuration folder of its own, made empty before the application starts.

#include "settings/settings_store.h"
#include "support/editor_helpers.h"
#include "support/program_fixture.h"
#include "support/window_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace EditorHelpers;

namespace {

// Every file and folder under root, relative to it, folders with a trailing '/'.
QStringList contents(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found.append(QDir(root).relativeFilePath(it.filePath()) +
                     (it.fileInfo().isDir() ? QStringLiteral("/") : QString()));
    }
    found.sort();
    return found;
}

}  // namespace

class TestStrayFiles : public QObject {
    Q_OBJECT

private slots:
    void wholeRunWritesOnlyItsSettings();
};

void TestStrayFiles::wholeRunWritesOnlyItsSettings() {
    const QString home = QDir::homePath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QCOMPARE(config, home + QStringLiteral("/.config"));
    const QStringList before = contents(home);
    QTemporaryDir songs;  // outside the home, like a music collection on another disk
    const QString song = QDir(songs.path()).canonicalPath() + QStringLiteral("/song.mid");
    {
        QFile file(song);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    {
        ProgramFixture run(SettingsStore::defaultPath(), QString());
        QVERIFY(run.loaded);
        QCOMPARE(run.settingsPath(), config + QStringLiteral("/Lirovane/Lirovane.ini"));
        QPointer<QDialog> editor = openEditor(run.window(), QStringLiteral("Form3"));
        QVERIFY(editor);
        QVERIFY(runChooser(editor, 1, [&](QFileDialog* chooser) {
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(song);
            QTest::keyClick(name, Qt::Key_Return);
            QVERIFY(!chooser->isVisible());
        }));
        QCOMPARE(box(editor, 1)->text(), song);
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
        QTRY_VERIFY(!editor);  // the editor and its chooser are destroyed
        run.window()->close();
        QCOMPARE(run.ends.count, 1);
        QCOMPARE(run.stored(QStringLiteral("file1")), song);
    }
    WindowHelpers::flushDeletes();

    QStringList added = contents(home);
    for (const QString& path : before) added.removeAll(path);
    QCOMPARE(added.join(u' '),
             QStringLiteral(".config/ .config/Lirovane/ .config/Lirovane/Lirovane.ini"));
}

int main(int argc, char* argv[]) {
    // A home of the run's own, with the configuration folder where a desktop keeps it.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QApplication app(argc, argv);
    TestStrayFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_stray_files.moc"
