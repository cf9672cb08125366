#include "app/main_window.h"

#include "app/player.h"
#include "app/single_instance.h"
#include "app/window_layer.h"
#include "editors/caption_editor.h"
#include "editors/entry_name_editor.h"
#include "editors/file_path_editor.h"
#include "info/about_window.h"
#include "info/help_window.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QWindow>

using WindowLayer::twips;
using WindowLayer::twipsRect;

Form2::Form2(SettingsStore& store, Player& player, QWidget* parent)
    : QMainWindow(parent), store_(store), player_(player) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Lirovane"));
    setWindowIcon(QIcon(QStringLiteral(":/images/program_icon")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    player_.setObjectName(QStringLiteral("MediaPlayer1"));

    auto* client = new QWidget(this);
    client->setFixedSize(twips(6390), twips(5310));
    setCentralWidget(client);
    buildRows();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(&player_, &Player::error, this, &Form2::showPlayerError);
}

void Form2::buildRows() {
    auto* frame = new QFrame(centralWidget());
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(twipsRect(120, 120, 6135, 5055));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    WindowLayer::setBackgroundColor(frame, 0x00C0C0C0);

    QWidget* previous = nullptr;
    for (int n = 1; n <= entryCount; ++n) {
        const int top = 240 + 480 * (n - 1);
        auto makeLabel = [&](const QString& name, int left, int width) {
            auto* label = new QLabel(frame);
            label->setObjectName(name);
            label->setGeometry(twipsRect(left, top, width, 255));
            // Entry labels are opaque in the button face colour, as plain labels are.
            WindowLayer::setBackgroundColor(label, 0x8000000F);
            return label;
        };
        makeLabel(QStringLiteral("Label%1").arg(20 + n), 120, 255)->setText(QString::number(n));
        names_[n - 1] = makeLabel(QStringLiteral("name%1").arg(n), 480, 1575);
        files_[n - 1] = makeLabel(QStringLiteral("file%1").arg(n), 2160, 3375);

        auto* button = new QPushButton(QStringLiteral(">>"), frame);
        button->setObjectName(QStringLiteral("Command%1").arg(n));
        button->setGeometry(twipsRect(5520, top, 495, 375));
        button->setToolTip(tr("Воспроизвести"));
        button->setAccessibleName(tr("Воспроизвести %1").arg(n));
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QPushButton::clicked, this, [this, n] { playEntry(n); });
        if (previous)
            setTabOrder(previous, button);
        previous = button;
        buttons_[n - 1] = button;
    }
}

