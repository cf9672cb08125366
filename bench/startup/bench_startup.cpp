// Time from starting a process to its first top-level window being mapped on an X server,
// for the program (its start window) and for a bare Qt Widgets window, alternating, several
// runs each; prints the medians and their ratio. Figures only: it never fails on them.
//
// It starts its own Xvfb on a free display and ends it, and every process it started, by id.

#include <xcb/xcb.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts the program and waits for a window to be mapped on the root; milliseconds, or -1.
double measure(xcb_connection_t* connection, const std::vector<std::string>& command,
               const std::vector<std::string>& env) {
    const auto start = Clock::now();
    const pid_t pid = spawn(command, env);
    double result = -1;
    while (Clock::now() - start < std::chrono::seconds(20)) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    stop(pid);
    // Drain what the closing windows reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    int display = 0;
    for (display = 90; display < 190; ++display) {
        const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
        struct stat info;
        if (stat(lock.c_str(), &info) != 0)
            break;
    }
    const std::string name = ":" + std::to_string(display);
    const pid_t server =
        spawn({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
    xcb_connection_t* connection = nullptr;
    for (int i = 0; i < 100 && !connection; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(c))
            xcb_disconnect(c);
        else
            connection = c;
    }
    if (!connection) {
        std::printf("startup: no Xvfb could be started; nothing measured\n");
        stop(server);
        return 0;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    // A settings and runtime folder of the benchmark's own; no sound device is opened.
    char home[] = "/tmp/lirovane-bench-XXXXXX";
    if (!mkdtemp(home)) {
        stop(server);
        return 0;
    }
    const std::string config = std::string(home) + "/config";
    const std::string runtime = std::string(home) + "/runtime";
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    const std::vector<std::string> env = {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb",
                                          "XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + runtime,
                                          "SDL_AUDIODRIVER=dummy"};

    // One run of each first, to warm the file cache; not counted.
    measure(connection, {BARE_WINDOW_BINARY}, env);
    measure(connection, {LIROVANE_BINARY}, env);
    std::vector<double> bare, bareWithLabel, bareWithLibraries, program;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(measure(connection, {BARE_WINDOW_BINARY}, env));
        bareWithLabel.push_back(measure(connection, {BARE_WINDOW_BINARY, "--label"}, env));
        bareWithLibraries.push_back(measure(connection, {BARE_WINDOW_LIBS_BINARY}, env));
        program.push_back(measure(connection, {LIROVANE_BINARY}, env));
    }
    xcb_disconnect(connection);
    stop(server);
    const std::string cleanup = std::string("rm -rf '") + home + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::printf("startup: could not remove %s\n", home);

    const auto failed = [](const std::vector<double>& v) {
        return std::count(v.begin(), v.end(), -1.0) > 0;
    };
    if (failed(bare) || failed(bareWithLabel) || failed(bareWithLibraries) || failed(program)) {
        std::printf("startup: a window did not appear within 20 s; nothing to compare\n");
        return 0;
    }
    const double b = median(bare), p = median(program);
    std::printf("startup: bare Qt window %.1f ms, start window %.1f ms (medians of %d runs)\n", b,
                p, runs);
    std::printf("startup: ratio %.2fx (target at most 1.20x)\n", p / b);
    const double l = median(bareWithLibraries);
    std::printf("startup: bare Qt window loading the program's libraries %.1f ms (%.2fx)\n", l,
                l / b);
    const double t = median(bareWithLabel);
    std::printf(
        "startup: bare Qt window with one line of text %.1f ms (%.2fx); start window "
        "against it %.2fx\n",
        t, t / b, p / t);
    return 0;
}
