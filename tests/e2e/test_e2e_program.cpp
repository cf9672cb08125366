// The built program, driven from outside as a person drives it, on a desktop of the test's own
// (TestDesktop::Session): an X server with a window manager, so that title-bar close buttons,
// focus and Alt+F4 are real, and a sound server whose sink is recorded, so that "it plays" means
// samples arrived at the sink. Input goes in through xdotool; windows are found by the
// program's process id, their type and their title. What a scenario checks is what a person
// could see: window titles, message boxes, the sound, the settings file.
//
// Every process the test starts is ended by its process id, also when a scenario fails, and
// dies with the test if the test itself dies (PR_SET_PDEATHSIG).

#include "build_info.h"
#include "entries/entry_storage.h"
#include "entries/entry_table.h"
#include "settings/settings_store.h"
#include "support/sound_fixtures.h"
#include "support/desktop_session.h"
#include "ui/design_units.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <memory>
#include <optional>

#include <sys/stat.h>

using Design::twips;
using TestDesktop::startChild;
using TestDesktop::stopChild;
using TestDesktop::waitFor;
using TestDesktop::XWindow;
using Values = QMap<QString, QString>;  // stored key -> text; a key not named is empty
Q_DECLARE_METATYPE(std::optional<Values>)

namespace {

constexpr int sinkRate = TestDesktop::Session::sinkRate;
constexpr int midiNote = 69;  // A4, 440 Hz, held by an organ
constexpr double midiFrequency = 440.0;
constexpr double wavFrequency = 1250.0;  // no harmonic of the organ's note

const QString section = QString::fromLatin1(EntryStorage::section);

// A MIDI file of one organ note of 20 seconds, which keeps sounding until something stops it
// (a piano note would fade and could pass for stopped).
QString writeOrganMidi(const QString& dir, const QString& name) {
    auto variableLength = [](quint32 value) {
        QByteArray bytes(1, char(value & 0x7F));
        while (value >>= 7) bytes.prepend(char(0x80 | (value & 0x7F)));
        return bytes;
    };
    QByteArray track;
    track += QByteArray("\x00\xC0\x13", 3);      // program 20: church organ
    track += QByteArray("\x00\xB0\x07\x7F", 4);  // full channel volume
    track += QByteArray("\x00\x90", 2) + char(midiNote) + char(0x7F);
    track += variableLength(480 * 40) + QByteArray("\x80", 1) + char(midiNote) + char(0x40);
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);  // format 0, 480 ticks a beat
    data += "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8) data += char(track.size() >> shift);
    data += track;
    const QString path = dir + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

// The amplitude of one frequency in a block, Hann windowed (Goertzel).
double amplitudeAt(const float* samples, int count, double frequency) {
    const double w = 2 * M_PI * frequency / sinkRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (int i = 0; i < count; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1));
        windowSum += window;
        const double s0 = samples[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

}  // namespace

class TestE2eProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scenarios_data();
    void scenarios();

private:
    // The session's environment, with the stand-in mail program first on PATH.
    QProcessEnvironment programEnvironment() const;

    // The sound at the sink: waits for a block after mark in which only the MIDI note (midi)
    // or the WAV tone sounds.
    bool waitHeard(bool midi, qsizetype mark, QString* report);

    // Scenario steps: step() looks the line's verb up in its table and runs the verb's
    // member, handing it the rest of the line.
    void step(const QString& line);
    static int rowOf(const QString& arguments);
    QString textOf(const QString& arguments) const;
    qint64 programPid() const;
    void stepLaunch(const QString& arguments);
    void stepStart(const QString& arguments);
    void stepStartDouble(const QString& arguments);
    void stepPath(const QString& arguments);
    void stepName(const QString& arguments);
    void stepCaption(const QString& arguments);
    void stepTitle(const QString& arguments);
    void stepSave(const QString& arguments);
    void stepReset(const QString& arguments);
    void pressStoreKey(bool save);
    void stepExit(const QString& arguments);
    void stepAltF4(const QString& arguments);
    void stepClose(const QString& arguments);
    void stepStartAltF4(const QString& arguments);
    void stepUnchanged(const QString& arguments);
    void stepPlay(const QString& arguments);
    void stepHear(const QString& arguments);
    void stepSilence(const QString& arguments);
    void stepStop(const QString& arguments);
    void stepRestartSound(const QString& arguments);
    void stepEmptyRow(const QString& arguments);
    void stepSecondCopy(const QString& arguments);
    void stepLink(const QString& arguments);
    void launch();
    void enterMainWindow(bool doubleClick);
    void settleWithHelp(QList<XWindow>* others);
    void settleWindowManager();
    static QString describe(const QList<XWindow>& windows);
    QStringList loggedUrls() const;
    void openEditor(const QString& shortcut, const QString& title);
    void editRow(const QString& shortcut, const QString& title, const QString& arguments);
    void typeInto(int row, const QString& text);
    void expectEnd(QProcess& process, const char* how);
    void pressRow(int row);
    QString expand(QString text) const;

