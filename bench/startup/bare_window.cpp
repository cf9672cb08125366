// The baseline: the least a Qt Widgets program does to put a window of the start window's
// size on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setFixedSize(559, 373);
    window.show();
    return app.exec();
}
