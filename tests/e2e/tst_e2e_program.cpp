// The built program, driven from outside as a person drives it. The test starts an X server of
// its own (Xvfb) with a window manager (openbox), so that title-bar close buttons, focus and
// Alt+F4 are real, and a PulseAudio server with a null sink whose monitor it records, so that
// "it plays" means samples arrived at the sink. Input goes in through xdotool; windows are
// found by the program's process id, their type and their title. What a scenario checks is
// what a person could see: window titles, message boxes, the sound, the settings file.
//
// Every process the test starts is ended by its process id, also when a scenario fails, and
// dies with the test if the test itself dies (PR_SET_PDEATHSIG).

#include "build_info.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>

using WindowLayer::twips;
using Values = QMap<QString, QString>;  // stored key -> text; a key not named is empty
// The alias is needed here as well as handy: a macro argument may hold no bare comma, which
// QMap<QString, QString> would bring in. The declaration lets the optional travel through the
// QVariant behind addColumn and QFETCH, so it must stand at global scope before the data function
// uses it.
Q_DECLARE_METATYPE(std::optional<Values>)

namespace {

// The same rate is written out as 48000 in the arguments of the null sink and of parec. All three
// must change together, because amplitudeAt turns frequencies into phase steps with this one and
// waitSilence counts time in samples with it.
constexpr int sinkRate = 48000;
// The note goes into the file twice, as the note to start and the note to stop, and midiFrequency
// is where waitHeard looks for it. A different note needs its own frequency there.
constexpr int midiNote = 69;  // A4, 440 Hz, held by an organ
constexpr double midiFrequency = 440.0;
// The nearest multiples of 440 are 880 and 1320. A block of 4096 samples has bins of 48000 / 4096
// = 11.7 Hz, so 1320 lies about six bins away, outside the main lobe of the Hann window.
constexpr double wavFrequency = 1250.0;  // no harmonic of the organ's note

const QString section = QString::fromLatin1(ProgramSettings::section);

// A child process that dies with the test, whatever ends the test.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    // Environment and modifier must both be set before start(), which makes the child. The
    // modifier runs in the child just before the program is loaded, and the death signal stays in
    // force through that load. It is not passed on to processes the child itself forks.
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

// Ends a child by its process id: politely, then for certain.
void stopChild(QProcess& process) {
    // Makes the call harmless for a process that was never started or has already ended, so the
    // cleanup functions can call it without knowing how far a failed set-up got.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // The second wait collects the killed child, so that the QProcess is in its NotRunning state
    // when this returns. In the worst case the call takes six seconds.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The condition is tried before the clock is looked at, so it runs at least once even with a
// timeout of 0. The timeout is only compared between tries: a condition that itself runs tools can
// overrun it by as long as those tools take.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        // qWait runs the event loop, which is what delivers the recorder's output to readSink.
        // With a plain sleep here sink_ would stop growing, and waitHeard and waitSilence would
        // wait for samples that never come.
        QTest::qWait(50);
    }
}

