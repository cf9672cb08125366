// The menu "Микрофон": each item from the menu or by its key, in the main window and on the
// karaoke screen alike, once; the echo stepping round, the level within its bounds, the greyed
// menu without a capture device, the devices' submenu, what is kept across starts and a reset,
// and the microphone's words on the karaoke screen. The sound is a fake module that keeps what
// it is asked.

#include "app/karaoke_session.h"
#include "app/karaoke_settings.h"
#include "karaoke/karaoke_screen.h"
#include "settings/settings_store.h"
#include "sound_client/sound_player.h"
#include "support/fake_sound_program.h"
#include "support/window_helpers.h"
#include "ui/design_units.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace {

const QString builtIn = QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo");
const QString usb = QStringLiteral("alsa_input.usb-Mic-00.mono-fallback");
const std::vector<CaptureDevice> twoDevices{{builtIn, QStringLiteral("Встроенный микрофон")},
                                            {usb, QStringLiteral("USB микрофон")}};
const QString noDevice = QStringLiteral("Нет ни одного микрофона: подключите микрофон");

// Every item of the menu but "Устройство".
const char* const items[] = {"mnuHearSelf", "mnuEcho", "mnuMicLouder", "mnuMicQuieter",
                             "mnuRecord"};
const char* const echoItems[] = {"mnuEchoNone", "mnuEchoRoom", "mnuEchoHall", "mnuEchoCathedral"};

QAction* action(const FakeSoundProgram& f, const QString& name) {
    return f.window()->findChild<QAction*>(name);
}

QMenu* deviceMenu(const FakeSoundProgram& f) {
    return f.window()->findChild<QMenu*>(QStringLiteral("mnuMicDevice"));
}

const KaraokeSettings& settings(const FakeSoundProgram& f) {
    return f.program->karaokeSettings();
}

enum class Way { Menu, MainWindowKey, ScreenKey };

// Makes the window the item's key is pressed in the active one: the main window, or the
// karaoke screen opened over it.
QWidget* windowFor(FakeSoundProgram& f, Way way) {
    f.window()->show();
    if (!WindowHelpers::activate(f.window()))
        return nullptr;
    if (way != Way::ScreenKey)
        return f.window();
    f.program->karaoke().open();
    KaraokeScreen* screen = f.program->karaoke().screen();
    return screen && WindowHelpers::activate(screen) ? screen : nullptr;
}

void choose(QAction* item, QWidget* window, Way way) {
    if (way == Way::Menu) {
        item->trigger();
        return;
    }
    const QKeyCombination key = item->shortcut()[0];
    QTest::keyClick(window, key.key(), key.keyboardModifiers());
}

// The file of a program that was set so, for the next start to read.
void prepare(const QString& path, const QList<SettingsStore::Value>& values) {
    SettingsStore store(path);
    QVERIFY(store.write(QString::fromLatin1(KaraokeSettings::section), values));
}

}  // namespace

Q_DECLARE_METATYPE(Way)

class TestMicrophoneMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Design::installFonts(); }
    void cleanup() { WindowHelpers::flushDeletes(); }

    void eachItemOnce_data();
    void eachItemOnce();
    void echoStepsRound();
    void levelWithinItsBounds_data();
    void levelWithinItsBounds();
    void greyedWithoutADevice();
    void deviceSubmenu_data();
    void deviceSubmenu();
    void keptAcrossStartsAndTheReset();
    void noticesOnTheScreen();
};

void TestMicrophoneMenu::eachItemOnce_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("device");  // a capture device is there
    QTest::addColumn<bool>("hearSelf");
    QTest::addColumn<int>("echo");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("record");
    struct Row {
        const char* item;
        bool hearSelf;
        Echo echo;
        int percent;
        bool record;
    };
    // What each item does once, from the defaults: off, "Комната", 100 %, not recording.
    const Row rows[] = {
        {"mnuHearSelf", true, Echo::Room, 100, false},
        {"mnuEcho", false, Echo::Hall, 100, false},
        {"mnuMicLouder", false, Echo::Room, 126, false},
        {"mnuMicQuieter", false, Echo::Room, 79, false},
        {"mnuRecord", false, Echo::Room, 100, true},
    };
    const std::pair<Way, const char*> ways[] = {{Way::Menu, "from the menu"},
                                                {Way::MainWindowKey, "main window's key"},
                                                {Way::ScreenKey, "karaoke screen's key"}};
    for (const Row& row : rows) {
        for (const auto& [way, name] : ways)
            QTest::addRow("%s, %s", row.item, name)
                << QString::fromLatin1(row.item) << way << true << row.hearSelf << int(row.echo)
                << row.percent << row.record;
        // Greyed without a device: neither window answers the key.
        for (Way way : {Way::MainWindowKey, Way::ScreenKey})
            QTest::addRow("%s, no device, %s", row.item,
                          way == Way::ScreenKey ? "karaoke screen" : "main window")
                << QString::fromLatin1(row.item) << way << false << false << int(Echo::Room) << 100
                << false;
    }
}