    QByteArray settingsBytes() const;
    QString settingsPath() const { return desktop_.settingsPath(); }
    QString urlLogPath() const { return desktop_.filePath(QStringLiteral("xdg-open.log")); }

    TestDesktop::Session desktop_{QStringLiteral(LIROVANE_BINARY)};
    QString midiPath_;
    QString wavPath_;

    // Per scenario.
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<QProcess> secondCopy_;
    QByteArray settingsAtStart_;
    XWindow mainWindow_;
    XWindow startWindow_;
};

// ---------------------------------------------------------------------------------------------
// The servers

void TestE2eProgram::initTestCase() {
    // The mail program the contact link reaches: a stand-in first on PATH that notes its URL.
    QVERIFY(QDir().mkpath(desktop_.filePath(QStringLiteral("bin"))));
    QFile opener(desktop_.filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(urlLogPath()) + "'\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The music, in a folder whose name has Cyrillic letters and a blank.
    const QString music = desktop_.filePath(QStringLiteral("Мои песни"));
    QVERIFY(QDir().mkpath(music));
    midiPath_ = writeOrganMidi(music, QStringLiteral("орган.mid"));
    QVERIFY(!midiPath_.isEmpty());
    wavPath_ =
        TestAudio::writeWav(music, QStringLiteral("тон 1250.wav"), 44100, 20.0, 2, wavFrequency);
    QVERIFY(QFileInfo(wavPath_).size() > 0);

    // Two keyboard layouts, so that xdotool finds every Cyrillic letter on a key of its own
    // instead of remapping keys while it types, which loses letters.
    desktop_.start(QStringLiteral("us,ru"));
}

void TestE2eProgram::cleanupTestCase() {
    desktop_.stop();
}

bool TestE2eProgram::waitHeard(bool midi, qsizetype mark, QString* report) {
    constexpr int block = 4096;
    qsizetype next = mark;
    double wanted = 0, other = 0;
    const bool found = waitFor(
        [&] {
            for (; next + block <= desktop_.sinkMark(); next += block / 2) {
                const float* samples = desktop_.sink().data() + next;
                const double atMidi = amplitudeAt(samples, block, midiFrequency);
                const double atWav = amplitudeAt(samples, block, wavFrequency);
                wanted = midi ? atMidi : atWav;
                other = midi ? atWav : atMidi;
                // The wanted sound clearly there, the other gone: the press replaced it. (The
                // organ's note is far softer at the sink than the WAV's full sine.)
                if (wanted > (midi ? 0.003 : 0.05) && other < 0.001)
                    return true;
            }
            return false;
        },
        10000);
    *report = QStringLiteral("last block: %1 at %2 Hz, %3 at the other tone")
                  .arg(wanted)
                  .arg(midi ? midiFrequency : wavFrequency)
                  .arg(other);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Scenario steps

QByteArray TestE2eProgram::settingsBytes() const {
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QProcessEnvironment TestE2eProgram::programEnvironment() const {
    QProcessEnvironment environment = desktop_.programEnvironment();
    environment.insert(QStringLiteral("PATH"), desktop_.filePath(QStringLiteral("bin")) + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    return environment;
}

QString TestE2eProgram::expand(QString text) const {
    text.replace(QStringLiteral("%MIDI"), midiPath_);
    text.replace(QStringLiteral("%WAV"), wavPath_);
    return text;
}

void TestE2eProgram::launch() {
    QVERIFY2(!program_ || program_->state() == QProcess::NotRunning, "the program still runs");
    settingsAtStart_ = settingsBytes();
    program_ = desktop_.startProgram(programEnvironment());
    QVERIFY2(program_->waitForStarted(5000), "the program did not start");
    // The start window: no title bar, centred on the screen.
    const auto start = desktop_.waitWindow(program_->processId(), QStringLiteral("UTILITY"));
    QVERIFY2(start, "no start window");
    startWindow_ = *start;
    QCOMPARE(startWindow_.frame, QList<int>({0, 0, 0, 0}));
    const QPoint screenCentre(640, 512);
    QVERIFY2((startWindow_.client.center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("start window at %1,%2")
                            .arg(startWindow_.client.x())
                            .arg(startWindow_.client.y())));
    QVERIFY(!desktop_.windowOf(program_->processId(), QStringLiteral("NORMAL")));
}

void TestE2eProgram::enterMainWindow(bool doubleClick) {
    // The big title "Lirovane" (Label1), inside the frame, inside the window's own border.
    const int border = (startWindow_.client.width() - twips(8295)) / 2;
    desktop_.clickAt(startWindow_, border + twips(120 + 1680) + twips(6255) / 2,
                     border + twips(1680) + twips(975) / 2, doubleClick ? 2 : 1);
    const auto main = desktop_.waitWindow(program_->processId(), QStringLiteral("NORMAL"));
    QVERIFY2(main, "no main window after a click on the start window");
    mainWindow_ = *main;
    QVERIFY2(desktop_.waitGone(program_->processId(), QStringLiteral("UTILITY")),
             "the start window stayed open");
    QCOMPARE(mainWindow_.client.width(), twips(6390));
    // One main window, and nothing else came up (a double click's second click is no press):
    // looked at once the program has taken a later key and its window is up.
    QList<XWindow> shown;
    settleWithHelp(&shown);
    QVERIFY2(shown.size() == 1, qPrintable(describe(shown)));
}

// F1 on the main window, the help window up, and closed again. The program takes its input
// in order and the window manager maps windows in the order they were asked for, so any
// window an earlier click or key brought up is on the screen by then; *others gets the
// program's windows at that moment, the help window left out.
void TestE2eProgram::settleWithHelp(QList<XWindow>* others) {
    const qint64 pid = programPid();
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("F1"));
    const QString title = QStringLiteral("Что делать-то?");
    const auto help = desktop_.waitWindow(pid, QStringLiteral("DIALOG"), title, 10000);
    QVERIFY2(help, qPrintable(QStringLiteral("F1 opened no help window; the program shows: ") +
                              describe(desktop_.windowsOf(pid))));
    for (const XWindow& window : desktop_.windowsOf(pid))
        if (window.id != help->id)
            others->append(window);
    QVERIFY(desktop_.activate(*help));
    desktop_.key(QStringLiteral("alt+F4"));
    QVERIFY2(desktop_.waitGone(pid, QStringLiteral("DIALOG"), title),
             "the help window stayed open");
}

// Returns once the window manager has mapped every window asked for before: it maps them in
// the order the X server passed the requests on, so a window of the test's own asked for now
// comes up after them.
void TestE2eProgram::settleWindowManager() {
    const QString name = QStringLiteral("lirovane-e2e-settle");
    QProcess marker;
    startChild(
        marker, QStringLiteral("xmessage"),
        {QStringLiteral("-name"), name, QStringLiteral("-timeout"), QStringLiteral("60"), name},
        desktop_.baseEnvironment());
    QVERIFY2(marker.waitForStarted(5000), "xmessage did not start");
    const bool mapped = waitFor(
        [&] {
            return !desktop_
                        .tool(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--classname"), name})
                        .trimmed()
                        .isEmpty();
        },
        10000);
    stopChild(marker);
    QVERIFY2(mapped, "the window manager did not map a window of the test's own");
}

QString TestE2eProgram::describe(const QList<XWindow>& windows) {
    QStringList names;
    for (const XWindow& window : windows)
        names << QStringLiteral("%1 «%2»").arg(window.type, window.title);
    return names.join(QStringLiteral(", "));
}

void TestE2eProgram::openEditor(const QString& keys, const QString& title) {
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(keys);
    const auto editor =
        desktop_.waitWindow(program_->processId(), QStringLiteral("DIALOG"), title, 10000);
    QVERIFY2(editor, qPrintable(title + QStringLiteral(" did not open")));
    QVERIFY2(
        waitFor(
            [&] {
                return desktop_.tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                           .trimmed() == editor->id;
            },
            5000),
        qPrintable(title + QStringLiteral(" has no focus")));
}

void TestE2eProgram::typeInto(int row, const QString& text) {
    // The editor opens with the focus on Text1; Tab walks the boxes in row order.
    for (int i = 1; i < row; ++i) desktop_.xdo({QStringLiteral("key"), QStringLiteral("Tab")});
    desktop_.xdo({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    if (!text.isEmpty())
        desktop_.xdo(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

void TestE2eProgram::expectEnd(QProcess& process, const char* how) {
    QVERIFY2(process.waitForFinished(30000),
             qPrintable(QStringLiteral("the program went on after ") + QLatin1String(how)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestE2eProgram::pressRow(int row) {
    const int menuBar = mainWindow_.client.height() - twips(5310);
    desktop_.clickAt(mainWindow_, twips(120) + twips(5520) + twips(495) / 2,
                     menuBar + twips(120) + twips(240 + 480 * (row - 1)) + twips(375) / 2);
}

// One line of a scenario: a verb, then its arguments ("ROW TEXT", or "- TEXT" where a step takes
// no row). Each verb's row in the table says what it does.
void TestE2eProgram::step(const QString& line) {
    struct Verb {
        QStringView verb;
        const char* description;
        void (TestE2eProgram::*run)(const QString& arguments);
    };
    static const Verb verbs[] = {
        {u"launch", "the program starts and shows its start window", &TestE2eProgram::stepLaunch},
        {u"start", "the program starts and its start window is clicked",
         &TestE2eProgram::stepStart},
        {u"start-double", "the program starts and its start window is double-clicked",
         &TestE2eProgram::stepStartDouble},
        {u"path", "path ROW TEXT, through \"Пути к MIDI файлам\"", &TestE2eProgram::stepPath},
        {u"name", "name ROW TEXT, through \"Настройки окна\"", &TestE2eProgram::stepName},
        {u"caption", "caption - TEXT: \"Заголовок окна\" has no shortcut",
         &TestE2eProgram::stepCaption},
        {u"title", "title - TEXT: the main window's title bar shows TEXT",
         &TestE2eProgram::stepTitle},
        {u"save", "F6 on the main window: the settings file is written anew",
         &TestE2eProgram::stepSave},
        {u"reset", "Ctrl+D on the main window: the entries are cleared, the music stops",
         &TestE2eProgram::stepReset},
        {u"exit", "\"Выход\", Ctrl+F4", &TestE2eProgram::stepExit},
        {u"altf4", "the window manager's close key on the main window", &TestE2eProgram::stepAltF4},
        {u"close", "the close button at the right end of the title bar",
         &TestE2eProgram::stepClose},
        {u"start-altf4", "Alt+F4 on the start window", &TestE2eProgram::stepStartAltF4},
        {u"unchanged", "the settings file is what it was when the program started",
         &TestE2eProgram::stepUnchanged},
        {u"play", "play ROW: its \">>\"", &TestE2eProgram::stepPlay},
        {u"hear", "hear - midi|wav: only that file sounds at the sink", &TestE2eProgram::stepHear},
        {u"silence", "the sink goes quiet", &TestE2eProgram::stepSilence},
        {u"stop", "\"Остановить\", Ctrl+.", &TestE2eProgram::stepStop},
        {u"restart-sound", "the sound server is ended and started again, its sink recorded anew",
         &TestE2eProgram::stepRestartSound},
        {u"empty-row", "empty-row ROW: \"Не выбран файл\" in a box titled \"Pelmodor\"",
         &TestE2eProgram::stepEmptyRow},
        {u"second-copy", "a second copy is refused once its start window is clicked",
         &TestE2eProgram::stepSecondCopy},
        {u"link", "the contact link, in the start window's lower right", &TestE2eProgram::stepLink},
    };

    const QString verb = line.section(u' ', 0, 0);
    for (const Verb& entry : verbs) {
        if (entry.verb == verb) {
            (this->*entry.run)(line.section(u' ', 1));
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("unknown step: ") + line));
}

int TestE2eProgram::rowOf(const QString& arguments) {
    return arguments.section(u' ', 0, 0).toInt();
}

QString TestE2eProgram::textOf(const QString& arguments) const {
    return expand(arguments.section(u' ', 1));
}

qint64 TestE2eProgram::programPid() const {
    return program_ ? program_->processId() : 0;
}

void TestE2eProgram::stepLaunch(const QString&) {
    launch();
}

void TestE2eProgram::stepStart(const QString&) {
    launch();
    if (!QTest::currentTestFailed())
        enterMainWindow(false);
}

void TestE2eProgram::stepStartDouble(const QString&) {
    launch();
    if (!QTest::currentTestFailed())
        enterMainWindow(true);
}

void TestE2eProgram::stepPath(const QString& arguments) {
    editRow(QStringLiteral("ctrl+o"), QStringLiteral("Пути к MIDI файлам"), arguments);
}

void TestE2eProgram::stepName(const QString& arguments) {
    editRow(QStringLiteral("ctrl+w"), QStringLiteral("Настройки окна"), arguments);
}

// Opens the editor by its shortcut, types the row's text and saves with Enter.
void TestE2eProgram::editRow(const QString& shortcut, const QString& title,
                             const QString& arguments) {
    openEditor(shortcut, title);
    if (QTest::currentTestFailed())
        return;
    typeInto(rowOf(arguments), textOf(arguments));
    desktop_.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(desktop_.waitGone(programPid(), QStringLiteral("DIALOG"), title),
             qPrintable(QStringLiteral("Enter did not save and close \"%1\"").arg(title)));
}

void TestE2eProgram::stepCaption(const QString& arguments) {
    const qint64 pid = programPid();
    QVERIFY(desktop_.activate(mainWindow_));
    // Open "Караоке" with the mouse, step left past "Справка", the last menu, to "Параметры"
    // before it (a menu of the program's own may stand between "Караоке" and "Параметры"),
    // then down past its first item.
    const int menuBar = mainWindow_.client.height() - twips(5310);
    desktop_.clickAt(mainWindow_, 20, menuBar / 2);
    auto menu = desktop_.waitWindow(pid, QStringLiteral("DROPDOWN_MENU"), {}, 5000);
    QVERIFY(menu);
    for (const char* next : {"Справка", "Параметры"}) {
        // A menu is open once its drop-down has replaced the one before.
        const QString before = menu->id;
        desktop_.xdo({QStringLiteral("key"), QStringLiteral("Left")});
        QVERIFY2(
            waitFor(
                [&] {
                    menu = desktop_.windowOf(pid, QStringLiteral("DROPDOWN_MENU"));
                    return menu && menu->id != before;
                },
                5000),
            qPrintable(
                QStringLiteral("Left did not open the menu \"%1\"").arg(QString::fromUtf8(next))));
    }
    desktop_.xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    const auto editor = desktop_.waitWindow(pid, QStringLiteral("DIALOG"),
                                            QStringLiteral("Изменение заголовка окна"), 10000);
    QVERIFY2(editor, "the caption editor did not open");
    QVERIFY(desktop_.activate(*editor));
    const QString text = textOf(arguments);
    typeInto(1, text);
    desktop_.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(desktop_.waitGone(pid, QStringLiteral("DIALOG"),
                               QStringLiteral("Изменение заголовка окна")),
             "Enter did not close the caption editor");
    step(QStringLiteral("title - ") + text);
}

void TestE2eProgram::stepTitle(const QString& arguments) {
    const QString text = textOf(arguments);
    QString shown;
    // An empty caption shows as an empty title bar (the program puts a blank there).
    QVERIFY2(waitFor(
                 [&] {
                     shown = desktop_
                                 .tool(QStringLiteral("xdotool"),
                                       {QStringLiteral("getwindowname"), mainWindow_.id})
                                 .chopped(1);
                     return text.isEmpty() ? shown.trimmed().isEmpty() : shown == text;
                 },
                 5000),
             qPrintable(QStringLiteral("title «%1», expected «%2»").arg(shown, text)));
}

void TestE2eProgram::stepSave(const QString&) {
    pressStoreKey(true);
}

void TestE2eProgram::stepReset(const QString&) {
    pressStoreKey(false);
}

void TestE2eProgram::pressStoreKey(bool save) {
    QVERIFY(desktop_.activate(mainWindow_));
    const auto inode = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(settingsPath()).constData(), &info) == 0 ? info.st_ino
                                                                                 : ino_t(0);
    };
    const ino_t old = inode();
    desktop_.key(save ? QStringLiteral("F6") : QStringLiteral("ctrl+d"));
    // Every write replaces the file by a new one. (Reset shows nothing to wait for, and needs
    // no wait: the program takes the next step's key, click or close after this key.) The
    // store flushes to disk, which a busy disk may take long over.
    if (save)
        QVERIFY2(waitFor([&] { return inode() != old && inode() != 0; }, 30000),
                 "F6 stored nothing");
}

void TestE2eProgram::stepExit(const QString&) {
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("ctrl+F4"));
    expectEnd(*program_, "Ctrl+F4");
}

void TestE2eProgram::stepAltF4(const QString&) {
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("alt+F4"));
    expectEnd(*program_, "Alt+F4");
}

void TestE2eProgram::stepClose(const QString&) {
    const auto now = desktop_.windowOf(programPid(), QStringLiteral("NORMAL"));
    QVERIFY(now);
    QCOMPARE(now->frame.size(), 4);
    const int titleBar = now->frame.at(2);
    desktop_.xdo({QStringLiteral("mousemove"),
                  QString::number(now->client.right() + 1 + now->frame.at(1) - titleBar / 2),
                  QString::number(now->client.top() - titleBar / 2)});
    desktop_.xdo({QStringLiteral("click"), QStringLiteral("1")});
    expectEnd(*program_, "a click on the close button");
}

void TestE2eProgram::stepStartAltF4(const QString&) {
    QVERIFY(desktop_.activate(startWindow_));
    desktop_.key(QStringLiteral("alt+F4"));
    expectEnd(*program_, "Alt+F4 on the start window");
}

void TestE2eProgram::stepUnchanged(const QString&) {
    QCOMPARE(settingsBytes(), settingsAtStart_);
}

void TestE2eProgram::stepPlay(const QString& arguments) {
    QVERIFY(desktop_.activate(mainWindow_));
    pressRow(rowOf(arguments));
}

void TestE2eProgram::stepHear(const QString& arguments) {
    QString report;
    QVERIFY2(waitHeard(textOf(arguments) == u"midi", desktop_.sinkMark(), &report),
             qPrintable(report));
}

void TestE2eProgram::stepSilence(const QString&) {
    QString report;
    QVERIFY2(desktop_.waitSilence(desktop_.sinkMark(), 5000, &report), qPrintable(report));
}

void TestE2eProgram::stepStop(const QString&) {
    QVERIFY(desktop_.activate(mainWindow_));
    desktop_.key(QStringLiteral("ctrl+period"));
}

void TestE2eProgram::stepRestartSound(const QString&) {
    desktop_.restartSoundServer();
    QCOMPARE(program_->state(), QProcess::Running);
}

void TestE2eProgram::stepEmptyRow(const QString& arguments) {
    const qint64 pid = programPid();
    QVERIFY(desktop_.activate(mainWindow_));
    pressRow(rowOf(arguments));
    const auto box =
        desktop_.waitWindow(pid, QStringLiteral("DIALOG"), QStringLiteral("Pelmodor"), 10000);
    QVERIFY2(box, "no message box titled Pelmodor");
    QVERIFY(box->client.width() < twips(6390) * 2);
    QVERIFY(desktop_.activate(*box));
    desktop_.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(desktop_.waitGone(pid, QStringLiteral("DIALOG"), QStringLiteral("Pelmodor")),
             "the box stayed");
    QCOMPARE(program_->state(), QProcess::Running);
}

void TestE2eProgram::stepSecondCopy(const QString&) {
    const qint64 pid = programPid();
    secondCopy_ = desktop_.startProgram(programEnvironment());
    QVERIFY(secondCopy_->waitForStarted(5000));
    const qint64 second = secondCopy_->processId();
    const auto start = desktop_.waitWindow(second, QStringLiteral("UTILITY"));
    QVERIFY2(start, "the second copy showed no start window");
    // Nothing refused before the click: looked at once the copy has answered a click of its
    // contact link (so it has taken every event before) and the window manager has mapped
    // whatever the copy asked for before that.
    const int border = (start->client.width() - twips(8295)) / 2;
    desktop_.clickAt(*start, border + twips(120 + 6480) + 10,
                     border + twips(5040) + twips(195) / 2);
    QVERIFY2(waitFor([&] { return !loggedUrls().isEmpty(); }, 10000),
             "the second copy did not answer a click of its contact link");
    settleWindowManager();
    QCOMPARE(secondCopy_->state(), QProcess::Running);
    QVERIFY2(desktop_.windowsOf(second).size() == 1,
             qPrintable(describe(desktop_.windowsOf(second))));
    desktop_.clickAt(*start, border + twips(120 + 1680) + twips(6255) / 2,
                     border + twips(1680) + twips(975) / 2);
    const auto box =
        desktop_.waitWindow(second, QStringLiteral("DIALOG"), QStringLiteral("Lirovane"), 10000);
    QVERIFY2(box, "no message box titled Lirovane from the second copy");
    QVERIFY(!desktop_.windowOf(second, QStringLiteral("NORMAL")));
    QVERIFY(!desktop_.windowOf(second, QStringLiteral("UTILITY")));
    QVERIFY(desktop_.activate(*box));
    desktop_.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    expectEnd(*secondCopy_, "its message");
    QCOMPARE(program_->state(), QProcess::Running);
    QVERIFY(desktop_.windowOf(pid, QStringLiteral("NORMAL")));
}

void TestE2eProgram::stepLink(const QString&) {
    const int border = (startWindow_.client.width() - twips(8295)) / 2;
    desktop_.clickAt(startWindow_, border + twips(120 + 6480) + 10,
                     border + twips(5040) + twips(195) / 2);
    QString url;
    QVERIFY2(waitFor(
                 [&] {
                     url = loggedUrls().value(0);
                     return !url.isEmpty();
                 },
                 10000),
             "xdg-open was not called");
    // What the mail program gets: the address, and the subject "Re: Lirovane".
    const QUrl mail = QUrl::fromEncoded(url.toUtf8());
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), QString::fromUtf8(BuildInfo::authorEmail));
    QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("Subject"), QUrl::FullyDecoded),
             QStringLiteral("Re: Lirovane"));
    QVERIFY2(!url.contains(u' '), qPrintable(url));  // one argument, no blank to split on
    // The start window stays, and no main window came up: looked at once the program has
    // answered a second click (far enough from the first to be no double click) and the
    // window manager has mapped whatever the program asked for before it.
    desktop_.clickAt(startWindow_, border + twips(120 + 6480) + 40,
                     border + twips(5040) + twips(195) / 2);
    QVERIFY2(waitFor([&] { return loggedUrls().size() >= 2; }, 10000),
             "a second click of the link did not reach xdg-open");
    settleWindowManager();
    QCOMPARE(loggedUrls(), QStringList({url, url}));
    QVERIFY(desktop_.windowOf(programPid(), QStringLiteral("UTILITY")));
    QVERIFY2(desktop_.windowsOf(programPid()).size() == 1,
             qPrintable(describe(desktop_.windowsOf(programPid()))));
}

QStringList TestE2eProgram::loggedUrls() const {
    QFile log(urlLogPath());
    return log.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
               : QStringList();
}

// ---------------------------------------------------------------------------------------------
// The scenarios

void TestE2eProgram::init() {
    desktop_.beginScenario();
    QFile::remove(urlLogPath());
}

void TestE2eProgram::cleanup() {
    // Whatever happened, no copy of the program outlives its scenario.
    if (secondCopy_)
        stopChild(*secondCopy_);
    if (program_)
        stopChild(*program_);
    if (QTest::currentTestFailed() && !desktop_.display().isEmpty()) {
        const QString shot =
            QDir::temp().filePath(QStringLiteral("lirovane-e2e-%1.png")
                                      .arg(QString::fromLatin1(QTest::currentDataTag())));
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("command -v import >/dev/null && DISPLAY=%1 import -window root '%2'")
                 .arg(desktop_.display(), shot)});
    }
    secondCopy_.reset();
    program_.reset();
    desktop_.endScenario();
}

void TestE2eProgram::scenarios_data() {
    QTest::addColumn<Values>("seed");  // stored before the scenario; empty: no file
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<std::optional<Values>>("stored");  // all 21 values at the end; none: no file

    const Values old = {
        {QStringLiteral("file1"), QStringLiteral("/музыка/старая первая.mid")},
        {QStringLiteral("name1"), QStringLiteral("Старая первая")},
        {QStringLiteral("file2"), QStringLiteral("/музыка/старая вторая.wav")},
        {QStringLiteral("name2"), QStringLiteral("Старая вторая")},
        {QStringLiteral("windowcaption"), QStringLiteral("Старый заголовок")},
    };
    auto with = [](Values values, std::initializer_list<std::pair<const char*, QString>> changes) {
        for (const auto& [key, value] : changes) values[QString::fromLatin1(key)] = value;
        return values;
    };
    const Values noEntries = {
        {QStringLiteral("windowcaption"), old.value(QStringLiteral("windowcaption"))}};

    QTest::newRow("first run, closed at once")
        << Values() << QStringList{"start", "title - ", "close"} << std::optional<Values>(Values());
    QTest::newRow("path and name edited, closed, started again")
        << Values()
        << QStringList{"start",    "path 3 %MIDI", "name 3 Третья песня", "altf4", "start",
                       "title - ", "play 3",       "hear - midi",         "close"}
        << std::optional<Values>(Values{{QStringLiteral("file3"), QStringLiteral("%MIDI")},
                                        {QStringLiteral("name3"), QStringLiteral("Третья песня")}});
    QTest::newRow("edited, then Выход") << old
                                        << QStringList{"start",
                                                       "title - Старый заголовок",
                                                       "path 1 /другой путь.mid",
                                                       "name 1 Другое имя",
                                                       "exit",
                                                       "unchanged",
                                                       "start",
                                                       "title - Старый заголовок",
                                                       "close"}
                                        << std::optional<Values>(old);
    QTest::newRow("saved, caption changed, then Выход")
        << old << QStringList{"start",
                              "path 2 %WAV",
                              "name 2 Новая вторая",
                              "save",
                              "caption - Новый заголовок",
                              "exit",
                              "start",
                              "title - Старый заголовок",
                              "play 2",
                              "hear - wav",
                              "close"}
        << std::optional<Values>(with(old, {{"file2", QStringLiteral("%WAV")},
                                            {"name2", QStringLiteral("Новая вторая")}}));
    QTest::newRow("reset, then Выход")
        << old << QStringList{"start", "reset", "exit", "unchanged", "start", "altf4"}
        << std::optional<Values>(old);
    QTest::newRow("caption changed, reset, then closed")
        << old << QStringList{"start", "caption - Заголовок как есть", "reset", "close"}
        << std::optional<Values>(
               Values{{QStringLiteral("windowcaption"), QStringLiteral("Заголовок как есть")}});
    QTest::newRow("reset, then closed")
        << old << QStringList{"start-double", "reset", "empty-row 1", "altf4"}
        << std::optional<Values>(noEntries);
    QTest::newRow("second copy refused, the first untouched")
        << old << QStringList{"start",     "caption - Первая копия", "second-copy",
                              "unchanged", "title - Первая копия",   "close"}
        << std::optional<Values>(with(old, {{"windowcaption", QStringLiteral("Первая копия")}}));
    const Values music = {{QStringLiteral("file1"), QStringLiteral("%MIDI")},
                          {QStringLiteral("file2"), QStringLiteral("%WAV")}};
    QTest::newRow("MIDI and WAV at the sink, one replacing the other, reset silences")
        << music
        << QStringList{"start",  "silence",     "play 1", "hear - midi", "play 2", "hear - wav",
                       "play 1", "hear - midi", "reset",  "silence",     "exit"}
        << std::optional<Values>(music);
    // The program finds the sound server that runs at the press, whatever ran before.
    QTest::newRow("sound server restarted between two presses")
        << music << QStringList{"start",         "play 1", "hear - midi", "stop", "silence",
                                "restart-sound", "play 2", "hear - wav",  "stop", "silence",
                                "restart-sound", "play 1", "hear - midi", "exit"}
        << std::optional<Values>(music);
    QTest::newRow("sound server restarted while a song plays")
        << music << QStringList{"start",  "play 2",      "hear - wav", "restart-sound",
                                "play 1", "hear - midi", "exit"}
        << std::optional<Values>(music);
    QTest::newRow("empty row: a box titled Pelmodor, the music goes on")
        << music << QStringList{"start",      "play 2",       "hear - wav", "empty-row 5",
                                "hear - wav", "empty-row 10", "exit"}
        << std::optional<Values>(music);
    QTest::newRow("contact link handed to xdg-open")
        << Values() << QStringList{"launch", "link", "start-altf4"} << std::optional<Values>();
}

void TestE2eProgram::scenarios() {
    QFETCH(Values, seed);
    QFETCH(QStringList, steps);
    QFETCH(std::optional<Values>, stored);

    if (!seed.isEmpty()) {
        QList<SettingsStore::Value> values;
        for (const QString& key : EntryStorage::allKeys())
            values.append({key, expand(seed.value(key))});
        QVERIFY(SettingsStore(settingsPath()).write(section, values));
    }
    for (const QString& line : steps) {
        step(line);
        if (QTest::currentTestFailed()) {
            qWarning("failed at step: %s", qPrintable(line));
            return;
        }
    }
    QVERIFY(program_->state() == QProcess::NotRunning);

    if (!stored) {
        QVERIFY2(!QFileInfo::exists(settingsPath()), "settings were written");
        return;
    }
    // All 21 keys are in the file, each with its text exactly.
    const QByteArray bytes = settingsBytes();
    SettingsStore store(settingsPath());
    for (const QString& key : EntryStorage::allKeys()) {
        QVERIFY2(bytes.contains("\n" + key.toUtf8() + "="),
                 qPrintable(key + QStringLiteral(" not stored")));
        QCOMPARE(store.read(section, key), expand(stored->value(key)));
    }
}

QTEST_GUILESS_MAIN(TestE2eProgram)
#include "test_e2e_program.moc"
