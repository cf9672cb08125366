/*
 * Records mono float sound through SDL and passes it to the caller's function on SDL's audio
 * thread. A successful open() keeps one hold on SDL's audio subsystem until close() gives it back,
 * and a nonzero device_ stands for that hold. Listing the devices takes a hold of its own and
 * drops it before returning, so it works with or without an open device. open(), close() and
 * devices() take the SDL lock themselves, so a caller must not already hold it.
 */
#include "sound_engine/sdl_capture.h"

#include "sound_engine/sdl_audio.h"

#include <SDL.h>

#include <algorithm>

namespace {

constexpr int capturing = 1;  // SDL's iscapture

// SDL's reason for a device it did not open, as the user should read it.
QString notOpened(const QString& why, bool anyDevice) {
    if (!anyDevice)
        return QStringLiteral("Нет ни одного устройства записи: микрофон не подключён.");
    // What WASAPI, PulseAudio and ALSA say when the system's privacy settings or the server
    // refuse the program the microphone.
    if (why.contains(QLatin1String("denied"), Qt::CaseInsensitive) ||
        why.contains(QLatin1String("permission"), Qt::CaseInsensitive))
        return QStringLiteral(
                   "Доступ к микрофону запрещён: разрешите программе пользоваться "
                   "микрофоном в настройках системы (%1).")
            .arg(why);
    return QStringLiteral("Микрофон не открылся: %1.").arg(why);
}

}  // namespace

SdlCapture::SdlCapture(QString sdlDriver) : sdlDriver_(std::move(sdlDriver)) {}

SdlCapture::~SdlCapture() {
    // Must come before the members go: SDL's thread calls capture_ through this object until the
    // device is closed.
    close();
}

QString SdlCapture::name() const {
    if (!opened_.isEmpty())
        return opened_;
    return sdlDriver_.isEmpty() ? QStringLiteral("sdl") : QStringLiteral("sdl/") + sdlDriver_;
}

bool SdlCapture::open(int rate, int frames, const QString& device, Capture capture, LostHandler,
                      bool* fellBack, QString* error) {
    // Before the lock below, since close() takes the same non-recursive mutex. It also ends the
    // old callback before capture_ is replaced.
    close();
    if (fellBack)
        *fellBack = false;
    capture_ = std::move(capture);
    std::lock_guard lock(SdlAudio::lock());
    QString why;
    if (!SdlAudio::start(sdlDriver_, &why)) {
        // No device has been counted yet, so true keeps SDL's reason from being reported as a
        // missing microphone.
        if (error)
            *error = notOpened(why, true);
        return false;
    }
    // -1: the driver cannot list its devices, and opens the default alone.
    const int count = SDL_GetNumAudioDevices(capturing);
    bool listed = false;
    for (int i = 0; i < count && !listed; ++i)
        listed = device == QString::fromUtf8(SDL_GetAudioDeviceName(i, capturing));
    // With "A" and "B" listed, asking for "C" opens the default and counts as replaced; an empty
    // name asks for the default, so nothing is replaced. A count of -1 lists nothing, so any named
    // device is replaced too.
    const bool replaced = !device.isEmpty() && !listed;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = Uint16(frames);
    want.callback = &SdlCapture::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const QByteArray name = device.toUtf8();
    // No change allowed: SDL converts whatever the device records to mono floats at rate.
    device_ = SDL_OpenAudioDevice(listed ? name.constData() : nullptr, capturing, &want, &have, 0);
    if (!device_) {
        // A count of -1 is not taken as "no microphone"; 0 alone is.
        if (error)
            *error = notOpened(QString::fromUtf8(SDL_GetError()), count != 0);
        // device_ is 0 here, so close() would return early and never give this hold back.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    opened_ = QString::fromUtf8(SDL_GetCurrentAudioDriver());
    if (fellBack)
        *fellBack = replaced;
    return true;
}

void SdlCapture::close() {
    // Without a device there is no hold, so a second close() does not end the subsystem for
    // others.
    if (!device_)
        return;
    std::lock_guard lock(SdlAudio::lock());
    // SDL holds the device's lock around the callback: it is not called once this returns.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    opened_.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlCapture::isLost() const {
    return device_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

std::vector<CaptureDevice> SdlCapture::devices() const {
    std::lock_guard lock(SdlAudio::lock());
    if (!SdlAudio::start(sdlDriver_, nullptr))
        return {};
    std::vector<CaptureDevice> found;
    const int count = SDL_GetNumAudioDevices(capturing);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(SDL_GetAudioDeviceName(i, capturing));
        found.push_back({name, name});
    }
    char* defaultName = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, capturing) == 0 && defaultName) {
        const QString name = QString::fromUtf8(defaultName);
        SDL_free(defaultName);
        // The default moves to the front and the rest keep their order: A, B, C with default B
        // becomes B, A, C.
        std::stable_partition(found.begin(), found.end(),
                              [&](const CaptureDevice& d) { return d.name == name; });
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return found;
}

// One mono frame is one float, so 4096 bytes make 1024 frames.
void SdlCapture::callback(void* self, unsigned char* stream, int bytes) {
    static_cast<SdlCapture*>(self)->capture_(reinterpret_cast<const float*>(stream),
                                             bytes / int(sizeof(float)));
}
