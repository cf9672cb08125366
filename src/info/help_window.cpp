#include "info/help_window.h"

#include "app/main_window.h"
#include "app/window_layer.h"

#include "ui_help_window.h"

#include <QScrollBar>
#include <QTextCursor>

Form6::Form6(Form2* mainWindow) : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form6>()) {
    ui_->setupUi(this);
    setClientSize(6750, 3390);
    WindowLayer::setBackgroundColor(this, 0x00404040);
    WindowLayer::setBackgroundColor(ui_->Picture1, 0x8000000F);

    ui_->Label1->setFont(WindowLayer::designFont(QStringLiteral("MS Sans Serif"), 18));
    WindowLayer::setTextColor(ui_->Label1, 0x8000000D);

    ui_->Picture1->setAccessibleName(ui_->Label1->text());
    ui_->Text1->setAccessibleName(windowTitle());
    QPlainTextEdit* text = ui_->Text1;
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, WindowLayer::color(0x00C0C0C0));
    text->setPalette(palette);
    text->setWordWrapMode(QTextOption::WordWrap);
    text->setPlainText(helpText());
    // The box lies over the heading's lower edge.
    text->raise();
}

Form6::~Form6() = default;

void Form6::load() {
    ui_->Text1->moveCursor(QTextCursor::Start);
    ui_->Text1->verticalScrollBar()->setValue(0);
    ui_->Picture1->setFocus();
}

QString Form6::helpText() {
    return tr(
        "Выберите в меню 'Параметры' подменю 'Выбрать пути к MIDI файлам'. Откроется окно, в "
        "котором Вы должны найти с помощью обозревателя или ввести вручную путь к нескольким "
        "музыкальным файлам. После этого нажмите кнопку сохранить.\r\n\r\n"
        "Если Вы хотите присвоить имя к каждому файлу то зайдите снова в меню 'Параметры' и "
        "выберите подменю 'Настройка окна'. Откроется окно, где Вы должны заполнить "
        "текстовые окошки именами.\r\n\r\n"
        "Если Вы хотите сохранить изменения в реестр не выходя из программы то выберите "
        "подменю 'Сохранить изменения' в меню 'Караоке'\r\n\r\n"
        "Программу я создавал для себя, поэтому она может кому-нибудь не нравится.\r\n");
}