// A MIDI file of one organ note of 20 seconds, which keeps sounding until something stops it
// (a piano note would fade and could pass for stopped).
QString writeOrganMidi(const QString& dir, const QString& name) {
    // MIDI's variable-length number: seven bits a byte, highest group first, the top bit set on
    // all bytes but the last. The note's length 480 * 40 = 19200 gives a last byte of 00, then 150
    // is left: 150 & 7F = 16, stored as 96, then 1, stored as 81. The result is 81 96 00.
    auto variableLength = [](quint32 value) {
        QByteArray bytes(1, char(value & 0x7F));
        while (value >>= 7) bytes.prepend(char(0x80 | (value & 0x7F)));
        return bytes;
    };
    QByteArray track;
    // The lengths are given explicitly because the events contain zero bytes, at which a plain C
    // string would end. Each event starts with its delay in ticks, and 00 means at once.
    track += QByteArray("\x00\xC0\x13", 3);      // program 20: church organ
    track += QByteArray("\x00\xB0\x07\x7F", 4);  // full channel volume
    track += QByteArray("\x00\x90", 2) + char(midiNote) + char(0x7F);
    // No tempo is set in the track, so MIDI's default of 120 beats a minute holds: 40 beats of
    // half a second are the 20 seconds. The delay counts from the event before, which is the start
    // of the note.
    track += variableLength(480 * 40) + QByteArray("\x80", 1) + char(midiNote) + char(0x40);
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    QByteArray data("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);  // format 0, 480 ticks a beat
    data += "MTrk";
    // The chunk length is 32 bits, highest byte first, and can only be written once the track is
    // complete. The track here has 3 + 4 + 4 + 6 + 4 = 21 bytes, so the four bytes are 00 00 00
    // 15.
    for (int shift = 24; shift >= 0; shift -= 8) data += char(track.size() >> shift);
    data += track;
    const QString path = dir + u'/' + name;
    QFile file(path);
    // An empty path is the sign of failure, for a file that could not be opened as well as for a
    // short write. initTestCase checks for it before the path is used in a scenario.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

// The amplitude of one frequency in a block, Hann windowed (Goertzel).
double amplitudeAt(const float* samples, int count, double frequency) {
    // The phase the searched tone advances in one sample; for 1250 Hz at 48000 samples a second
    // that is about 0.164 radians. The frequency need not fall on a whole bin of the block.
    const double w = 2 * M_PI * frequency / sinkRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (int i = 0; i < count; ++i) {
        // The window falls to zero at both ends of the block, which keeps a loud tone from leaking
        // into the bin of a distant one. It divides by count - 1, so the block must have at least
        // two samples.
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1));
        windowSum += window;
        const double s0 = samples[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The tone's power follows from the last two states of the recursion alone, so no spectrum is
    // kept. For a tone that is absent, rounding can push the value slightly below zero, and the
    // square root of that would be NaN; hence the clamp.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Scaling by half the sum of the window makes the result the amplitude of the sine itself: a
    // tone swinging between -0.5 and 0.5 gives about 0.5, whatever the block length. The
    // thresholds in waitHeard rely on this scale.
    return 2 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

// A snapshot taken by windowsOf, not a live view: the id stays good for as long as the window
// exists, but position, frame and title are those of the moment it was read. A frame is either
// empty, when the property was not there, or has exactly four numbers.
struct XWindow {
    QString id;
    QRect client;      // on the screen
    QList<int> frame;  // left, right, top, bottom, as the window manager put it
    QString type;      // the first _NET_WM_WINDOW_TYPE, e.g. "NORMAL"
    QString title;
};

}  // namespace

// Qt Test runs init, scenarios and cleanup once for every row of scenarios_data, between one
// initTestCase and one cleanupTestCase. scenarios hands each line of a row to step, which drives
// the program and waits for what should appear. A failing QVERIFY or QCOMPARE only returns from
// the function it stands in, so callers must ask QTest::currentTestFailed() after a helper that
// checks, before they go on.
class E2eProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scenarios_data();
    void scenarios();

private:
    // The suite's servers.
    void startDisplay();
    void startWindowManager();
    void startSoundServer();
    QProcessEnvironment baseEnvironment() const;
    QProcessEnvironment programEnvironment() const;

    // Small tools, run to their end.
    QString tool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);
    // Output and exit code are dropped. An input that did not arrive shows only in the wait or
    // check that follows, so each use needs one sooner or later.
    void xdo(const QStringList& arguments) { tool(QStringLiteral("xdotool"), arguments); }

    QList<XWindow> windowsOf(qint64 pid);
    std::optional<XWindow> windowOf(qint64 pid, const QString& type, const QString& title = {});
    std::optional<XWindow> waitWindow(qint64 pid, const QString& type, const QString& title = {},
                                      int timeoutMs = 15000);
    bool waitGone(qint64 pid, const QString& type, const QString& title = {},
                  int timeoutMs = 10000);
    bool activate(const XWindow& window);
    void clickAt(const XWindow& window, int x, int y, int repeat = 1);

    // The sound at the sink.
    void readSink();
    // A position in sink_, which only ever grows, so a mark stays valid for the whole run. It
    // counts the samples read so far: sound still waiting in the recorder's pipe lands after the
    // mark, although it was played before.
    qsizetype sinkMark() const { return sink_.size(); }
    // Waits for a block after mark in which only the MIDI note (midi) or the WAV tone sounds.
    bool waitHeard(bool midi, qsizetype mark, QString* report);
    bool waitSilence(qsizetype mark, QString* report);

    // Scenario steps.
    void step(const QString& line);
    void launch();
    void enterMainWindow(bool doubleClick);
    void openEditor(const QString& shortcut, const QString& title);
    void typeInto(int row, const QString& text);
    void expectEnd(QProcess& process, const char* how);
    void pressRow(int row);
    QString expand(QString text) const;

    // Null when there is no file, which compares equal to an empty file.
    QByteArray settingsBytes() const;
    // The folder must be the one programEnvironment names as XDG_CONFIG_HOME, and init creates it.
    // Usable only within a scenario, because home_ is null outside one.
    QString settingsPath() const {
        return home_->filePath(QStringLiteral("config/Lirovane/Lirovane.ini"));
    }
    // Lies in the suite's folder, not the scenario's, because the opener script is written once
    // with this path in it. init therefore deletes the log before each scenario.
    QString urlLogPath() const { return suite_.filePath(QStringLiteral("xdg-open.log")); }

    // Declared before the processes and home_, so it is destroyed after them: the folders go only
    // when nothing that was started from here still uses them.
    QTemporaryDir suite_;
    QString display_;
    QString pulseSocket_;
    QString midiPath_;
    QString wavPath_;
    QProcess xserver_;
    QProcess windowManager_;
    QProcess soundServer_;
    QProcess recorder_;
    // One value between -1 and 1 per frame, 48000 a second. Nothing is removed from the front,
    // since marks are indexes into it. Growth can move the storage, so no pointer into it may be
    // kept across a wait.
    std::vector<float> sink_;  // the left channel of the sink's monitor, as it arrived
    // The bytes of a frame that has not arrived completely, between 0 and 3 after each readSink.
    QByteArray sinkPartial_;

    // Per scenario.
    std::unique_ptr<QTemporaryDir> home_;
    // Stays set after the program has ended, so that its state can still be asked; the next launch
    // replaces it.
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<QProcess> secondCopy_;
    // Taken anew at every launch, so "unchanged" in a row with two starts refers to the later one.
    // A second copy does not touch it.
    QByteArray settingsAtStart_;
    XWindow mainWindow_;
    XWindow startWindow_;
};

// ---------------------------------------------------------------------------------------------
// The servers

void E2eProgram::initTestCase() {
    QVERIFY(suite_.isValid());
    // Looking for all tools first names the missing one at once; otherwise it would show much
    // later as a wait that ran out.
    for (const char* needed : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "setxkbmap",
                               "pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is not installed; run scripts/install-deps.sh")
                                 .arg(QString::fromLatin1(needed))));
    }
    QVERIFY2(QFileInfo::exists(QStringLiteral(LIROVANE_BINARY)), LIROVANE_BINARY);
    QVERIFY(QDir(suite_.path()).mkpath(QStringLiteral("home")));

    // The mail program the contact link reaches: a stand-in first on PATH that notes its URL.
    QVERIFY(QDir(suite_.path()).mkpath(QStringLiteral("bin")));
    QFile opener(suite_.filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // "$*" joins all arguments with blanks into one line. A link that was split into several
    // arguments on its way therefore shows up as a URL with a blank in it, which the link step
    // looks for.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(urlLogPath()) + "'\n");
    opener.close();
    // The search along PATH passes over files that are not executable, and would go on to the
    // desktop's own xdg-open. The file is closed before this, so its text is on disk when it is
    // first run.
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The music, in a folder whose name has Cyrillic letters and a blank.
    const QString music = suite_.filePath(QStringLiteral("Мои песни"));
    QVERIFY(QDir().mkpath(music));
    midiPath_ = writeOrganMidi(music, QStringLiteral("орган.mid"));
    QVERIFY(!midiPath_.isEmpty());
    wavPath_ =
        TestAudio::writeWav(music, QStringLiteral("тон 1250.wav"), 44100, 20.0, 2, wavFrequency);
    // The size is 0 for a missing file too, so this one check covers a failed write as well as an
    // empty result.
    QVERIFY(QFileInfo(wavPath_).size() > 0);

    // The order matters. The window manager and all the X tools get the display from display_,
    // which is set only once the server has named it. The checks in between are needed because a
    // failed QVERIFY inside these functions does not end this one.
    startDisplay();
    QVERIFY(!QTest::currentTestFailed());
    startWindowManager();
    QVERIFY(!QTest::currentTestFailed());
    startSoundServer();
}

