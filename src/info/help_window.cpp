/*
 * Fills a text box on a dark window once, in the constructor, with the text from helpText().
 * load() touches the view alone: the caret, the scroll position and the focus.
 */
#include "info/help_window.h"

#include "ui/design_units.h"

#include "ui_help_window.h"

#include <QScrollBar>
#include <QTextCursor>

Form6::Form6(QWidget* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form6>()) {
    ui_->setupUi(this);
    setClientSize(6750, 3390);
    Design::setBackgroundColor(this, 0x00404040);
    Design::setBackgroundColor(headingPanel(), 0x8000000F);

    heading()->setFont(Design::font(QStringLiteral("MS Sans Serif"), 18));
    Design::setTextColor(heading(), 0x8000000D);

    // Both names come from texts that setupUi() has set, so these lines must stay below it.
    headingPanel()->setAccessibleName(heading()->text());
    helpBox()->setAccessibleName(windowTitle());
    QPlainTextEdit* text = helpBox();
    // The palette is copied and one role changed, so the box keeps its other colours.
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, Design::color(0x00C0C0C0));
    text->setPalette(palette);
    text->setWordWrapMode(QTextOption::WordWrap);
    // The box takes a CR LF pair as one line break and gives it back as a bare LF, so its text is
    // not byte for byte that of helpText().
    text->setPlainText(helpText());
    // The box lies over the heading's lower edge.
    text->raise();
}

Form6::~Form6() = default;

QLabel* Form6::heading() const {
    return ui_->Label1;
}

QWidget* Form6::headingPanel() const {
    return ui_->Picture1;
}

QPlainTextEdit* Form6::helpBox() const {
    return ui_->Text1;
}

void Form6::load() {
    // Moving the caret also drops a selection left in the text.
    helpBox()->moveCursor(QTextCursor::Start);
    helpBox()->verticalScrollBar()->setValue(0);
    // The panel takes the focus in place of the text box, so a screen reader starts with the
    // heading.
    headingPanel()->setFocus();
}

QString Form6::helpText() {
    return tr(
        "Выберите в меню 'Параметры' подменю 'Выбрать пути к MIDI файлам'. Откроется окно, в "
        "котором Вы должны найти с помощью обозревателя или ввести вручную путь к нескольким "
        "музыкальным файлам. После этого нажмите кнопку сохранить.\r\n\r\n"
        "Если Вы хотите присвоить имя к каждому файлу то зайдите снова в меню 'Параметры' и "
        "выберите подменю 'Настройка окна'. Откроется окно, где Вы должны заполнить "
        "текстовые окошки именами.\r\n\r\n"
        "Если Вы хотите сохранить изменения в файл настроек не выходя из программы то выберите "
        "подменю 'Сохранить изменения' в меню 'Караоке'\r\n\r\n"
        "Программу я создавал для себя, поэтому она может кому-нибудь не нравится.\r\n");
}
