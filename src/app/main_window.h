#pragma once

// The main window: the ten entry rows with their play buttons and the three menus. It owns
// the entry table, which lives in its twenty labels and nowhere else, the caption (its
// window title) and the player.

#include "settings/settings_store.h"

#include <QMainWindow>

class Player;
class QLabel;
class QPushButton;
class SingleInstance;

class Form2 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int entryCount = 10;

    Form2(SettingsStore& store, Player& player, QWidget* parent = nullptr);

    // The load sequence, before the window is first shown: closes the start window, ends the
    // process if another copy runs, then reads the stored values into the rows and caption.
    // Returns false when the process is to end.
    bool load(QWidget* startWindow, SingleInstance& instance);

    // Entry n, 1 to 10: the text of its labels.
    QString entryFile(int n) const;
    void setEntryFile(int n, const QString& path);
    QString entryName(int n) const;
    void setEntryName(int n, const QString& name);

    QLabel* fileLabel(int n) const;
    QLabel* nameLabel(int n) const;
    QPushButton* playButton(int n) const;
    Player& player() const { return player_; }

public slots:
    void playEntry(int n);
    void saveChanges();
    void resetOptions();
    void exitProgram();

    void showFilePathEditor();
    void showEntryNameEditor();
    void showCaptionEditor();
    void showHelp();
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildRows();
    void buildMenus();
    QList<SettingsStore::Value> entryValues() const;  // the files, then the names
    bool storeAll();
    void showPlayerError(const QString& fileName, const QString& reason);
    void showTitle();

    bool placed_ = false;

    SettingsStore& store_;
    Player& player_;
    QLabel* names_[entryCount] = {};
    QLabel* files_[entryCount] = {};
    QPushButton* buttons_[entryCount] = {};
};