void E2eProgram::cleanupTestCase() {
    // The reverse of the starting order, so that no server disappears while its client is still
    // running. After a set-up that failed halfway, the calls for processes never started do
    // nothing.
    stopChild(recorder_);
    stopChild(soundServer_);
    stopChild(windowManager_);
    stopChild(xserver_);
}

QProcessEnvironment E2eProgram::baseEnvironment() const {
    // Starts from the environment of the test run, so PATH and the language settings are kept, and
    // takes out what would lead to another display, sound server or desktop theme. Every process
    // of the suite gets this as its base.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the desktop the test may run in reaches the suite's programs.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
          "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER",
          "PULSE_SERVER", "PULSE_COOKIE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
          "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_QPA_PLATFORMTHEME",
          "SESSION_MANAGER"})
        environment.remove(QString::fromLatin1(name));
    const QString home = suite_.filePath(QStringLiteral("home"));
    environment.insert(QStringLiteral("HOME"), home);
    // A bus address that leads nowhere: no session bus is reached and none is launched.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + suite_.filePath(QStringLiteral("no-bus")));
    // Empty until startDisplay has read the number, so Xvfb itself is started without a DISPLAY.
    if (!display_.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display_);
    return environment;
}

void E2eProgram::startDisplay() {
    // -displayfd 1: the server picks a free display and writes its number to its output.
    startChild(xserver_, QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset")},
               baseEnvironment());
    // waitForStarted only means that the process exists. Whether the server accepts clients is
    // known when it writes its number, which is why a second wait follows.
    QVERIFY2(xserver_.waitForStarted(5000), "Xvfb did not start");
    QByteArray number;
    QVERIFY2(waitFor(
                 [&] {
                     // The number can arrive in pieces, so the output is collected until the line
                     // end is there. After "1" and then "2\n" the display is ":12"; taking the
                     // first piece would have led to ":1". The wait also ends when the server
                     // dies, and the state check after it tells the two cases apart.
                     number += xserver_.readAllStandardOutput();
                     return number.contains('\n') || xserver_.state() == QProcess::NotRunning;
                 },
                 15000),
             "Xvfb named no display");
    QVERIFY2(xserver_.state() == QProcess::Running, xserver_.readAllStandardError().constData());
    display_ = u':' + QString::fromLatin1(number.trimmed());
    // Two keyboard layouts, so that xdotool finds every Cyrillic letter on a key of its own
    // instead of remapping keys while it types, which loses letters.
    int code = -1;
    tool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")}, &code);
    QCOMPARE(code, 0);
}