void TestMicrophoneMenu::eachItemOnce() {
    QFETCH(QString, item);
    QFETCH(Way, way);
    QFETCH(bool, device);
    QFETCH(bool, hearSelf);
    QFETCH(int, echo);
    QFETCH(int, percent);
    QFETCH(bool, record);
    FakeSoundProgram f(device ? twoDevices : std::vector<CaptureDevice>{});
    QVERIFY(f.loaded);
    QWidget* window = windowFor(f, way);
    QVERIFY(window);
    QAction* chosen = action(f, item);
    QVERIFY(chosen);
    const MicrophoneSettings before = settings(f).microphone;
    const qsizetype told = f.sound.microphones.size();

    choose(chosen, window, way);
    const MicrophoneSettings& now = settings(f).microphone;
    QCOMPARE(now.hearSelf, hearSelf);
    QCOMPARE(int(now.echo), echo);
    QCOMPARE(now.gain.percent(), percent);
    QCOMPARE(settings(f).record, record);
    // The module hears of a change of the microphone at once, and once.
    const bool changed = now != before;
    QCOMPARE(f.sound.microphones.size(), told + (changed ? 1 : 0));
    if (changed)
        QVERIFY(f.sound.microphones.last() == now);
    QVERIFY(f.program->player().microphone() == now);
    // The check marks say what was chosen.
    QCOMPARE(action(f, QStringLiteral("mnuHearSelf"))->isChecked(), hearSelf);
    QVERIFY(action(f, QString::fromLatin1(echoItems[echo]))->isChecked());
    QCOMPARE(action(f, QStringLiteral("mnuRecord"))->isChecked(), record);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestMicrophoneMenu::echoStepsRound() {
    FakeSoundProgram f(twoDevices);
    QWidget* window = windowFor(f, Way::MainWindowKey);
    QVERIFY(window);
    QAction* echo = action(f, QStringLiteral("mnuEcho"));
    // From "Комната", the default, each Ctrl+E the next, round to the first.
    for (Echo expected : {Echo::Hall, Echo::Cathedral, Echo::None, Echo::Room, Echo::Hall}) {
        choose(echo, window, Way::MainWindowKey);
        QCOMPARE(settings(f).microphone.echo, expected);
        QCOMPARE(f.sound.microphones.last().echo, expected);
        for (int n = 0; n < echoCount; ++n)
            QCOMPARE(action(f, QString::fromLatin1(echoItems[n]))->isChecked(), n == int(expected));
    }
    // An echo chosen from the submenu, then the key goes on from it.
    action(f, QStringLiteral("mnuEchoNone"))->trigger();
    QCOMPARE(settings(f).microphone.echo, Echo::None);
    choose(echo, window, Way::MainWindowKey);
    QCOMPARE(settings(f).microphone.echo, Echo::Room);
    QVERIFY(action(f, QStringLiteral("mnuEchoRoom"))->isChecked());
}

void TestMicrophoneMenu::levelWithinItsBounds_data() {
    QTest::addColumn<QString>("stored");  // micVolume in the file of the last run
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("percent");  // after the item
    QTest::newRow("louder at 200 %") << "200"
                                     << "mnuMicLouder" << 200;
    QTest::newRow("quieter at 0 %") << "0"
                                    << "mnuMicQuieter" << 0;
    QTest::newRow("quieter from the lowest heard") << "3"
                                                   << "mnuMicQuieter" << 0;
    QTest::newRow("louder from silence") << "0"
                                         << "mnuMicLouder" << 3;
    QTest::newRow("louder to 200 %") << "159"
                                     << "mnuMicLouder" << 200;
    QTest::newRow("quieter from 50 %") << "50"
                                       << "mnuMicQuieter" << 40;
}

void TestMicrophoneMenu::levelWithinItsBounds() {
    QFETCH(QString, stored);
    QFETCH(QString, item);
    QFETCH(int, percent);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lirovane.ini"));
    prepare(path, {{QStringLiteral("micVolume"), stored}});
    FakeSoundProgram f(twoDevices, path);
    // The stored level reached the module with the main window.
    QCOMPARE(f.sound.microphones.last().gain.percent(), stored.toInt());
    const qsizetype told = f.sound.microphones.size();

    action(f, item)->trigger();
    QCOMPARE(settings(f).microphone.gain.percent(), percent);
    // At a bound the item does nothing, and the module hears nothing.
    QCOMPARE(f.sound.microphones.size(), told + (percent == stored.toInt() ? 0 : 1));
    QCOMPARE(f.sound.microphones.last().gain.percent(), percent);
    QVERIFY(action(f, item)->isEnabled());
}

void TestMicrophoneMenu::greyedWithoutADevice() {
    FakeSoundProgram f({});
    auto greyed = [&](bool expected) {
        for (const char* name : items) {
            QAction* item = action(f, QString::fromLatin1(name));
            if (item->isEnabled() == expected)
                return false;
            if ((item->toolTip() == noDevice) != expected)
                return false;
        }
        // "Устройство" stays open to be looked into.
        return deviceMenu(f)->menuAction()->isEnabled();
    };
    QVERIFY(greyed(true));
    const QList<QAction*> none = deviceMenu(f)->actions();
    QCOMPARE(none.size(), 1);
    QCOMPARE(none.first()->text(), noDevice);
    QVERIFY(!none.first()->isEnabled());
    QVERIFY(!none.first()->isCheckable());

    // A microphone plugged in: the items come to life, and its submenu lists it.
    f.sound.changeDevices(twoDevices);
    QVERIFY(greyed(false));
    QCOMPARE(deviceMenu(f)->actions().size(), 2);
    QVERIFY(deviceMenu(f)->actions().first()->isEnabled());
    action(f, QStringLiteral("mnuHearSelf"))->trigger();
    QVERIFY(settings(f).microphone.hearSelf);

    // And unplugged again.
    f.sound.changeDevices({});
    QVERIFY(greyed(true));
    QCOMPARE(deviceMenu(f)->actions().size(), 1);
    QCOMPARE(deviceMenu(f)->actions().first()->text(), noDevice);
}

void TestMicrophoneMenu::deviceSubmenu_data() {
    QTest::addColumn<QString>("chosen");  // micDevice in the file of the last run
    QTest::addColumn<int>("checked");     // the item checked, -1 for none
    QTest::newRow("none chosen: the default") << QString() << 0;
    QTest::newRow("the default by its name") << builtIn << 0;
    QTest::newRow("the second") << usb << 1;
    QTest::newRow("one not there") << QStringLiteral("bluez_input.headset") << -1;
}

void TestMicrophoneMenu::deviceSubmenu() {
    QFETCH(QString, chosen);
    QFETCH(int, checked);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lirovane.ini"));
    prepare(path, {{QStringLiteral("micDevice"), chosen}});
    FakeSoundProgram f(twoDevices, path);
    QMenu* menu = deviceMenu(f);
    QVERIFY(menu);
    // Asked for when the sound came (with the main window here), and again as the submenu
    // is about to show.
    QCOMPARE(f.sound.deviceQuestions, 1);
    emit menu->aboutToShow();
    QCOMPARE(f.sound.deviceQuestions, 2);

    const QList<QAction*> devices = menu->actions();
    QCOMPARE(devices.size(), 2);
    for (int n = 0; n < 2; ++n) {
        QCOMPARE(devices[n]->objectName(), QStringLiteral("mnuMicDevice%1").arg(n));
        QCOMPARE(devices[n]->text(), twoDevices[size_t(n)].description);
        QVERIFY(devices[n]->isCheckable());
        QCOMPARE(devices[n]->isChecked(), n == checked);
    }
    // A device that is not there is still the one chosen, for when it comes back.
    QCOMPARE(settings(f).microphone.device, chosen);
    QCOMPARE(f.sound.microphones.last().device, chosen);

    // Chosen by its name; one choice at a time.
    devices[1]->trigger();
    QCOMPARE(settings(f).microphone.device, usb);
    QCOMPARE(f.sound.microphones.last().device, usb);
    QVERIFY(devices[1]->isChecked());
    QVERIFY(!devices[0]->isChecked());

    // The list changed meanwhile: the submenu shows the newest as it opens. Its names are the
    // system's, shown as they are.
    f.sound.devices = {{QStringLiteral("jack_in"), QStringLiteral("Микрофон & гитара")}};
    emit menu->aboutToShow();
    const QList<QAction*> newest = menu->actions();
    QCOMPARE(newest.size(), 1);
    QCOMPARE(newest.first()->objectName(), QStringLiteral("mnuMicDevice0"));
    QCOMPARE(newest.first()->iconText(), QStringLiteral("Микрофон & гитара"));
    QVERIFY(!newest.first()->isChecked());
    QCOMPARE(settings(f).microphone.device, usb);
}

void TestMicrophoneMenu::keptAcrossStartsAndTheReset() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lirovane.ini"));
    const MicrophoneSettings chosen{true, Echo::Cathedral, MicGain(126), usb};
    {
        FakeSoundProgram f(twoDevices, path);
        action(f, QStringLiteral("mnuHearSelf"))->trigger();
        action(f, QStringLiteral("mnuEchoCathedral"))->trigger();
        action(f, QStringLiteral("mnuMicLouder"))->trigger();
        emit deviceMenu(f)->aboutToShow();
        deviceMenu(f)->actions().at(1)->trigger();
        action(f, QStringLiteral("mnuRecord"))->trigger();
        QVERIFY(settings(f).microphone == chosen);
        // "Сбить все настройки" leaves them, as it leaves the volume.
        action(f, QStringLiteral("mnuResetOptions"))->trigger();
        QVERIFY(settings(f).microphone == chosen);
        QVERIFY(settings(f).record);
        f.window()->show();
        QVERIFY(f.window()->close());
        QCOMPARE(f.ends.count, 1);
    }
    const SettingsStore store(path);
    const QString section = QString::fromLatin1(KaraokeSettings::section);
    const QStringList keys{"micHearSelf", "micEcho", "micVolume", "micDevice", "micRecord"};
    QStringList stored;
    for (const QString& key : keys) stored << store.read(section, key);
    QCOMPARE(stored, (QStringList{"1", "3", "126", usb, "1"}));

    // The next start shows them and hands them on.
    FakeSoundProgram next(twoDevices, path);
    QVERIFY(next.sound.microphones.last() == chosen);
    QVERIFY(action(next, QStringLiteral("mnuHearSelf"))->isChecked());
    QVERIFY(action(next, QStringLiteral("mnuEchoCathedral"))->isChecked());
    QVERIFY(action(next, QStringLiteral("mnuRecord"))->isChecked());
    QVERIFY(deviceMenu(next)->actions().at(1)->isChecked());
}

