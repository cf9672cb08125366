// The baseline: the least a Qt Widgets program does to put a window of the start window's
// size on the screen. With --label it also shows one line of text, which is what makes Qt
// bring up its font database; any window with text pays that once.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setFixedSize(559, 373);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QStringLiteral("Lirovane"), &window))->move(100, 100);
    window.show();
    return app.exec();
}