void E2eProgram::startWindowManager() {
    QProcessEnvironment environment = baseEnvironment();
    // Openbox looks for its settings in this folder. A folder of the suite keeps out the key
    // bindings and theme of whoever runs the test, which would change what Alt+F4 does and where
    // the close button sits.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       suite_.filePath(QStringLiteral("home/.config")));
    startChild(windowManager_, QStringLiteral("openbox"), {}, environment);
    QVERIFY2(windowManager_.waitForStarted(5000), "openbox did not start");
    // Running once it names itself on the root window.
    QVERIFY2(
        waitFor(
            [&] {
                // Until a window manager has taken over, the root window lacks this property and
                // xprop answers without a window id. Windows opened earlier would have neither
                // frame nor a reliable active window.
                return tool(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"));
            },
            15000),
        "openbox did not come up");
}

void E2eProgram::startSoundServer() {
    const QString runtime = suite_.filePath(QStringLiteral("pulse"));
    QVERIFY(QDir().mkpath(runtime));
    // PulseAudio expects its runtime folder to belong to its user alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    pulseSocket_ = runtime + QStringLiteral("/native");
    QProcessEnvironment environment = baseEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    environment.remove(QStringLiteral("DISPLAY"));
    // -n leaves out the default start script, so just the modules named here are loaded and no
    // sound card is touched. The null sink is then where the program's sound ends up. Without an
    // idle limit the server stays up however long no client is connected.
    startChild(soundServer_, QStringLiteral("pulseaudio"),
               {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                    pulseSocket_,
                QStringLiteral("--load=module-null-sink sink_name=lirovane_e2e rate=48000"),
                QStringLiteral("--load=module-always-sink")},
               environment);
    QVERIFY2(soundServer_.waitForStarted(5000), "pulseaudio did not start");
    QProcessEnvironment client = baseEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket_);
    QVERIFY2(waitFor(
                 [&] {
                     // A new process for each try, because pactl ends with an error as long as the
                     // socket does not answer. The server counts as up with the first exit code of
                     // 0.
                     QProcess info;
                     info.setProcessEnvironment(client);
                     info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                     return info.waitForFinished(3000) && info.exitCode() == 0;
                 },
                 15000),
             soundServer_.readAllStandardError().constData());

    // Connected before the recorder starts, so no arrival of data is missed. The recorder then
    // runs through all scenarios, and its format of two channels of 16 bits is what readSink takes
    // apart.
    connect(&recorder_, &QProcess::readyReadStandardOutput, this, &E2eProgram::readSink);
    startChild(
        recorder_, QStringLiteral("parec"),
        {QStringLiteral("-d"), QStringLiteral("lirovane_e2e.monitor"), QStringLiteral("--raw"),
         QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
         QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")},
        client);
    QVERIFY2(recorder_.waitForStarted(5000), "parec did not start");
    // A tenth of a second of samples, 4800 values. Nothing plays yet: the monitor delivers silence
    // as samples too, and waitSilence depends on that, since it counts quiet samples and not
    // passing time.
    QVERIFY2(waitFor([&] { return sink_.size() > sinkRate / 10; }, 10000),
             "no samples from the sink's monitor");
}

void E2eProgram::readSink() {
    sinkPartial_ += recorder_.readAllStandardOutput();
    // A frame is two channels of two bytes. The pipe can break the stream at any byte: of 10
    // bytes, 2 frames are used and 2 bytes stay for the next call. Dropping them would shift every
    // later sample.
    const qsizetype frames = sinkPartial_.size() / 4;
    const auto* data = reinterpret_cast<const qint16*>(sinkPartial_.constData());
    // Only the left channel is kept. Dividing by 32768 maps the lowest 16-bit value to exactly -1.
    // The bytes arrive lowest first and are read in place, which takes a machine of the same byte
    // order.
    for (qsizetype i = 0; i < frames; ++i) sink_.push_back(data[2 * i] / 32768.0f);
    sinkPartial_.remove(0, frames * 4);
}

bool E2eProgram::waitHeard(bool midi, qsizetype mark, QString* report) {
    // 4096 samples are about 85 ms at the sink's rate: long enough to separate the two tones,
    // short enough that a block soon lies wholly after the change from one to the other.
    constexpr int block = 4096;
    qsizetype next = mark;
    double wanted = 0, other = 0;
    const bool found = waitFor(
        [&] {
            // next lives outside the condition, so every try goes on where the last one stopped
            // and no block is measured twice. Blocks overlap by half, because the window nearly
            // blanks out the samples at a block's ends. Fewer than 4096 new samples wait for the
            // next try.
            for (; next + block <= qsizetype(sink_.size()); next += block / 2) {
                const double atMidi = amplitudeAt(sink_.data() + next, block, midiFrequency);
                const double atWav = amplitudeAt(sink_.data() + next, block, wavFrequency);
                // With midi set, a block with 0.01 at 440 Hz and 0.0002 at 1250 Hz is accepted. A
                // block from the moment of the change, in which the WAV tone is still at 0.02, is
                // passed over and the search goes on.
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

bool E2eProgram::waitSilence(qsizetype mark, QString* report) {
    // 48000 / 3 = 16000 samples in a row. That is long enough for the short gaps between buffers
    // or within a waveform not to pass for silence.
    constexpr int needed = sinkRate / 3;  // a third of a second without a sound
    // quietSince is the index just after the last loud sample, next the first one not yet looked
    // at. With a mark of 0 and a last loud sample at 5000, quietSince is 5001 and the wait is over
    // once next reaches 21001. Starting both at the mark means quiet before it does not count.
    qsizetype quietSince = mark, next = mark;
    float loudest = 0;
    const bool found = waitFor(
        [&] {
            for (; next < qsizetype(sink_.size()); ++next) {
                const float level = std::fabs(sink_[size_t(next)]);
                // In 16-bit terms the limit lies between 32 and 33: 32 / 32768 = 0.00098 still
                // counts as quiet, 33 / 32768 = 0.00101 as sound.
                if (level > 0.001f) {
                    loudest = level;
                    quietSince = next + 1;
                }
            }
            return next - quietSince >= needed;
        },
        5000);
    *report = QStringLiteral("still sounding at %1").arg(loudest);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Windows and input

QString E2eProgram::tool(const QString& program, const QStringList& arguments, int* exitCode) {
    QProcess process;
    QProcessEnvironment environment = baseEnvironment();
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
    // This wait blocks without running the event loop, so readSink does not run while a tool is at
    // work. The recorder's samples pile up in the meantime and arrive with the next qWait.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
    }
    // A tool that crashed or had to be killed after ten seconds gives -1, which no regular exit
    // code can be confused with.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Asks xdotool for the ids and then three times per window for the details, so a call is slow and
// its result not of one instant. A window that closes in between yields empty answers: its type is
// then empty, and windowOf does not match it.
QList<XWindow> E2eProgram::windowsOf(qint64 pid) {
    QList<XWindow> windows;
    const QStringList ids =
        tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(pid)})
            .split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression number(QStringLiteral("(-?\\d+)"));
    for (const QString& id : ids) {
        XWindow window;
        window.id = id.trimmed();
        const QString info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.id});
        // Takes the first whole number after a label of xwininfo's output, sign included, as a
        // window can lie partly off the screen to the left or top. A label that is not there gives
        // -1.
        auto field = [&](const QString& name) {
            const int at = info.indexOf(name);
            return at < 0 ? -1 : number.match(info, at + name.size()).captured(1).toInt();
        };
        window.client = QRect(field(QStringLiteral("Absolute upper-left X:")),
                              field(QStringLiteral("Absolute upper-left Y:")),
                              field(QStringLiteral("Width:")), field(QStringLiteral("Height:")));
        const QString properties =
            tool(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window.id, QStringLiteral("_NET_WM_WINDOW_TYPE"),
                  QStringLiteral("_NET_FRAME_EXTENTS")});
        static const QRegularExpression type(QStringLiteral("_NET_WM_WINDOW_TYPE_(\\w+)"));
        window.type = type.match(properties).captured(1);
        static const QRegularExpression extents(
            QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
        // Without the property the list stays empty instead of being filled with zeros. That keeps
        // "no frame known" apart from the start window's frame of four zeros, which launch checks.
        const auto frame = extents.match(properties);
        for (int i = 1; frame.hasMatch() && i <= 4; ++i)
            window.frame.append(frame.captured(i).toInt());
        window.title =
            tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window.id});
        window.title.chop(1);  // its line end
        windows.append(window);
    }
    return windows;
}

// A null title, the default, matches any window of the type. An empty but non-null title matches
// only a window without one. If several match, the first that xdotool lists is taken.
std::optional<XWindow> E2eProgram::windowOf(qint64 pid, const QString& type, const QString& title) {
    for (const XWindow& window : windowsOf(pid))
        if (window.type == type && (title.isNull() || window.title == title))
            return window;
    return std::nullopt;
}

std::optional<XWindow> E2eProgram::waitWindow(qint64 pid, const QString& type, const QString& title,
                                              int timeoutMs) {
    std::optional<XWindow> found;
    // The assignment inside the condition keeps the result of the last look. On a timeout that
    // look found nothing, so the caller receives an empty optional and never an outdated window.
    waitFor([&] { return (found = windowOf(pid, type, title)).has_value(); }, timeoutMs);
    return found;
}

// Also true when the program has ended or the window has taken another title. Where that
// difference matters, the caller must check the process or the windows that are left.
bool E2eProgram::waitGone(qint64 pid, const QString& type, const QString& title, int timeoutMs) {
    return waitFor([&] { return !windowOf(pid, type, title); }, timeoutMs);
}

bool E2eProgram::activate(const XWindow& window) {
    // This only asks the window manager, which acts in its own time. Keys sent before the window
    // is the active one would go to another window, hence the wait. Both ids come from xdotool and
    // are written the same way, so they can be compared as text.
    xdo({QStringLiteral("windowactivate"), window.id});
    return waitFor(
        [&] {
            return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() ==
                   window.id;
        },
        5000);
}

