#pragma once

// Reads fontconfig's configuration and font caches on a thread of its own while the
// application connects to the display. Qt reads them at the first text a window measures, on
// the window thread: 5 to 6 ms before the start window can be laid out. Where Qt does not use
// fontconfig (Windows, macOS) this does nothing.

#include <thread>

class FontConfigWarmup {
public:
    // Starts the reading; create it before the QApplication.
    FontConfigWarmup();
    // Waits for the reading: call it before the first window is made, where Qt first asks for
    // fonts. (fontconfig is thread-safe: were Qt to ask earlier, it would only read twice.)
    void finish();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

private:
    std::thread reader_;
};