void Form2::buildMenus() {
    auto addMenu = [this](const char* name, const QString& title) {
        QMenu* menu = menuBar()->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addItem = [this](QMenu* menu, const char* name, const QString& text,
                          const QKeySequence& shortcut, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    auto addSeparator = [](QMenu* menu, const QString& name) {
        menu->addSeparator()->setObjectName(name);
    };

    QMenu* karaoke = addMenu("mnuKaraoke", tr("Караоке"));
    addItem(karaoke, "mnuSaveIsmeneniya", tr("Сохранить изменения"), QKeySequence(Qt::Key_F6),
            &Form2::saveChanges);
    addItem(karaoke, "mnuResetOptions", tr("Сбить все настройки"),
            QKeySequence(Qt::CTRL | Qt::Key_D), &Form2::resetOptions);
    addSeparator(karaoke, QStringLiteral("ролпрол"));
    addItem(karaoke, "mnuExit", tr("Выход"), QKeySequence(Qt::CTRL | Qt::Key_F4),
            &Form2::exitProgram);

    QMenu* parameters = addMenu("mnuParameters", tr("Параметры"));
    addItem(parameters, "mnuPutMidi", tr("Выбрать путь к MIDI файлам"),
            QKeySequence(Qt::CTRL | Qt::Key_O), &Form2::showFilePathEditor);
    addSeparator(parameters, QStringLiteral("рол"));
    addItem(parameters, "mnuCaption", tr("Заголовок окна"), QKeySequence(),
            &Form2::showCaptionEditor);
    addItem(parameters, "mnuOptionsWindow", tr("Настройки окна"),
            QKeySequence(Qt::CTRL | Qt::Key_W), &Form2::showEntryNameEditor);

    QMenu* help = addMenu("mnuhelp", tr("Справка"));
    addItem(help, "mnuhelp1", tr("Что делать-то?"), QKeySequence(Qt::Key_F1), &Form2::showHelp);
    addSeparator(help, QStringLiteral("прол"));
    addItem(help, "mnuAbout", tr("О программе"), QKeySequence(Qt::Key_F2), &Form2::showAbout);
}

bool Form2::load(QWidget* startWindow, SingleInstance& instance) {
    if (startWindow)
        startWindow->close();
    if (instance.anotherInstanceRunning()) {
        WindowLayer::showMessage(nullptr, tr("Программа 'Lirovane' уже запущена!"),
                                 QMessageBox::Information, QStringLiteral("Lirovane"));
        WindowLayer::endProcess(0);
        return false;
    }
    using namespace ProgramSettings;
    for (int n = 1; n <= entryCount; ++n)
        setEntryFile(n, store_.read(QString::fromLatin1(section), fileKey(n)));
    for (int n = 1; n <= entryCount; ++n)
        setEntryName(n, store_.read(QString::fromLatin1(section), nameKey(n)));
    setWindowTitle(store_.read(QString::fromLatin1(section), captionKey()));
    const QString damage = store_.takeDamageNotice();
    if (!damage.isEmpty())
        WindowLayer::showMessage(this, damage, QMessageBox::Warning);
    return true;
}

QString Form2::entryFile(int n) const {
    return fileLabel(n)->text();
}
void Form2::setEntryFile(int n, const QString& path) {
    fileLabel(n)->setText(path);
}
QString Form2::entryName(int n) const {
    return nameLabel(n)->text();
}
void Form2::setEntryName(int n, const QString& name) {
    nameLabel(n)->setText(name);
}
QLabel* Form2::fileLabel(int n) const {
    return files_[n - 1];
}
QLabel* Form2::nameLabel(int n) const {
    return names_[n - 1];
}
QPushButton* Form2::playButton(int n) const {
    return buttons_[n - 1];
}

void Form2::playEntry(int n) {
    if (entryFile(n).isEmpty()) {
        WindowLayer::showMessage(this, tr("Не выбран файл"), QMessageBox::Critical);
        return;
    }
    player_.setEnabled(false);
    player_.setFileName(entryFile(n));
    player_.setEnabled(true);
}

void Form2::showPlayerError(const QString& fileName, const QString& reason) {
    WindowLayer::showMessage(this,
                             tr("Не удалось воспроизвести файл «%1».\n%2").arg(fileName, reason),
                             QMessageBox::Critical);
}

void Form2::saveChanges() {
    QString error;
    if (!store_.write(QString::fromLatin1(ProgramSettings::section), entryValues(), &error))
        WindowLayer::showMessage(this, error, QMessageBox::Critical);
}

void Form2::resetOptions() {
    for (int n = 1; n <= entryCount; ++n) setEntryName(n, QString());
    for (int n = 1; n <= entryCount; ++n) setEntryFile(n, QString());
    player_.setFileName(QString());
    player_.setEnabled(false);
}

void Form2::exitProgram() {
    WindowLayer::endProcess(0);
}

QList<SettingsStore::Value> Form2::entryValues() const {
    QList<SettingsStore::Value> values;
    for (int n = 1; n <= entryCount; ++n)
        values.append({ProgramSettings::fileKey(n), entryFile(n)});
    for (int n = 1; n <= entryCount; ++n)
        values.append({ProgramSettings::nameKey(n), entryName(n)});
    return values;
}

bool Form2::storeAll() {
    QList<SettingsStore::Value> values = entryValues();
    values.append({ProgramSettings::captionKey(), windowTitle()});
    for (;;) {
        QString error;
        if (store_.write(QString::fromLatin1(ProgramSettings::section), values, &error))
            return true;
        const auto answer = WindowLayer::ask(
            this, error + u'\n' + tr("Повторить попытку или выйти без сохранения?"),
            QMessageBox::Critical, QMessageBox::Retry | QMessageBox::Discard);
        if (answer != QMessageBox::Retry)
            return false;
    }
}

void Form2::closeEvent(QCloseEvent* event) {
    // While a secondary window is open the main window takes no input, its close box included.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    storeAll();
    event->accept();
    WindowLayer::endProcess(0);
}

void Form2::showFilePathEditor() {
    (new Form3(this))->showWindow();
}
void Form2::showEntryNameEditor() {
    (new Form4(this))->showWindow();
}
void Form2::showCaptionEditor() {
    (new Form7(this))->showWindow();
}
void Form2::showHelp() {
    (new Form6(this))->showWindow();
}
void Form2::showAbout() {
    (new Form5(this))->showWindow();
}

void Form2::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placed_) {
        placed_ = true;
        WindowLayer::centreOnScreen(this);
    }
    showTitle();
}

void Form2::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange)
        showTitle();
}

void Form2::showTitle() {
    // Qt shows the program's name in a title bar whose title is empty; an empty caption must
    // leave the title bar empty. Only the native title gets the blank: windowTitle() keeps the
    // caption exactly as it is.
    if (windowTitle().isEmpty() && windowHandle())
        windowHandle()->setTitle(QStringLiteral(" "));
}
