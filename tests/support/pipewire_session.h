#pragma once

// A PipeWire server of a test's own (scripts/pipewire-session.sh): a null sink for speakers and
// a virtual microphone, its clients' environment taken into the test's process, and a player
// that sings into the microphone.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace PipeWireSession {

// Starts a session in dir; false with the script's words in *failure.
bool start(const QString& dir, QString* failure);
void stop(const QString& dir);
// The session in dir answers as a sound server should: pipewire takes a client and wireplumber
// keeps the defaults. If not, says what its servers logged, and starts it afresh; false when even
// that fails. For a test's init(): a server lost to a busy machine is the rig's fault, not the
// fault of what the test looks at.
bool ensure(const QString& dir);
// What the session's servers logged, and which of them still run: said with a failure, since
// a server that did not link a stream leaves no other trace in the test's output.
QByteArray report(const QString& dir);
// Runs one of PipeWire's or PulseAudio's tools: whether it did what it was asked, and what it
// printed.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

}  // namespace PipeWireSession

// A sound file played into the session's microphone, as if sung into it, while this lives.
class MicrophoneFeed {
public:
    explicit MicrophoneFeed(const QString& wav);
    ~MicrophoneFeed();
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;
    bool isLinked() const { return linked_; }

private:
    QProcess player_;
    bool linked_ = false;
};
