// Time from starting a process to its first top-level window being mapped on an X server, and
// to the first picture drawn into that window, for the program (its start window) and for bare
// Qt Widgets windows, in turn, several runs each. The start window is compared with the bare
// window that shows one line of text, pair by pair; the shared libraries each process has
// mapped at its first picture are counted. Figures only: it never fails on them.
//
// It starts its own Xvfb on a free display and ends it, and every process it started, by id.

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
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

// The X DAMAGE extension, which reports the first drawing into a window. Debian packages no
// xcb binding of it with the core xcb headers, and the two requests needed are small.
xcb_extension_t damageExtension = {"DAMAGE", 0};
constexpr uint8_t damageQueryVersion = 0;
constexpr uint8_t damageCreate = 1;
constexpr uint8_t damageReportNonEmpty = 3;  // one report, when the window is first drawn into

struct DamageQueryVersionRequest {
    uint8_t majorOpcode, minorOpcode;
    uint16_t length;
    uint32_t clientMajor, clientMinor;
};
struct DamageCreateRequest {
    uint8_t majorOpcode, minorOpcode;
    uint16_t length;
    uint32_t damage, drawable;
    uint8_t level, pad[3];
};

template <typename Request>
unsigned sendRequest(xcb_connection_t* connection, uint8_t opcode, bool hasReply,
                     const Request& request) {
    const xcb_protocol_request_t header = {1, &damageExtension, opcode, uint8_t(hasReply ? 0 : 1)};
    iovec parts[3];  // xcb keeps the first two for itself
    parts[2].iov_base = const_cast<Request*>(&request);
    parts[2].iov_len = sizeof(request);
    return xcb_send_request(connection, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &header);
}

// The first event code of DAMAGE, or -1 when the server has not got it.
int initDamage(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &damageExtension);
    if (!extension || !extension->present)
        return -1;
    const unsigned sequence =
        sendRequest(connection, damageQueryVersion, true, DamageQueryVersionRequest{0, 0, 0, 1, 1});
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(connection, sequence, &error);
    std::free(error);
    if (!reply)
        return -1;
    std::free(reply);
    return extension->first_event;
}

void watchDrawing(xcb_connection_t* connection, xcb_window_t window) {
    DamageCreateRequest request{};
    request.damage = xcb_generate_id(connection);
    request.drawable = window;
    request.level = damageReportNonEmpty;
    sendRequest(connection, damageCreate, false, request);
    xcb_flush(connection);
}

// The shared objects a process has mapped, each file once.
int sharedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const size_t so = path.rfind(".so");
        if (so != std::string::npos && (so + 3 == path.size() || path[so + 3] == '.'))
            files.insert(path);
    }
    return int(files.size());
}

struct Sample {
    double mapped = -1;  // ms from the start of the process
    double drawn = -1;   // ms to the first picture in the mapped window
    int libraries = -1;  // shared objects mapped at that picture
};

// Starts the program and waits for its window to be mapped on the root and drawn into.
Sample measure(xcb_connection_t* connection, int damageEvent,
               const std::vector<std::string>& command, const std::vector<std::string>& env) {
    Sample sample;
    const auto start = Clock::now();
    const auto since = [&start] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const pid_t pid = spawn(command, env);
    xcb_window_t mapped = XCB_NONE;
    std::set<xcb_window_t> drawnBeforeMap;
    while (Clock::now() - start < std::chrono::seconds(20)) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Watched from its creation, long before anything can draw into it.
            watchDrawing(connection, reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
        } else if (type == XCB_MAP_NOTIFY && mapped == XCB_NONE) {
            sample.mapped = since();
            mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        } else if (damageEvent >= 0 && type == damageEvent) {
            xcb_window_t drawable;
            std::memcpy(&drawable, reinterpret_cast<const char*>(event) + 4, sizeof drawable);
            if (drawable == mapped) {
                sample.drawn = since();
                sample.libraries = sharedLibraries(pid);
                std::free(event);
                break;
            }
        }
        std::free(event);
        if (mapped != XCB_NONE && damageEvent < 0)
            break;
    }
    stop(pid);
    // Drain what the closing windows reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    return sample;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

