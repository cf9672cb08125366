#include "app/program.h"
#include "build_info.h"
#include "ui/design_units.h"
#include "ui/font_config_warmup.h"
#include "ui/qt_translations.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Alongside the connection to the display, which takes longer.
    FontConfigWarmup fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lirovane"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    // Matches the installed desktop entry, so docks and taskbars show the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Lirovane"));
    // The program ends only through its own windows: the close of the main window, "Выход",
    // or the start window closed before the main window was shown.
    QApplication::setQuitOnLastWindowClosed(false);
    Design::installFonts();
    // Russian whatever the system's locale, before the first window: Qt's texts, and the dates,
    // sizes and numbers its widgets show.
    installQtTranslations(app);

    fonts.finish();
    Program program;
    program.start();
    return app.exec();
}
