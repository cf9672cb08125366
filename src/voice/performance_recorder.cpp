#include "voice/performance_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// write() is called on the realtime thread: these must never fall back on a lock.
static_assert(std::atomic<quint64>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {

using namespace std::chrono_literals;

// The worker's pace: four wake-ups a second, a sync every other one. What a kill loses is at
// most the last wake-up's worth plus the block the FLAC encoder holds (4096 frames); a power
// cut, the last sync's worth on top: under a second in all.
constexpr auto wakeInterval = 250ms;
constexpr auto syncInterval = 500ms;
// What FLAC can carry.
constexpr int highestRate = 655350;

QString tr(const char* text) {
    return QCoreApplication::translate("PerformanceRecorder", text);
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_WIN
int openNew(const QString& path) {
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, path.toStdWString().c_str(),
                                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (error != 0)
        errno = error;
    return error == 0 ? fd : -1;
}
qint64 writeSome(int fd, const char* data, qint64 bytes) {
    return _write(fd, data, unsigned(std::min<qint64>(bytes, 1 << 30)));
}
qint64 seekFile(int fd, qint64 offset, int whence) {
    return _lseeki64(fd, offset, whence);
}
bool truncateFile(int fd, qint64 size) {
    return _chsize_s(fd, size) == 0;
}
bool syncFile(int fd) {
    return _commit(fd) == 0;
}
void closeFile(int fd) {
    _close(fd);
}
#else
int openNew(const QString& path) {
    // Never an existing file: the name is the user's to keep, and a link planted there would
    // send the recording elsewhere.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0666);
}
qint64 writeSome(int fd, const char* data, qint64 bytes) {
    return ::write(fd, data, size_t(std::min<qint64>(bytes, 1 << 30)));
}
qint64 seekFile(int fd, qint64 offset, int whence) {
    return ::lseek(fd, off_t(offset), whence);
}
bool truncateFile(int fd, qint64 size) {
    return ::ftruncate(fd, off_t(size)) == 0;
}
bool syncFile(int fd) {
    return ::fsync(fd) == 0;
}
void closeFile(int fd) {
    ::close(fd);
}
#endif

// The file under libsndfile, written by us rather than by the library: so that the reason of a
// failed write is known (its errno), a write cut short at a full disk is taken back to leave
// whole FLAC frames (libFLAC writes each frame in one call), and a failed sync counts as a
// failed write (sf_write_sync says nothing of it).
class RecordingFile {
public:
    RecordingFile() = default;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    ~RecordingFile() { close(); }

    // 0, or the errno of the failure.
    int open(const QString& path) {
        fd_ = openNew(path);
        return fd_ < 0 ? errno : 0;
    }

    sf_count_t write(const void* data, sf_count_t bytes) {
        if (error_ != 0 || fd_ < 0)
            return 0;
        const qint64 start = position_;
        const char* p = static_cast<const char*>(data);
        for (qint64 left = bytes; left > 0;) {
            const qint64 done = writeSome(fd_, p, left);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                error_ = done < 0 ? errno : EIO;
                break;
            }
            p += done;
            left -= done;
            position_ += done;
        }
        if (error_ != 0) {
            if (start == size_ && truncateFile(fd_, start))
                position_ = seekFile(fd_, start, SEEK_SET);
            size_ = std::max(size_, position_);
            return 0;
        }
        size_ = std::max(size_, position_);
        return bytes;
    }

    sf_count_t seek(sf_count_t offset, int whence) {
        const qint64 to = seekFile(fd_, offset, whence);
        if (to >= 0)
            position_ = to;
        return to;
    }
    sf_count_t tell() const { return position_; }
    sf_count_t length() const { return size_; }

    bool sync() {
        if (error_ == 0 && fd_ >= 0 && !syncFile(fd_))
            error_ = errno;
        return error_ == 0;
    }
    void close() {
        if (fd_ >= 0)
            closeFile(fd_);
        fd_ = -1;
    }
    int error() const { return error_; }

private:
    int fd_ = -1;
    qint64 position_ = 0;
    qint64 size_ = 0;
    int error_ = 0;
};

RecordingFile& file(void* data) {
    return *static_cast<RecordingFile*>(data);
}

const SF_VIRTUAL_IO fileIo{
    [](void* data) { return file(data).length(); },
    [](sf_count_t offset, int whence, void* data) { return file(data).seek(offset, whence); },
    [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [](const void* bytes, sf_count_t count, void* data) { return file(data).write(bytes, count); },
    [](void* data) { return file(data).tell(); },
};

QString openReason(int error, const QString& path) {
    const QString folder = shown(QFileInfo(path).absolutePath());
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return tr("Не удалось начать запись: нет права записывать в папку «%1».").arg(folder);
        case EEXIST:
            return tr("Не удалось начать запись: файл «%1» уже есть.").arg(shown(path));
        case EISDIR:
            return tr("Не удалось начать запись: «%1» — это папка.").arg(shown(path));
        case ENOSPC:
            return tr("Не удалось начать запись: на диске не осталось места.");
        case ENAMETOOLONG:
            return tr("Не удалось начать запись: слишком длинное имя файла.");
        default:
            return tr("Не удалось начать запись: файл «%1» не создаётся (ошибка %2).")
                .arg(shown(path))
                .arg(error);
    }
}

QString writeReason(int error) {
    switch (error) {
        case 0:
            return tr("Запись остановлена: кодировщик FLAC не смог записать звук.");
        case ENOSPC:
            return tr("Запись остановлена: на диске не осталось места.");
#ifdef EDQUOT
        case EDQUOT:
            return tr("Запись остановлена: исчерпана квота на диске.");
#endif
        case EFBIG:
            return tr(
                "Запись остановлена: файл достиг наибольшего размера, который допускает "
                "диск.");
        case EACCES:
        case EPERM:
        case EROFS:
            return tr("Запись остановлена: запись на диск стала запрещена.");
        default:
            return tr("Запись остановлена: файл не записывается (ошибка %1).").arg(error);
    }
}

}  // namespace

struct PerformanceRecorder::Session {
    QString path;
    RecordingFile file;
    SNDFILE* sound = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;  // under mutex
};

struct PerformanceRecorder::Control {
    std::mutex handlerMutex;
    std::function<void(const QString&, const QString&)> handler;
    std::unique_ptr<Session> session;
};

PerformanceRecorder::PerformanceRecorder() : control_(std::make_unique<Control>()) {}

PerformanceRecorder::~PerformanceRecorder() {
    stop();
}

bool PerformanceRecorder::start(const QString& path, int rate, QString* error) {
    stop();
    const auto refuse = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (rate <= 0 || rate > highestRate)
        return refuse(
            tr("Не удалось начать запись: частота звука %1 Гц не годится для FLAC.").arg(rate));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return refuse(tr("Не удалось начать запись: папка «%1» не создаётся.").arg(shown(folder)));

    auto session = std::make_unique<Session>();
    session->path = path;
    if (const int failure = session->file.open(path))
        return refuse(openReason(failure, path));
    SF_INFO format{};
    format.samplerate = rate;
    format.channels = 2;
    format.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    SF_VIRTUAL_IO io = fileIo;
    session->sound = sf_open_virtual(&io, SFM_WRITE, &format, &session->file);
    if (!session->sound) {
        // Empty, and ours: made above.
        session->file.close();
        QFile::remove(path);
        return refuse(tr("Не удалось начать запись: FLAC-файл не создаётся."));
    }
    // A loud voice over the song goes beyond full scale: clipped, it stays a loud voice, where
    // the integer conversion would wrap it round into a crack.
    sf_command(session->sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The stream's header now, not with the first samples: a recording cut off at once is an
    // empty FLAC file rather than no file a player knows, and a disk that takes nothing says so
    // here.
    sf_command(session->sound, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (const int failure = session->file.error()) {
        sf_close(session->sound);
        session->file.close();
        QFile::remove(path);
        return refuse(openReason(failure, path));
    }

    const quint64 capacity = quint64(rate) * ringSeconds;
    if (capacity != capacity_) {
        // Value-initialised: every page is touched here, not on the realtime thread.
        ring_ = std::make_unique<float[]>(capacity * 2);
        capacity_ = capacity;
    }
    written_.store(0);
    read_.store(0);
    dropped_.store(0);
    // Before the worker: a worker that fails at once leaves the recording stopped.
    recording_.store(true, std::memory_order_seq_cst);
    Session* running = session.get();
    session->thread = std::thread([this, running] { run(*running); });
    control_->session = std::move(session);
    return true;
}

void PerformanceRecorder::stop() {
    recording_.store(false, std::memory_order_seq_cst);
    // With the store above, write() either sees the recording stopped or is seen here: once
    // this returns, no write() is in the ring nor will enter it.
    while (writing_.load(std::memory_order_seq_cst)) std::this_thread::yield();
    std::unique_ptr<Session>& session = control_->session;
    if (!session)
        return;
    {
        std::lock_guard lock(session->mutex);
        session->stopping = true;
    }
    session->wake.notify_one();
    session->thread.join();
    session.reset();
}

bool PerformanceRecorder::isRecording() const {
    return recording_.load();
}

void PerformanceRecorder::setFailureHandler(
    std::function<void(const QString& path, const QString& reason)> handler) {
    std::lock_guard lock(control_->handlerMutex);
    control_->handler = std::move(handler);
}

void PerformanceRecorder::write(const float* stereo, int frames) {
    if (frames <= 0)
        return;
    writing_.store(true, std::memory_order_seq_cst);
    if (recording_.load(std::memory_order_seq_cst)) {
        const quint64 head = written_.load(std::memory_order_relaxed);
        const quint64 room = capacity_ - (head - read_.load(std::memory_order_acquire));
        const quint64 count = std::min<quint64>(quint64(frames), room);
        const quint64 at = head % capacity_;
        const quint64 first = std::min(count, capacity_ - at);
        std::memcpy(ring_.get() + at * 2, stereo, first * 2 * sizeof(float));
        std::memcpy(ring_.get(), stereo + first * 2, (count - first) * 2 * sizeof(float));
        written_.store(head + count, std::memory_order_release);
        if (count < quint64(frames))
            dropped_.fetch_add(quint64(frames) - count, std::memory_order_relaxed);
    }
    writing_.store(false, std::memory_order_release);
}

quint64 PerformanceRecorder::dropped() const {
    return dropped_.load(std::memory_order_relaxed);
}

void PerformanceRecorder::run(Session& session) {
    auto synced = std::chrono::steady_clock::now();
    for (bool stopping = false; !stopping;) {
        {
            std::unique_lock lock(session.mutex);
            session.wake.wait_for(lock, wakeInterval, [&] { return session.stopping; });
            stopping = session.stopping;
        }
        if (!drain(session))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!stopping && now - synced >= syncInterval) {
            if (!session.file.sync())
                return fail(session, writeReason(session.file.error()));
            synced = now;
        }
    }
    // The encoder's last block and the stream's header (its length) are written here.
    sf_close(session.sound);
    session.sound = nullptr;
    if (!session.file.sync())
        return fail(session, writeReason(session.file.error()));
    session.file.close();
}

bool PerformanceRecorder::drain(Session& session) {
    quint64 tail = read_.load(std::memory_order_relaxed);
    const quint64 head = written_.load(std::memory_order_acquire);
    while (tail < head) {
        const quint64 at = tail % capacity_;
        const quint64 count = std::min(head - tail, capacity_ - at);
        const sf_count_t done =
            sf_writef_float(session.sound, ring_.get() + at * 2, sf_count_t(count));
        if (done != sf_count_t(count) || session.file.error() != 0) {
            fail(session, writeReason(session.file.error()));
            return false;
        }
        tail += count;
        read_.store(tail, std::memory_order_release);
    }
    return true;
}

void PerformanceRecorder::fail(Session& session, const QString& reason) {
    recording_.store(false, std::memory_order_seq_cst);
    // The file refuses every write from its first failure on, so closing adds nothing to it:
    // it ends on the last whole frame, readable.
    if (session.sound)
        sf_close(session.sound);
    session.sound = nullptr;
    session.file.close();
    std::function<void(const QString&, const QString&)> handler;
    {
        std::lock_guard lock(control_->handlerMutex);
        handler = control_->handler;
    }
    if (handler)
        handler(session.path, reason);
}
