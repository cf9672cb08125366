// What `cmake --install` put into the staging prefix must fit together: the desktop entry starts
// the installed program and names an installed icon, the metadata points at the desktop entry,
// the hicolor icons are the window icon's own picture, and the texts a user reads are Russian.

#include "sound_client/module_interface.h"
#include "sound_client/sound_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString prefix = QStringLiteral(LIROVANE_STAGE_PREFIX);
const QString desktopPath =
    prefix + QStringLiteral("/share/applications/org.example.Lirovane.desktop");
const QString metainfoPath =
    prefix + QStringLiteral("/share/metainfo/org.example.Lirovane.metainfo.xml");

// The keys of the [Desktop Entry] group, untranslated ones only.
QMap<QString, QString> desktopEntry() {
    QMap<QString, QString> keys;
    QFile file(desktopPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        const int eq = line.indexOf(QLatin1Char('='));
        if (inEntry && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

// Metadata elements by path ("component/id"), their text with the markup of children flattened.
QMap<QString, QString> metainfo() {
    QMap<QString, QString> values;
    QFile file(metainfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader xml(&file);
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
        } else if (xml.isEndElement()) {
            path.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            for (int depth = path.size(); depth > 0; --depth) {
                QString& text = values[path.mid(0, depth).join(QLatin1Char('/'))];
                text += xml.text().toString().simplified() + QLatin1Char(' ');
            }
        }
    }
    if (xml.hasError())
        values.insert(QStringLiteral("error"), xml.errorString());
    for (QString& text : values) text = text.trimmed();
    return values;
}

bool isRussian(const QString& text) {
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}{3}"));
    return text.contains(cyrillic);
}

}  // namespace

class TestInstalledFiles : public QObject {
    Q_OBJECT

private slots:
    void desktopEntryAndMetadataFitTogether() {
        const auto entry = desktopEntry();
        const auto meta = metainfo();
        QVERIFY2(!entry.isEmpty(), qPrintable(desktopPath));
        QVERIFY2(!meta.isEmpty() && !meta.contains(QStringLiteral("error")),
                 qPrintable(metainfoPath));

        // The command runs the program the package installs into bin/, which is on PATH.
        const QString program = entry.value(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(!program.contains(QLatin1Char('/')), qPrintable(program));
        QVERIFY(QFileInfo(prefix + QStringLiteral("/bin/") + program).isExecutable());
        QCOMPARE(entry.value(QStringLiteral("TryExec")), program);
        QCOMPARE(meta.value(QStringLiteral("component/provides/binary")), program);

        // A themed icon name, found in the hicolor theme at the picture's own size and as SVG.
        const QString icon = entry.value(QStringLiteral("Icon"));
        QVERIFY2(
            !icon.isEmpty() && !icon.contains(QLatin1Char('/')) && !icon.contains(QLatin1Char('.')),
            qPrintable(icon));
        const QString hicolor = prefix + QStringLiteral("/share/icons/hicolor/");
        QVERIFY(
            QFile::exists(hicolor + QStringLiteral("32x32/apps/") + icon + QStringLiteral(".png")));
        QVERIFY(QFile::exists(hicolor + QStringLiteral("scalable/apps/") + icon +
                              QStringLiteral(".svg")));
        QCOMPARE(meta.value(QStringLiteral("component/icon")), icon);

        // Software centres find the desktop entry by the component id.
        const QString desktopId = QFileInfo(desktopPath).fileName();
        QCOMPARE(meta.value(QStringLiteral("component/id")) + QStringLiteral(".desktop"),
                 desktopId);
        QCOMPARE(meta.value(QStringLiteral("component/launchable")), desktopId);
        QCOMPARE(QFileInfo(metainfoPath).fileName(),
                 meta.value(QStringLiteral("component/id")) + QStringLiteral(".metainfo.xml"));
    }

    // The program links no sound library; it loads them with its module, from where the
    // package puts it.
    void programFindsItsSoundModule() {
        const QStringList tried = SoundSystem::modulePaths(prefix + QStringLiteral("/bin"));
        QStringList found;
        for (const QString& path : tried)
            if (QFileInfo(path).isFile())
                found << path;
        QVERIFY2(found.size() == 1, qPrintable(tried.join(u' ')));
        QVERIFY2(found.first().startsWith(prefix + QStringLiteral("/lib")),
                 qPrintable(found.first()));
        QLibrary library(found.first());
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        const auto create =
            reinterpret_cast<SoundModuleFactory>(library.resolve(soundModuleFactoryName));
        QVERIFY2(create, qPrintable(library.errorString()));
        std::unique_ptr<SoundModule> module(create());
        QVERIFY(module);
    }

    void userTextsAreRussian_data() {
        QTest::addColumn<QString>("text");
        const auto entry = desktopEntry();
        const auto meta = metainfo();
        QTest::newRow("desktop Comment") << entry.value(QStringLiteral("Comment"));
        QTest::newRow("desktop GenericName") << entry.value(QStringLiteral("GenericName"));
        QTest::newRow("metainfo summary") << meta.value(QStringLiteral("component/summary"));
        QTest::newRow("metainfo description")
            << meta.value(QStringLiteral("component/description"));
        QTest::newRow("screenshot caption")
            << meta.value(QStringLiteral("component/screenshots/screenshot/caption"));
    }
    void userTextsAreRussian() {
        QFETCH(QString, text);
        QVERIFY2(isRussian(text), qPrintable(text));
    }

    // Every rendering is the window icon's picture, each of its pixels a clean square block, so
    // the menu, the dock and the windows show one design and large sizes are not blurred.
    void iconRenderingsAreTheWindowIcon_data() {
        QTest::addColumn<int>("size");
        for (int size : {32, 64, 128, 256}) QTest::addRow("%dx%d", size, size) << size;
    }
    void iconRenderingsAreTheWindowIcon() {
        QFETCH(int, size);
        const QImage picture =
            QImage(QStringLiteral(":/images/program_icon")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), QSize(32, 32));
        const QString file =
            prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/lirovane.png").arg(size);
        const QImage rendering = QImage(file).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!rendering.isNull(), qPrintable(file));
        QCOMPARE(rendering.size(), QSize(size, size));
        const int scale = size / picture.width();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (rendering.pixel(x, y) != picture.pixel(x / scale, y / scale))
                    QFAIL(qPrintable(
                        QStringLiteral("pixel %1,%2 differs from the picture").arg(x).arg(y)));
    }
};

QTEST_GUILESS_MAIN(TestInstalledFiles)
#include "test_installed_files.moc"