struct Program {
    const char* name;
    std::vector<std::string> command;
    std::vector<Sample> samples;

    std::vector<double> figure(double Sample::*field) const {
        std::vector<double> values;
        for (const Sample& s : samples) values.push_back(s.*field);
        return values;
    }
    bool complete(bool drawn) const {
        return std::none_of(samples.begin(), samples.end(), [drawn](const Sample& s) {
            return s.mapped < 0 || (drawn && s.drawn < 0);
        });
    }
};

void printTimes(const Program& program, bool drawn) {
    const Spread m = spread(program.figure(&Sample::mapped));
    std::printf("startup: %-44s mapped %5.1f ms [%5.1f-%5.1f]", program.name, m.median, m.min,
                m.max);
    if (drawn) {
        const Spread d = spread(program.figure(&Sample::drawn));
        std::set<int> libraries;
        for (const Sample& s : program.samples) libraries.insert(s.libraries);
        std::printf(", first paint %5.1f ms [%5.1f-%5.1f], %d", d.median, d.min, d.max,
                    *libraries.begin());
        if (libraries.size() > 1)
            std::printf("-%d", *libraries.rbegin());
        std::printf(" shared libraries");
    }
    std::printf("\n");
}

// The program's figure over the reference's, run by run, as median [min-max].
void printRatio(const char* what, const Program& program, const Program& reference,
                double Sample::*field) {
    std::vector<double> ratios;
    for (size_t i = 0; i < program.samples.size(); ++i)
        ratios.push_back(program.samples[i].*field / reference.samples[i].*field);
    const Spread r = spread(ratios);
    const double ofMedians =
        spread(program.figure(field)).median / spread(reference.figure(field)).median;
    std::printf("startup: %-11s %.2fx run by run [%.2f-%.2f], %.2fx of the medians%s\n", what,
                r.median, r.min, r.max, ofMedians, r.max <= 1.2 ? "" : "; some runs over 1.20x");
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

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
    const int damageEvent = initDamage(connection);
    if (damageEvent < 0)
        std::printf("startup: the X server has no DAMAGE extension; first paints not measured\n");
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

    Program label{"bare Qt window with one line of text", {BARE_WINDOW_BINARY, "--label"}, {}};
    Program program{"start window", {LIROVANE_BINARY}, {}};
    Program bare{"bare Qt window without text", {BARE_WINDOW_BINARY}, {}};
    Program libraries{"same, loading the program's libraries", {BARE_WINDOW_LIBS_BINARY}, {}};
    Program* all[] = {&label, &program, &bare, &libraries};

    // One run of each first, to warm the file cache; not counted.
    for (Program* p : all) measure(connection, damageEvent, p->command, env);
    for (int i = 0; i < runs; ++i)
        for (Program* p : all)
            p->samples.push_back(measure(connection, damageEvent, p->command, env));
    xcb_disconnect(connection);
    stop(server);
    const std::string cleanup = std::string("rm -rf '") + home + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::printf("startup: could not remove %s\n", home);

    const bool drawn = damageEvent >= 0;
    for (Program* p : all)
        if (!p->complete(drawn)) {
            std::printf("startup: a window did not appear within 20 s; nothing to compare\n");
            return 0;
        }
    std::printf("startup: %d runs of each, in turn; medians [min-max] from the process start\n",
                runs);
    for (Program* p : all) printTimes(*p, drawn);
    std::printf(
        "startup: start window against the window with one line of text (at most 1.20x):\n");
    printRatio("mapped", program, label, &Sample::mapped);
    if (drawn)
        printRatio("first paint", program, label, &Sample::drawn);
    return 0;
}