// x and y count from the upper left corner of the window's content, without title bar. With repeat
// 2, the 80 ms between the clicks are short enough for a double click.
void E2eProgram::clickAt(const XWindow& window, int x, int y, int repeat) {
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window.id, QString::number(x),
         QString::number(y)});
    // Lets the program notice the pointer over the control before the button goes down.
    QTest::qWait(50);
    xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

// ---------------------------------------------------------------------------------------------
// Scenario steps

QByteArray E2eProgram::settingsBytes() const {
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QProcessEnvironment E2eProgram::programEnvironment() const {
    QProcessEnvironment environment = baseEnvironment();
    // Forces the X11 platform, as the tools can only see and drive X windows.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Settings and runtime folder belong to the scenario, so no row sees what another stored. A
    // program started twice within a row, or a second copy beside the first, gets the same
    // folders.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       home_->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       home_->filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket_);
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    environment.insert(QStringLiteral("LIROVANE_SOUNDFONT"),
                       QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"));
    // The suite's folder goes in front, so its xdg-open is found before any that is installed.
    environment.insert(QStringLiteral("PATH"), suite_.filePath(QStringLiteral("bin")) + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    return environment;
}

// Rows name the music by these marks because its folder gets its name only at run time. Steps,
// seeds and expected values all go through here, so %MIDI means the same path in each.
QString E2eProgram::expand(QString text) const {
    text.replace(QStringLiteral("%MIDI"), midiPath_);
    text.replace(QStringLiteral("%WAV"), wavPath_);
    return text;
}

void E2eProgram::launch() {
    // Replacing a QProcess whose program still runs would kill that program, and the row would go
    // on as if it had closed by itself.
    QVERIFY2(!program_ || program_->state() == QProcess::NotRunning, "the program still runs");
    // Read before the start, so that whatever the program writes from its first moment on counts
    // as a change.
    settingsAtStart_ = settingsBytes();
    program_ = std::make_unique<QProcess>();
    program_->setProcessChannelMode(QProcess::ForwardedChannels);
    startChild(*program_, QStringLiteral(LIROVANE_BINARY), {}, programEnvironment());
    QVERIFY2(program_->waitForStarted(5000), "the program did not start");
    // The start window: no title bar, centred on the screen.
    const auto start = waitWindow(program_->processId(), QStringLiteral("UTILITY"));
    QVERIFY2(start, "no start window");
    startWindow_ = *start;
    QCOMPARE(startWindow_.frame, QList<int>({0, 0, 0, 0}));
    // Half of the 1280x1024 given to Xvfb; a different screen size there needs a different point
    // here. Two pixels of play allow for the rounding of odd and even sizes.
    const QPoint screenCentre(640, 512);
    QVERIFY2((startWindow_.client.center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("start window at %1,%2")
                            .arg(startWindow_.client.x())
                            .arg(startWindow_.client.y())));
    // The main window may only come with the click, which enterMainWindow makes.
    QVERIFY(!windowOf(program_->processId(), QStringLiteral("NORMAL")));
}

void E2eProgram::enterMainWindow(bool doubleClick) {
    // The big title "Lirovane" (Label1), inside the frame, inside the window's own border.
    const int border = (startWindow_.client.width() - twips(8295)) / 2;
    // Offsets and sizes are the form's own in twips, added up from the outer frame to the label;
    // half the label's size leads to its middle. The border is half of what the real window is
    // wider than the form, so it need not be known, but must be equally wide left and right.
    clickAt(startWindow_, border + twips(120 + 1680) + twips(6255) / 2,
            border + twips(1680) + twips(975) / 2, doubleClick ? 2 : 1);
    const auto main = waitWindow(program_->processId(), QStringLiteral("NORMAL"));
    QVERIFY2(main, "no main window after a click on the start window");
    mainWindow_ = *main;
    QVERIFY2(waitGone(program_->processId(), QStringLiteral("UTILITY")),
             "the start window stayed open");
    QCOMPARE(mainWindow_.client.width(), twips(6390));
    // One main window, and nothing else came up (a double click's second click is no press).
    QTest::qWait(300);
    // The pause gives a second window, such as a message box caused by the second click, time to
    // appear before the windows are counted.
    const QList<XWindow> shown = windowsOf(program_->processId());
    QCOMPARE(shown.size(), 1);
}

// Returns only when the editor has the keyboard focus. typeInto sends keys to whatever window is
// active, so typing earlier would reach the main window and its shortcuts.
void E2eProgram::openEditor(const QString& keys, const QString& title) {
    QVERIFY(activate(mainWindow_));
    xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    const auto editor = waitWindow(program_->processId(), QStringLiteral("DIALOG"), title, 10000);
    QVERIFY2(editor, qPrintable(title + QStringLiteral(" did not open")));
    QVERIFY2(waitFor(
                 [&] {
                     return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                                .trimmed() == editor->id;
                 },
                 5000),
             qPrintable(title + QStringLiteral(" has no focus")));
}

void E2eProgram::typeInto(int row, const QString& text) {
    // The editor opens with the focus on Text1; Tab walks the boxes in row order.
    for (int i = 1; i < row; ++i) xdo({QStringLiteral("key"), QStringLiteral("Tab")});
    // Clears what the box was filled with, so the new text replaces the old instead of being added
    // to it. With an empty text the box is left empty. Row 3 is reached by two Tabs, row 1 by
    // none.
    xdo({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    if (!text.isEmpty())
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

void E2eProgram::expectEnd(QProcess& process, const char* how) {
    // The end of the process is awaited, not just the closing of the window, because the settings
    // file is compared or read right after. The exit status then tells a regular end from a crash.
    QVERIFY2(process.waitForFinished(10000),
             qPrintable(QStringLiteral("the program went on after ") + QLatin1String(how)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void E2eProgram::pressRow(int row) {
    // What the content is higher than the form is taken to be the menu bar, so its height need not
    // be known. Rows are 480 twips apart: the button of row 3 starts 120 + 240 + 2 * 480 = 1320
    // twips below the bar, and half its height of 375 leads to its middle.
    const int menuBar = mainWindow_.client.height() - twips(5310);
    clickAt(mainWindow_, twips(120) + twips(5520) + twips(495) / 2,
            menuBar + twips(120) + twips(240 + 480 * (row - 1)) + twips(375) / 2);
}

// One line of a scenario: a verb and its arguments.
void E2eProgram::step(const QString& line) {
    // "path 3 %MIDI" gives the verb path, row 3 and the file's path as rest. Verbs without a row
    // write "-" in its place, which toInt turns into 0. The rest runs to the end of the line with
    // its blanks, and is empty in "title - ".
    const QString verb = line.section(u' ', 0, 0);
    const int row = line.section(u' ', 1, 1).toInt();
    const QString rest = expand(line.section(u' ', 2));
    // Read before the verb is carried out. The verbs that start the program replace program_, so
    // they take the new id from there and not from this one.
    const qint64 pid = program_ ? program_->processId() : 0;
    QString report;

    if (verb == u"launch") {  // the program starts and shows its start window
        launch();
    } else if (verb == u"start") {  // ... and the start window is clicked
        launch();
        if (!QTest::currentTestFailed())
            enterMainWindow(false);
    } else if (verb == u"start-double") {
        launch();
        if (!QTest::currentTestFailed())
            enterMainWindow(true);
    } else if (verb == u"path") {  // path ROW TEXT, through "Пути к MIDI файлам"
        openEditor(QStringLiteral("ctrl+o"), QStringLiteral("Пути к MIDI файлам"));
        if (QTest::currentTestFailed())
            return;
        typeInto(row, rest);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(waitGone(pid, QStringLiteral("DIALOG"), QStringLiteral("Пути к MIDI файлам")),
                 "Enter did not save and close the path editor");
    } else if (verb == u"name") {  // name ROW TEXT, through "Настройки окна"
        openEditor(QStringLiteral("ctrl+w"), QStringLiteral("Настройки окна"));
        if (QTest::currentTestFailed())
            return;
        typeInto(row, rest);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(waitGone(pid, QStringLiteral("DIALOG"), QStringLiteral("Настройки окна")),
                 "Enter did not save and close the name editor");
    } else if (verb == u"caption") {  // caption - TEXT: "Заголовок окна" has no shortcut
        QVERIFY(activate(mainWindow_));
        // Open "Караоке" with the mouse, step right to "Параметры", down past its first item.
        const int menuBar = mainWindow_.client.height() - twips(5310);
        clickAt(mainWindow_, 20, menuBar / 2);
        // The arrow keys act on an open menu only; sent too early they would go to the main window
        // and the wrong item, or none, would be chosen.
        QVERIFY(waitWindow(pid, QStringLiteral("DROPDOWN_MENU"), {}, 5000));
        xdo({QStringLiteral("key"), QStringLiteral("Right")});
        QTest::qWait(200);
        xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        const auto editor = waitWindow(pid, QStringLiteral("DIALOG"),
                                       QStringLiteral("Изменение заголовка окна"), 10000);
        QVERIFY2(editor, "the caption editor did not open");
        QVERIFY(activate(*editor));
        typeInto(1, rest);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(
            waitGone(pid, QStringLiteral("DIALOG"), QStringLiteral("Изменение заголовка окна")),
            "Enter did not close the caption editor");
        // Checks the new caption at once through the title verb, which waits for the title bar to
        // follow.
        step(QStringLiteral("title - ") + rest);
    } else if (verb == u"title") {  // title - TEXT: the main window's title bar shows TEXT
        // An empty caption shows as an empty title bar (the program puts a blank there).
        QVERIFY2(waitFor(
                     [&] {
                         const QString shown =
                             tool(QStringLiteral("xdotool"),
                                  {QStringLiteral("getwindowname"), mainWindow_.id})
                                 .chopped(1);
                         report = shown;
                         return rest.isEmpty() ? shown.trimmed().isEmpty() : shown == rest;
                     },
                     5000),
                 qPrintable(QStringLiteral("title «%1», expected «%2»").arg(report, rest)));
    } else if (verb == u"save" || verb == u"reset") {
        QVERIFY(activate(mainWindow_));
        // The file's inode number, or 0 when there is no file. A new number shows that the file
        // was written even if its content is the same as before, which a comparison of bytes would
        // miss.
        const auto inode = [&] {
            struct stat info {};
            return ::stat(QFile::encodeName(settingsPath()).constData(), &info) == 0 ? info.st_ino
                                                                                     : ino_t(0);
        };
        // Must be read before the key is sent, since the program may store faster than the next
        // line runs. Reset has no such sign to wait for; it gets a fixed pause, and the steps
        // after it show its effect.
        const ino_t old = inode();
        xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
             verb == u"save" ? QStringLiteral("F6") : QStringLiteral("ctrl+d")});
        // Every write replaces the file by a new one.
        if (verb == u"save")
            QVERIFY2(waitFor([&] { return inode() != old && inode() != 0; }, 5000),
                     "F6 stored nothing");
        else
            QTest::qWait(300);
    } else if (verb == u"exit") {  // "Выход", Ctrl+F4
        QVERIFY(activate(mainWindow_));
        xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+F4")});
        expectEnd(*program_, "Ctrl+F4");
    } else if (verb == u"altf4") {  // the window manager's close key on the main window
        QVERIFY(activate(mainWindow_));
        xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
        expectEnd(*program_, "Alt+F4");
    } else if (verb == u"close") {  // the close button at the right end of the title bar
        // Asked anew, because the position and the frame are needed as they are now, not as they
        // were when the main window opened.
        const auto now = windowOf(pid, QStringLiteral("NORMAL"));
        QVERIFY(now);
        QCOMPARE(now->frame.size(), 4);
        const int titleBar = now->frame.at(2);
        // Without --window these are screen coordinates. The button is taken as a square as high
        // as the title bar, at its right end. With the content's right edge at 925, a right border
        // of 1 and a bar of 20, x is 925 + 1 + 1 - 10 = 917, and y is 10 above the content.
        xdo({QStringLiteral("mousemove"),
             QString::number(now->client.right() + 1 + now->frame.at(1) - titleBar / 2),
             QString::number(now->client.top() - titleBar / 2)});
        QTest::qWait(50);
        xdo({QStringLiteral("click"), QStringLiteral("1")});
        expectEnd(*program_, "a click on the close button");
    } else if (verb == u"start-altf4") {  // Alt+F4 on the start window
        QVERIFY(activate(startWindow_));
        xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
        expectEnd(*program_, "Alt+F4 on the start window");
    } else if (verb == u"unchanged") {  // the settings file is what it was when the program started
        QCOMPARE(settingsBytes(), settingsAtStart_);
    } else if (verb == u"play") {  // play ROW: its ">>"
        QVERIFY(activate(mainWindow_));
        pressRow(row);
    } else if (verb == u"hear") {  // hear - midi|wav: only that file sounds at the sink
        // The mark is taken as this step begins, so blocks that satisfied an earlier step do not
        // count again. That is what lets a second "hear" after a message box show that the music
        // went on.
        QVERIFY2(waitHeard(rest == u"midi", sinkMark(), &report), qPrintable(report));
    } else if (verb == u"silence") {
        QVERIFY2(waitSilence(sinkMark(), &report), qPrintable(report));
    } else if (verb ==
               u"empty-row") {  // empty-row ROW: "Не выбран файл" in a box titled "Pelmodor"
        QVERIFY(activate(mainWindow_));
        pressRow(row);
        const auto box =
            waitWindow(pid, QStringLiteral("DIALOG"), QStringLiteral("Pelmodor"), 10000);
        QVERIFY2(box, "no message box titled Pelmodor");
        QVERIFY(box->client.width() < twips(6390) * 2);
        // Return goes to the active window; on the main window it would leave the box standing.
        QVERIFY(activate(*box));
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(waitGone(pid, QStringLiteral("DIALOG"), QStringLiteral("Pelmodor")),
                 "the box stayed");
        // The box would also be gone if the program had ended, so its being alive is checked
        // separately.
        QCOMPARE(program_->state(), QProcess::Running);
    } else if (verb ==
               u"second-copy") {  // a second copy is refused once its start window is clicked
        // Gets the same environment as the first copy, and with it the same settings and runtime
        // folders, as when one person starts the program twice.
        secondCopy_ = std::make_unique<QProcess>();
        secondCopy_->setProcessChannelMode(QProcess::ForwardedChannels);
        startChild(*secondCopy_, QStringLiteral(LIROVANE_BINARY), {}, programEnvironment());
        QVERIFY(secondCopy_->waitForStarted(5000));
        const qint64 second = secondCopy_->processId();
        const auto start = waitWindow(second, QStringLiteral("UTILITY"));
        QVERIFY2(start, "the second copy showed no start window");
        // Time for a refusal that came too early to show itself, so that the state check after it
        // means something.
        QTest::qWait(500);
        QCOMPARE(secondCopy_->state(), QProcess::Running);  // nothing refused before the click
        const int border = (start->client.width() - twips(8295)) / 2;
        clickAt(*start, border + twips(120 + 1680) + twips(6255) / 2,
                border + twips(1680) + twips(975) / 2);
        const auto box =
            waitWindow(second, QStringLiteral("DIALOG"), QStringLiteral("Lirovane"), 10000);
        QVERIFY2(box, "no message box titled Lirovane from the second copy");
        // Asked while the message is still open: by then the start window has to be gone and no
        // main window may have come up behind the box.
        QVERIFY(!windowOf(second, QStringLiteral("NORMAL")));
        QVERIFY(!windowOf(second, QStringLiteral("UTILITY")));
        QVERIFY(activate(*box));
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        expectEnd(*secondCopy_, "its message");
        QCOMPARE(program_->state(), QProcess::Running);
        QVERIFY(windowOf(pid, QStringLiteral("NORMAL")));
    } else if (verb == u"link") {  // the contact link, in the start window's lower right
        const int border = (startWindow_.client.width() - twips(8295)) / 2;
        clickAt(startWindow_, border + twips(120 + 6480) + 10,
                border + twips(5040) + twips(195) / 2);
        // The click only leads to the URL by way of another process, the opener script, so its log
        // is polled. A log that does not exist yet counts as empty.
        QString url;
        QVERIFY2(waitFor(
                     [&] {
                         QFile log(urlLogPath());
                         url = log.open(QIODevice::ReadOnly)
                                   ? QString::fromUtf8(log.readAll()).trimmed()
                                   : QString();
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
        // The start window stays, and no main window came up.
        QTest::qWait(300);
        QVERIFY(windowOf(pid, QStringLiteral("UTILITY")));
        QVERIFY(!windowOf(pid, QStringLiteral("NORMAL")));
    } else {
        // A mistyped verb fails its row; skipped in silence, it would leave a check out unnoticed.
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + line));
    }
}

// ---------------------------------------------------------------------------------------------
// The scenarios

void E2eProgram::init() {
    home_ = std::make_unique<QTemporaryDir>(suite_.filePath(QStringLiteral("scenario-XXXXXX")));
    QVERIFY(home_->isValid());
    // Made ahead so that a seed can be written before the program has run. A first run thus finds
    // the folder but no file in it.
    QVERIFY(QDir(home_->path()).mkpath(QStringLiteral("config/Lirovane")));
    QVERIFY(QDir(home_->path()).mkpath(QStringLiteral("runtime")));
    // The XDG rules want the runtime folder to be open to its owner only.
    QFile::setPermissions(home_->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A URL left from an earlier scenario would satisfy the link step without any click.
    QFile::remove(urlLogPath());
}

void E2eProgram::cleanup() {
    // Whatever happened, no copy of the program outlives its scenario.
    if (secondCopy_)
        stopChild(*secondCopy_);
    if (program_)
        stopChild(*program_);
    if (QTest::currentTestFailed() && !display_.isEmpty()) {
        const QString shot =
            QDir::temp().filePath(QStringLiteral("lirovane-e2e-%1.png")
                                      .arg(QString::fromLatin1(QTest::currentDataTag())));
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("command -v import >/dev/null && DISPLAY=%1 import -window root '%2'")
                 .arg(display_, shot)});
    }
    // The processes go before the folder, so nothing can still be writing into home_ when it is
    // removed.
    secondCopy_.reset();
    program_.reset();
    home_.reset();
}

// Each row must end with a step that ends the program, as scenarios requires before it reads the
// file. Keys that a seed or an expected result does not name stand for empty texts.
void E2eProgram::scenarios_data() {
    QTest::addColumn<Values>("seed");  // stored before the scenario; empty: no file
    QTest::addColumn<QStringList>("steps");
    // An optional holding an empty map and an optional holding nothing are different expectations:
    // the first wants a file with all keys empty, the second wants no file at all.
    QTest::addColumn<std::optional<Values>>("stored");  // all 21 values at the end; none: no file

    const Values old = {
        {QStringLiteral("file1"), QStringLiteral("/музыка/старая первая.mid")},
        {QStringLiteral("name1"), QStringLiteral("Старая первая")},
        {QStringLiteral("file2"), QStringLiteral("/музыка/старая вторая.wav")},
        {QStringLiteral("name2"), QStringLiteral("Старая вторая")},
        {QStringLiteral("windowcaption"), QStringLiteral("Старый заголовок")},
    };
    // Takes the map by value, so the row gets a changed copy and old stays as it is for the rows
    // after it.
    auto with = [](Values values, std::initializer_list<std::pair<const char*, QString>> changes) {
        for (const auto& [key, value] : changes) values[QString::fromLatin1(key)] = value;
        return values;
    };
    // What a reset leaves behind: the entries are gone, the window caption stays.
    const Values noEntries = {
        {QStringLiteral("windowcaption"), old.value(QStringLiteral("windowcaption"))}};

    // Closing the window stores the settings even if nothing was edited, so the file exists
    // afterwards with every value empty.
    QTest::newRow("first run, closed at once")
        << Values() << QStringList{"start", "title - ", "close"} << std::optional<Values>(Values());
    // The first run ends by Alt+F4, which stores the edits. The second has only the file to go by,
    // so playing row 3 there shows that the path with Cyrillic letters and a blank survived being
    // stored and read.
    QTest::newRow("path and name edited, closed, started again")
        << Values()
        << QStringList{"start",    "path 3 %MIDI", "name 3 Третья песня", "altf4", "start",
                       "title - ", "play 3",       "hear - midi",         "close"}
        << std::optional<Values>(Values{{QStringLiteral("file3"), QStringLiteral("%MIDI")},
                                        {QStringLiteral("name3"), QStringLiteral("Третья песня")}});
    // "Выход" ends the program without storing, unlike closing the window: the edits of row 1 are
    // lost and the file keeps its bytes. The second run then closes normally and writes the old
    // values back.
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
    // F6 fixes the state of that moment. The caption is changed after it and "Выход" does not
    // store, so the entries are new in the second run while the title is the old one.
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
    // A reset works on the running program only. The file is not touched until something stores,
    // so leaving by "Выход" brings all the entries back at the next start.
    QTest::newRow("reset, then Выход")
        << old << QStringList{"start", "reset", "exit", "unchanged", "start", "altf4"}
        << std::optional<Values>(old);
    QTest::newRow("caption changed, reset, then closed")
        << old << QStringList{"start", "caption - Заголовок как есть", "reset", "close"}
        << std::optional<Values>(
               Values{{QStringLiteral("windowcaption"), QStringLiteral("Заголовок как есть")}});
    // Row 1 has a file in the seed, so the message box for an empty row shows that the reset
    // reached the running program, before closing stores it.
    QTest::newRow("reset, then closed")
        << old << QStringList{"start-double", "reset", "empty-row 1", "altf4"}
        << std::optional<Values>(noEntries);
    QTest::newRow("second copy refused, the first untouched")
        << old << QStringList{"start",     "caption - Первая копия", "second-copy",
                              "unchanged", "title - Первая копия",   "close"}
        << std::optional<Values>(with(old, {{"windowcaption", QStringLiteral("Первая копия")}}));
    const Values music = {{QStringLiteral("file1"), QStringLiteral("%MIDI")},
                          {QStringLiteral("file2"), QStringLiteral("%WAV")}};
    // Row 1 is played again after row 2, so the change is tried in both directions. The row leaves
    // by "Выход" after the reset, hence the seed is expected unchanged.
    QTest::newRow("MIDI and WAV at the sink, one replacing the other, reset silences")
        << music
        << QStringList{"start",  "silence",     "play 1", "hear - midi", "play 2", "hear - wav",
                       "play 1", "hear - midi", "reset",  "silence",     "exit"}
        << std::optional<Values>(music);
    // The seed fills rows 1 and 2 only, so 5 and 10 are empty. Each "hear" needs new samples, so
    // the second one shows that the box did not stop the sound.
    QTest::newRow("empty row: a box titled Pelmodor, the music goes on")
        << music << QStringList{"start",      "play 2",       "hear - wav", "empty-row 5",
                                "hear - wav", "empty-row 10", "exit"}
        << std::optional<Values>(music);
    // Leaving from the start window stores nothing, so no settings file may exist at the end.
    QTest::newRow("contact link handed to xdg-open")
        << Values() << QStringList{"launch", "link", "start-altf4"} << std::optional<Values>();
}

void E2eProgram::scenarios() {
    QFETCH(Values, seed);
    QFETCH(QStringList, steps);
    QFETCH(std::optional<Values>, stored);

    // An empty seed writes no file, which is the program's first run. Otherwise all keys are
    // written, those the seed does not name with an empty text, so the program finds a complete
    // file.
    if (!seed.isEmpty()) {
        QList<SettingsStore::Value> values;
        for (const QString& key : ProgramSettings::allKeys())
            values.append({key, expand(seed.value(key))});
        QVERIFY(SettingsStore(settingsPath()).write(section, values));
    }
    for (const QString& line : steps) {
        step(line);
        // step returns here after a failed check as if nothing had happened. The later steps would
        // act on windows that are not there, each waiting out its full time, and bury the first
        // message.
        if (QTest::currentTestFailed()) {
            qWarning("failed at step: %s", qPrintable(line));
            return;
        }
    }
    // A program still running could write the file after it was compared.
    QVERIFY(program_->state() == QProcess::NotRunning);

    if (!stored) {
        QVERIFY2(!QFileInfo::exists(settingsPath()), "settings were written");
        return;
    }
    // All 21 keys are in the file, each with its text exactly.
    const QByteArray bytes = settingsBytes();
    SettingsStore store(settingsPath());
    for (const QString& key : ProgramSettings::allKeys()) {
        // The line feed in front and the equals sign behind tie the search to a whole key: a line
        // "file10=" does not count as file1. This asks only whether the key is there, its text is
        // compared separately.
        QVERIFY2(bytes.contains("\n" + key.toUtf8() + "="),
                 qPrintable(key + QStringLiteral(" not stored")));
        QCOMPARE(store.read(section, key), expand(stored->value(key)));
    }
}

// The test has no windows of its own and must not need a display, as it starts one itself. It
// still gets an event loop, which QProcess signals and qWait depend on.
QTEST_GUILESS_MAIN(E2eProgram)
#include "tst_e2e_program.moc"