void TestMicrophoneMenu::noticesOnTheScreen() {
    FakeSoundProgram f(twoDevices);
    // With the screen closed nobody reads them; they are not kept for later.
    f.sound.notice(QStringLiteral("Микрофон «USB микрофон» отключён"));
    f.program->karaoke().open();
    KaraokeScreen* screen = f.program->karaoke().screen();
    QVERIFY(QTest::qWaitForWindowExposed(screen));
    QCOMPARE(screen->messageText(), QString());

    const QString lowered = QStringLiteral("Громкость микрофона снижена: свист");
    f.sound.notice(lowered);
    QCOMPARE(screen->messageText(), lowered);
    QVERIFY(!screen->messageRect().isEmpty());
    const QString notThere =
        QStringLiteral("Микрофон «USB микрофон» не найден: звучит микрофон по умолчанию");
    f.sound.notice(notThere);
    QCOMPARE(screen->messageText(), notThere);
    // Told on the screen alone: the song goes on, no box stands in the way.
    QVERIFY(f.boxes.shown.isEmpty());

    screen->setMessageHoldMs(20);
    f.sound.notice(lowered);
    QTRY_COMPARE(screen->messageText(), QString());
}

QTEST_MAIN(TestMicrophoneMenu)
#include "test_microphone_menu.moc"
