#include "info/about_window.h"

#include "app/design_line.h"
#include "app/main_window.h"
#include "app/window_layer.h"
#include "build_info.h"

#include "ui_about_window.h"

Form5::Form5(Form2* mainWindow) : SecondaryWindow(mainWindow), ui_(std::make_unique<Ui::Form5>()) {
    ui_->setupUi(this);
    setClientSize(6255, 3840);
    WindowLayer::setBackgroundColor(this, 0x00E0E0E0);

    ui_->Label1->setFont(WindowLayer::designFont(QStringLiteral("MS Sans Serif"), 24, true));
    WindowLayer::setTextColor(ui_->Label1, 0x8000000D);

    ui_->Label5->setText(QString::fromUtf8(BuildInfo::authorName));
    ui_->Label6->setText(QString::fromUtf8(BuildInfo::authorEmail));
    WindowLayer::setBackgroundColor(ui_->Label5, 0x00E0E0E0);
    WindowLayer::setBackgroundColor(ui_->Label6, 0x00E0E0E0);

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
    ui_->Command1->setFocusPolicy(Qt::StrongFocus);
    ui_->Command1->setFocus();
    connect(ui_->Command1, &QPushButton::clicked, this, &QWidget::close);
}

Form5::~Form5() = default;
