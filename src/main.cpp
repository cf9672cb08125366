#include "app/program.h"
#include "app/window_layer.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lirovane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Matches the installed desktop entry, so docks and taskbars show the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Lirovane"));
    // The program ends only through its own windows: the close of the main window, "Выход",
    // or the start window closed before the main window was shown.
    QApplication::setQuitOnLastWindowClosed(false);
    WindowLayer::installFonts();
    WindowLayer::installTranslations(app);

    Program program;
    program.start();
    return app.exec();
}
