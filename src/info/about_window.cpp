#include "info/about_window.h"

#include "build_info.h"
#include "ui/design_line.h"
#include "ui/design_units.h"

#include "ui_about_window.h"

Form5::Form5(QWidget* mainWindow)
    : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form5>()) {
    ui_->setupUi(this);
    setClientSize(6255, 3840);
    Design::setBackgroundColor(this, 0x00E0E0E0);

    programTitle()->setFont(Design::font(QStringLiteral("MS Sans Serif"), 24, true));
    Design::setTextColor(programTitle(), 0x8000000D);

    authorName()->setText(QString::fromUtf8(BuildInfo::authorName));
    authorAddress()->setText(QString::fromUtf8(BuildInfo::authorEmail));
    Design::setBackgroundColor(authorName(), 0x00E0E0E0);
    Design::setBackgroundColor(authorAddress(), 0x00E0E0E0);

    // Two etched rules, each a dark line with a light one over its top row.
    const struct {
        const char* name;
        int y;
        int width;
        quint32 color;
    } lines[] = {{"Line1", 2520, 2, 0x8000000C},
                 {"Line2", 2520, 1, 0x80000009},
                 {"Line3", 3240, 2, 0x8000000C},
                 {"Line4", 3240, 1, 0x80000009}};
    for (const auto& line : lines)
        (new DesignLine(this, 120, line.y, 6120, line.y, line.width, line.color))
            ->setObjectName(QString::fromLatin1(line.name));

    // "ОК" is the only control that takes the focus, so Enter anywhere in the window closes it;
    // with no cancel button Esc does nothing.
    okButton()->setFocusPolicy(Qt::StrongFocus);
    okButton()->setFocus();
    connect(okButton(), &QPushButton::clicked, this, &QWidget::close);
}

Form5::~Form5() = default;

QLabel* Form5::programTitle() const {
    return ui_->Label1;
}

QLabel* Form5::authorName() const {
    return ui_->Label5;
}

QLabel* Form5::authorAddress() const {
    return ui_->Label6;
}

QPushButton* Form5::okButton() const {
    return ui_->Command1;
}
