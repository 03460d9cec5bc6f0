// From process start to the editor's first full frame on screen, seen from outside the
// process: the real program is started with `--capture` and the screen is read back until
// the dimmed capture fills it (a few small patches spread over the screen, away from the
// pointer's selection hint, all dimmed).
//
// X11: a private Xvfb of each size whose root shows a synthetic desktop, with openbox
// (wm:1) as users have it, and without a window manager (wm:0). The patches are read with
// GetImage every half millisecond.
//
// Wayland: the headless sway and the real screenshot portal of `scripts/test-env.sh
// --portal`, its first output set to each size (the second a small one beside it), the desktop drawn
// by swaybg, the patches read through sway's screen copy. Beside it, the portal's own round trip alone (a
// fresh process's Screenshot call to its Response, which runs grim and dominates), met as
// the editor meets it and under the same reads of the screen, so the editor's share is the
// difference, less the round of reads that sees the frame (read_ms).
//
// The desktop is the realistic one of make_desktop.sh where ImageMagick can draw it, the
// synthetic fixture otherwise.
//
// QV_BENCH_BINARY names other builds of the program, separated by ':', which each
// iteration runs in turn on the same servers (their figures suffixed _0, _1, ...), so
// builds compared meet the same load; QV_BENCH_CPUS=N pins the program to N processors.
//
// Each benchmark reports the median, the fastest and the slowest run and the load average
// when it started: the figures swing with what else the machine runs. The Wayland ones also
// report the median of each run less the portal's own time seen on the bus (own_median_ms):
// the difference of those is the editor's share with the portal's swings taken out.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "core/png/png_encoder.h"
#include "desktop_fixture.h"
#include "output_patches.h"
#include "real_desktop.h"
#include "support/spawn_process.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "xvfb_servers.h"

extern "C" char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- processes

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // the child's standard output, when asked for
};

Spawned spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, bool read_output = false,
              const std::string& stderr_path = "/dev/null") {
    int pipe_fds[2] = {-1, -1};
    if (read_output && pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    qv::test::SpawnOptions options{.files = {{0, "/dev/null", O_RDONLY}, {2, stderr_path}}, .environment = env};
    if (read_output)
        options.copies.push_back({1, pipe_fds[1]});
    else
        options.files.push_back({1, "/dev/null", O_WRONLY});
    Spawned child;
    child.pid = qv::test::spawn_process(args, options);
    if (read_output) {
        close(pipe_fds[1]);
        if (child.pid > 0)
            child.out = pipe_fds[0];
        else
            close(pipe_fds[0]);
    }
    return child;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Hands `take` what `fd` gives, as it comes, until its end or an error.
template <class Take>
void read_to_end(int fd, Take&& take) {
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        take(std::string_view(buffer, std::size_t(n)));
    }
}

// Reads a child started with its output to us to its end; its standard output, or nothing
// when it failed.
std::optional<std::string> finish_output(Spawned& child) {
    if (child.pid <= 0) return std::nullopt;
    std::string out;
    read_to_end(child.out, [&](std::string_view part) { out.append(part); });
    close(child.out);
    int status = 0;
    if (waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<std::string> run_output(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Spawned child = spawn(args, env, true);
    return finish_output(child);
}

std::vector<std::string> inherited_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

// The environment with `set` replacing or adding variables and `drop` removed.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& drop) {
    std::vector<std::string> env;
    for (const std::string& entry : inherited_environment()) {
        const std::string name = entry.substr(0, entry.find('='));
        if (set.contains(name) || std::find(drop.begin(), drop.end(), name) != drop.end()) continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

double load_average() {
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

// ---------------------------------------------------------------- what the screen shows

std::uint32_t rgb_at(const qv::BgraImage& image, int x, int y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + std::size_t(x)) * 4;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// A colour under the editor's 48 % black.
std::uint32_t dimmed(std::uint32_t rgb) {
    auto channel = [&](int shift) { return std::uint32_t(((rgb >> shift) & 0xff) * 0.52 + 0.5); };
    return channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool close_to(std::uint32_t a, std::uint32_t b, int tolerance = 2) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d < -tolerance || d > tolerance) return false;
    }
    return true;
}

constexpr int patch = 2;

struct Spot {
    int x, y;
};

// Patches near the four corners and in the lower left, away from the pointer (the screen's
// centre, where the selection hint is drawn), each where dimming shows plainly.
std::vector<Spot> spots_of(const qv::BgraImage& desktop) {
    const int w = int(desktop.width), h = int(desktop.height);
    const Spot wanted[] = {
        {8, 8}, {w - 8 - patch, 8}, {8, h - 8 - patch}, {w - 8 - patch, h - 8 - patch}, {w / 4, h * 3 / 4}};
    auto distinct = [&](int x, int y) {
        for (int dy = 0; dy < patch; ++dy)
            for (int dx = 0; dx < patch; ++dx) {
                const std::uint32_t c = rgb_at(desktop, x + dx, y + dy);
                if (close_to(c, dimmed(c), 12)) return false;
            }
        return true;
    };
    std::vector<Spot> spots;
    for (Spot s : wanted) {
        // Walk inwards until the desktop is bright enough there.
        for (int step = 0; step < 200; ++step) {
            const int x = s.x < w / 2 ? s.x + step * 3 : s.x - step * 3;
            const int y = s.y < h / 2 ? s.y + step * 2 : s.y - step * 2;
            if (distinct(x, y)) {
                spots.push_back({x, y});
                break;
            }
        }
    }
    return spots;
}

// Whether a patch read back (0x00RRGGBB words, row by row) shows the desktop dimmed or as
// it is.
bool patch_shows(const std::vector<std::uint32_t>& words, const qv::BgraImage& desktop, Spot s, bool dim) {
    if (words.size() != std::size_t(patch * patch)) return false;
    for (int dy = 0; dy < patch; ++dy)
        for (int dx = 0; dx < patch; ++dx) {
            const std::uint32_t want = rgb_at(desktop, s.x + dx, s.y + dy);
            if (!close_to(words[std::size_t(dy * patch + dx)], dim ? dimmed(want) : want)) return false;
        }
    return true;
}

// Reads the patches at `spots`, all at once; one vector of words per spot (empty when a
// read failed).
using ReadPatches = std::function<std::vector<std::vector<std::uint32_t>>(const std::vector<Spot>&)>;

bool screen_shows(const ReadPatches& read, const qv::BgraImage& desktop, const std::vector<Spot>& spots, bool dim) {
    const auto patches = read(spots);
    for (std::size_t i = 0; i < spots.size(); ++i)
        if (!patch_shows(patches[i], desktop, spots[i], dim)) return false;
    return true;
}

struct Runs {
    std::vector<double> ms;
    std::vector<double> rss_mb;  // the editor's resident memory with its first frame up
    std::vector<double> own_ms;  // without the portal's own share, where it was seen
    // `suffix` tells apart the builds run in turn.
    void report(benchmark::State& state, double load, const std::string& suffix = "") const {
        if (ms.empty()) return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        state.counters["median_ms" + suffix] = sorted[sorted.size() / 2];
        state.counters["min_ms" + suffix] = sorted.front();
        state.counters["max_ms" + suffix] = sorted.back();
        state.counters["load"] = load;
        if (!rss_mb.empty()) {
            std::vector<double> rss = rss_mb;
            std::sort(rss.begin(), rss.end());
            state.counters["rss_MB" + suffix] = rss[rss.size() / 2];
        }
        if (own_ms.size() == ms.size()) {
            std::vector<double> own = own_ms;
            std::sort(own.begin(), own.end());
            state.counters["own_median_ms" + suffix] = own[own.size() / 2];
        }
    }
};

// The builds measured: those QV_BENCH_BINARY names, else the one built beside this
// benchmark.
const std::vector<std::string>& program_binaries() {
    static const std::vector<std::string> binaries = [] {
        std::vector<std::string> out;
        const std::string listed = std::getenv("QV_BENCH_BINARY") ? std::getenv("QV_BENCH_BINARY") : "";
        for (std::size_t at = 0; at <= listed.size();) {
            const std::size_t end = std::min(listed.find(':', at), listed.size());
            if (end > at) out.push_back(listed.substr(at, end - at));
            at = end + 1;
        }
        if (out.empty()) out.push_back(QV_BINARY);
        return out;
    }();
    return binaries;
}

std::string build_suffix(std::size_t build) { return program_binaries().size() > 1 ? "_" + std::to_string(build) : ""; }

// Starts the program pinned to the first QV_BENCH_CPUS processors this benchmark may use,
// when that is set: this thread takes the mask for the start, which the child inherits.
pid_t spawn_program(const std::string& binary, const std::vector<std::string>& env, const fs::path& stderr_path) {
    const char* cpus = std::getenv("QV_BENCH_CPUS");
    const int wanted = cpus != nullptr ? std::atoi(cpus) : 0;
    cpu_set_t saved;
    CPU_ZERO(&saved);
    const bool pin = wanted > 0 && sched_getaffinity(0, sizeof saved, &saved) == 0;
    if (pin) {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
            if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &pinned), ++taken;
        sched_setaffinity(0, sizeof pinned, &pinned);
    }
    const pid_t pid = spawn({binary, "--capture"}, env, false, stderr_path.string()).pid;
    if (pin) sched_setaffinity(0, sizeof saved, &saved);
    return pid;
}

// The realistic desktop, or the synthetic one where it cannot be drawn.
qv::BgraImage desktop_picture(int w, int h) {
    const qv::BgraImage& real = qv::bench::real_desktop(std::uint32_t(w), std::uint32_t(h));
    return real.pixels.empty() ? qv::bench::desktop_fixture(std::uint32_t(w), std::uint32_t(h)) : real;
}

// The resident memory of process `pid` in MiB, once the work it began beside its first
// frame has had time to settle; nothing when it cannot be read.
std::optional<double> settled_rss_mb(pid_t pid) {
    std::this_thread::sleep_for(300ms);
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

// Starts the editor and waits for every spot to show dimmed; the milliseconds from the
// start, or nothing when the frame never came. Each spot is read until it first shows
// dimmed: the time is when the last one did. With `rss_mb`, the editor's resident memory
// with that frame up is added to it. The editor is stopped and the desktop seen again
// before this returns.
std::optional<double> time_first_frame(const std::string& binary, const std::vector<std::string>& env,
                                       const ReadPatches& read, const qv::BgraImage& desktop,
                                       const std::vector<Spot>& spots, std::chrono::microseconds poll_step,
                                       bool every_spot_each_round, const fs::path& stderr_path, std::string& error,
                                       std::vector<double>* rss_mb = nullptr) {
    std::vector<bool> seen(spots.size(), false);
    std::optional<double> ms;
    const auto start = Clock::now();
    const pid_t editor = spawn_program(binary, env, stderr_path);
    if (editor <= 0) {
        error = "cannot start the program";
        return std::nullopt;
    }
    // On X11, until the frame shows, one patch is watched: reading more would only load the
    // server while the editor wants it; once one shows dimmed, the others are read
    // together, so each is seen one read after the frame. On Wayland a read waits for an
    // output frame: reading the others only after the first showed would add a frame to
    // every figure, so each round reads every patch not yet seen, all from one frame.
    std::optional<Clock::time_point> last_seen;
    const bool shown = qv::test::wait_for(
        [&] {
            const bool any_seen = std::find(seen.begin(), seen.end(), true) != seen.end();
            std::vector<std::size_t> unseen;
            std::vector<Spot> wanted;
            for (std::size_t i = 0; i < spots.size(); ++i) {
                if (seen[i] || (!every_spot_each_round && !any_seen && !unseen.empty())) continue;
                unseen.push_back(i);
                wanted.push_back(spots[i]);
            }
            const auto patches = read(wanted);
            const auto now = Clock::now();
            for (std::size_t k = 0; k < unseen.size() && k < patches.size(); ++k) {
                if (patch_shows(patches[k], desktop, spots[unseen[k]], true)) {
                    seen[unseen[k]] = true;
                    last_seen = std::max(last_seen.value_or(now), now);
                }
            }
            if (std::find(seen.begin(), seen.end(), false) != seen.end()) return false;
            ms = std::chrono::duration<double, std::milli>(*last_seen - start).count();
            return true;
        },
        20s, poll_step);
    if (shown && rss_mb != nullptr)
        if (std::optional<double> rss = settled_rss_mb(editor)) rss_mb->push_back(*rss);
    int status = 0;
    const bool exited = waitpid(editor, &status, WNOHANG) == editor;
    if (!exited) stop(editor);
    if (!shown) {
        std::ifstream in(stderr_path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        error = "the dimmed capture never filled the screen" + (text.empty() ? "" : ": " + text);
        return std::nullopt;
    }
    if (!qv::test::wait_for([&] { return screen_shows(read, desktop, spots, false); }, 10s, 5ms)) {
        error = "the desktop did not come back after the editor ended";
        return std::nullopt;
    }
    return ms;
}

// A private home for the editor's settings, removed at exit.
const fs::path& scratch_home() {
    static const qv::test::TempFolder home = [] {
        qv::test::TempFolder folder("qv-bench-first-frame");
        fs::create_directories(folder / "Pictures");
        return folder;
    }();
    return home.path();
}

// ---------------------------------------------------------------- X11

struct X11Desktop {
    std::string display;
    pid_t window_manager = -1;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    qv::BgraImage desktop;
    std::vector<Spot> spots;
};

// Sets the root's background to `image`, so the desktop comes back by itself whenever a
// window over it goes.
bool paint_root(xcb_connection_t* c, const xcb_screen_t* screen, const qv::BgraImage& image) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, std::uint16_t(image.width),
                      std::uint16_t(image.height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::size_t row = std::size_t(image.width) * 4;
    const std::size_t rows_per_put =
        std::max<std::size_t>(1, (std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64) / row);
    for (std::size_t y = 0; y < image.height; y += rows_per_put) {
        const std::size_t rows = std::min<std::size_t>(rows_per_put, image.height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(image.width), std::uint16_t(rows), 0,
                      std::int16_t(y), 0, screen->root_depth, std::uint32_t(rows * row), image.pixels.data() + y * row);
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_void_cookie_t last = xcb_free_pixmap_checked(c, pixmap);
    xcb_generic_error_t* error = xcb_request_check(c, last);
    std::free(error);
    return error == nullptr;
}

bool has_window_manager(xcb_connection_t* c, xcb_window_t root) {
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    if (!atom) return false;
    xcb_get_property_reply_t* property =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool found = property && xcb_get_property_value_length(property) == 4;
    std::free(property);
    std::free(atom);
    return found;
}

std::vector<std::vector<std::uint32_t>> read_x11_patches(xcb_connection_t* c, xcb_window_t root,
                                                         const std::vector<Spot>& spots) {
    std::vector<xcb_get_image_cookie_t> cookies;
    for (Spot s : spots)
        cookies.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(s.x), std::int16_t(s.y), patch,
                                        patch, 0xFFFFFFFFu));
    std::vector<std::vector<std::uint32_t>> out;
    for (xcb_get_image_cookie_t cookie : cookies) {
        std::vector<std::uint32_t> words;
        if (xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr)) {
            const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
            if (xcb_get_image_data_length(reply) == patch * patch * 4)
                for (int i = 0; i < patch * patch; ++i) words.push_back(data[i] & 0xFFFFFF);
            std::free(reply);
        }
        out.push_back(std::move(words));
    }
    return out;
}

struct X11Desktops {
    std::map<std::tuple<int, int, bool>, X11Desktop> by_kind;
    ~X11Desktops() {
        for (auto& [kind, d] : by_kind) {
            stop(d.window_manager);
            if (d.connection) xcb_disconnect(d.connection);
        }
    }
};

// A desktop per size and window manager choice, made on first use and kept.
X11Desktop* x11_desktop(int w, int h, bool wm, std::string& error) {
    static X11Desktops desktops;
    const auto key = std::make_tuple(w, h, wm);
    if (auto found = desktops.by_kind.find(key); found != desktops.by_kind.end()) return &found->second;
    // A window manager stays on its server: the runs without one get a server of their own.
    std::optional<std::string> display = qv::bench::xvfb_display(w, h, wm ? 1 : 2);
    if (!display) {
        error = "cannot start Xvfb";
        return nullptr;
    }
    X11Desktop& d = desktops.by_kind[key];
    d.display = *display;
    d.connection = xcb_connect(d.display.c_str(), nullptr);
    if (xcb_connection_has_error(d.connection)) {
        error = "cannot connect to Xvfb";
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(d.connection)).data;
    d.root = screen->root;
    d.desktop = desktop_picture(w, h);
    d.spots = spots_of(d.desktop);
    if (d.spots.size() != 5 || !paint_root(d.connection, screen, d.desktop)) {
        error = "cannot paint the desktop";
        return nullptr;
    }
    if (wm) {
        d.window_manager = spawn({"openbox", "--sm-disable"}, environment_with({{"DISPLAY", d.display}}, {})).pid;
        if (d.window_manager <= 0 ||
            !qv::test::wait_for([&] { return has_window_manager(d.connection, d.root); }, 20s, 20ms)) {
            error = "openbox did not start";
            return nullptr;
        }
    }
    return &d;
}

void BM_FirstFrameX11(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool wm = state.range(2) != 0;
    std::string error;
    X11Desktop* d = x11_desktop(w, h, wm, error);
    if (!d) return state.SkipWithError(error.c_str());
    const fs::path home = scratch_home();
    const std::vector<std::string> env = environment_with(
        {{"DISPLAY", d->display}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}},
        {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"});
    ReadPatches read = [d](const std::vector<Spot>& spots) { return read_x11_patches(d->connection, d->root, spots); };
    if (!qv::test::wait_for([&] { return screen_shows(read, d->desktop, d->spots, false); }, 10s, 5ms))
        return state.SkipWithError("the desktop is not on screen");
    const double load = load_average();
    std::vector<Runs> runs(program_binaries().size());
    for (auto _ : state) {
        for (std::size_t b = 0; b < runs.size(); ++b) {
            std::optional<double> ms = time_first_frame(program_binaries()[b], env, read, d->desktop, d->spots, 500us,
                                                        false, home / "stderr", error, &runs[b].rss_mb);
            if (!ms) return state.SkipWithError(error.c_str());
            runs[b].ms.push_back(*ms);
            if (b == 0) state.SetIterationTime(*ms / 1000.0);
        }
    }
    for (std::size_t b = 0; b < runs.size(); ++b) runs[b].report(state, load, build_suffix(b));
}

// ---------------------------------------------------------------- Wayland

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) return std::nullopt;
    return std::string(value);
}

bool portal_environment() {
    return environment("WAYLAND_DISPLAY") && environment("SWAYSOCK") && environment("DBUS_SESSION_BUS_ADDRESS") &&
           environment("XDG_DESKTOP_PORTAL_DIR");
}

bool sway(const std::string& command) { return run_output({"swaymsg", command}, inherited_environment()).has_value(); }

// The patches are copied by the compositor from one output frame, on a connection of the
// benchmark's own: a round completes within an output frame and loads sway no more than
// its own drawing does, so the reading adds little to a figure and nothing to the portal's.
std::vector<std::vector<std::uint32_t>> read_wayland_patches(const std::vector<Spot>& spots) {
    static qv::bench::OutputPatchReader reader("HEADLESS-1");
    std::vector<std::pair<int, int>> places;
    for (Spot s : spots) places.emplace_back(s.x, s.y);
    return reader.read(places, patch);
}

struct WaylandDesktop {
    int width = 0, height = 0;
    pid_t swaybg = -1;
    fs::path picture;
    qv::BgraImage desktop;
    std::vector<Spot> spots;
    ~WaylandDesktop() {
        stop(swaybg);
        if (!picture.empty()) fs::remove(picture);
    }
};

// The first output at w × h showing the synthetic desktop, the user on it. Headless sway
// keeps a created output even when told to disable it: the second one becomes a small
// output of scale 1 to its right, so the capture is only 640 columns wider than the first
// output and the editor shows the first output's part of it.
WaylandDesktop* wayland_desktop(int w, int h, std::string& error) {
    static std::unique_ptr<WaylandDesktop> current;
    if (current && current->width == w && current->height == h) return current.get();
    // Later programs of the same run find the harness's layout again.
    static struct Restore {
        ~Restore() {
            current.reset();
            sway("output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1");
            sway("output HEADLESS-2 resolution 2560x1440 position 1920 0 scale 2");
        }
    } restore;
    current.reset();
    current = std::make_unique<WaylandDesktop>();
    WaylandDesktop& d = *current;
    d.width = w, d.height = h;
    d.desktop = desktop_picture(w, h);
    d.spots = spots_of(d.desktop);
    d.picture = scratch_home() / ("desktop-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    qv::Result<std::vector<std::uint8_t>> png = qv::encode_png_bgra(d.desktop);
    if (!png || d.spots.size() != 5) {
        error = "cannot write the desktop picture";
        return nullptr;
    }
    std::ofstream(d.picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    if (!sway("output HEADLESS-1 resolution " + std::to_string(w) + "x" + std::to_string(h) +
              " position 0 0 scale 1") ||
        !sway("output HEADLESS-2 resolution 640x480 position " + std::to_string(w) + " 0 scale 1") ||
        !sway("focus output HEADLESS-1")) {
        error = "swaymsg cannot set the outputs";
        return nullptr;
    }
    d.swaybg =
        spawn({"swaybg", "-o", "HEADLESS-1", "-i", d.picture.string(), "-m", "stretch"}, inherited_environment()).pid;
    if (d.swaybg <= 0 ||
        !qv::test::wait_for([&] { return screen_shows(read_wayland_patches, d.desktop, d.spots, false); }, 30s, 50ms)) {
        error = "swaybg never showed the desktop";
        return nullptr;
    }
    return &d;
}

// The portal's own share of one run, as a monitor of the bus sees it: from the Screenshot
// call to its Response. The portal's time swings by tens of milliseconds between runs;
// taking it out of each run leaves the share of the process that asked (its start, its
// request, and what it does with the answer), which is what the editor is measured by.
class PortalWatch {
public:
    static PortalWatch* get() {
        static std::unique_ptr<PortalWatch> watch = [] {
            auto made = std::make_unique<PortalWatch>();
            return made->start() ? std::move(made) : nullptr;
        }();
        return watch.get();
    }
    ~PortalWatch() {
        stop(monitor_.pid);
        if (reader_.joinable()) reader_.join();
        if (monitor_.out >= 0) close(monitor_.out);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        call_.reset();
        response_.reset();
    }
    // The milliseconds from the last call to its response, once the monitor has seen both.
    std::optional<double> portal_ms() {
        std::optional<double> ms;
        qv::test::wait_for(
            [&] {
                std::lock_guard lock(mutex_);
                if (call_ && response_) ms = (*response_ - *call_) * 1000.0;
                return ms.has_value();
            },
            5s, 1ms);
        return ms;
    }

private:
    bool start() {
        monitor_ = spawn({"dbus-monitor", "--session", "--monitor",
                          "type='method_call',interface='org.freedesktop.portal.Screenshot',member='Screenshot'",
                          "type='signal',interface='org.freedesktop.portal.Request',member='Response'"},
                         inherited_environment(), true);
        if (monitor_.pid <= 0) return false;
        reader_ = std::thread([this] { read_lines(); });
        // The monitor's first line is the bus's greeting: from then on it sees every call.
        return qv::test::wait_for([&] {
            std::lock_guard lock(mutex_);
            return greeted_;
        });
    }
    void read_lines() {
        std::string pending;
        read_to_end(monitor_.out, [&](std::string_view part) {
            pending.append(part);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                take_line(pending.substr(0, end));
        });
    }
    void take_line(const std::string& line) {
        const auto at = line.find(" time=");
        if (at == std::string::npos || line.starts_with(" ")) return;
        const double time = std::strtod(line.c_str() + at + 6, nullptr);
        std::lock_guard lock(mutex_);
        greeted_ = true;
        if (line.starts_with("method call") && line.find("member=Screenshot") != std::string::npos && !call_)
            call_ = time;
        if (line.starts_with("signal") && line.find("member=Response") != std::string::npos && call_ && !response_)
            response_ = time;
    }

    Spawned monitor_;
    std::thread reader_;
    std::mutex mutex_;
    bool greeted_ = false;
    std::optional<double> call_, response_;  // seconds, as the monitor stamps them
};

// A run's milliseconds without the portal's own share, when the monitor saw it.
void add_own_share(std::vector<double>& own, double ms) {
    PortalWatch* watch = PortalWatch::get();
    if (watch == nullptr) return;
    if (std::optional<double> portal = watch->portal_ms()) own.push_back(ms - *portal);
}

void clear_portal_watch() {
    if (PortalWatch* watch = PortalWatch::get()) watch->clear();
}

// One non-interactive screenshot through the portal on an open connection: the seconds from
// the call to the answer, or nothing when the portal refused or failed. The file it wrote
// is removed.
std::optional<double> portal_round_trip(sdbus::IConnection& connection) {
    static int token_count = 0;
    const std::string token = "qv_bench_" + std::to_string(getpid()) + "_" + std::to_string(++token_count);
    std::string unique = connection.getUniqueName();
    std::replace(unique.begin(), unique.end(), '.', '_');
    const std::string request = "/org/freedesktop/portal/desktop/request/" + unique.substr(1) + "/" + token;
    std::optional<std::string> uri;
    bool answered = false;
    sdbus::Slot match = connection.addMatch(
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + request + "'",
        [&](sdbus::Message& message) {
            std::uint32_t code = 2;
            std::map<std::string, sdbus::Variant> results;
            message >> code >> results;
            answered = true;
            if (code == 0 && results.contains("uri")) uri = results["uri"].get<std::string>();
        });
    auto portal = sdbus::createProxy(connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop");
    std::map<std::string, sdbus::Variant> options;
    options.emplace("handle_token", sdbus::Variant(token));
    options.emplace("interactive", sdbus::Variant(false));
    const auto start = Clock::now();
    try {
        auto call = portal->createMethodCall("org.freedesktop.portal.Screenshot", "Screenshot");
        call << std::string() << options;
        portal->callMethod(call);
        const auto deadline = start + 20s;
        while (!answered && Clock::now() < deadline) {
            if (connection.processPendingRequest()) continue;
            sdbus::IConnection::PollData data = connection.getEventLoopPollData();
            pollfd fd{data.fd, short(data.events), 0};
            ::poll(&fd, 1, 50);
        }
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!uri || uri->rfind("file://", 0) != 0) return std::nullopt;
    fs::remove(uri->substr(7));
    return seconds;
}

// Run as a process of its own by BM_PortalRoundTrip: one request on a fresh connection, as
// the editor makes it, then the exit status says whether the portal answered with a file.
const bool portal_client_ran = [] {
    if (std::getenv("QV_BENCH_PORTAL_CLIENT") == nullptr) return false;
    bool answered = false;
    try {
        std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnection();
        answered = portal_round_trip(*connection).has_value();
    } catch (const sdbus::Error&) {
    }
    std::_Exit(answered ? 0 : 1);
}();

// The portal's services start on the first call; every benchmark run meets them running.
bool warm_portal() {
    static bool warm = false;
    if (warm) return true;
    try {
        std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnection();
        warm = portal_round_trip(*connection).has_value();
    } catch (const sdbus::Error&) {
    }
    return warm;
}

// The portal as the editor meets it: a fresh process connects to the bus, makes the
// request and waits for the answer. Meanwhile the patches of the screen are read again and
// again, as BM_FirstFrameWayland reads them while it waits for the frame, so sway is kept as
// busy in both.
void BM_PortalRoundTrip(benchmark::State& state) {
    if (!portal_environment()) return state.SkipWithError("no portal: run under scripts/test-env.sh --portal");
    std::string error;
    WaylandDesktop* d = wayland_desktop(int(state.range(0)), int(state.range(1)), error);
    if (!d) return state.SkipWithError(error.c_str());
    if (!warm_portal()) return state.SkipWithError("the portal refused the screenshot");
    const std::vector<std::string> env = environment_with({{"QV_BENCH_PORTAL_CLIENT", "1"}}, {});
    const double load = load_average();
    Runs runs;
    for (auto _ : state) {
        clear_portal_watch();
        const auto start = Clock::now();
        const pid_t client = spawn({"/proc/self/exe"}, env).pid;
        if (client <= 0) return state.SkipWithError("cannot start the portal client");
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(client, &status, WNOHANG)) == 0) read_wayland_patches(d->spots);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ended != client || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("the portal refused the screenshot");
        runs.ms.push_back(ms);
        add_own_share(runs.own_ms, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    runs.report(state, load);
}

void BM_FirstFrameWayland(benchmark::State& state) {
    if (!portal_environment()) return state.SkipWithError("no portal: run under scripts/test-env.sh --portal");
    std::string error;
    WaylandDesktop* d = wayland_desktop(int(state.range(0)), int(state.range(1)), error);
    if (!d) return state.SkipWithError(error.c_str());
    if (!warm_portal()) return state.SkipWithError("the portal refused the screenshot");
    const fs::path home = scratch_home();
    const std::vector<std::string> env = environment_with(
        {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}}, {"DISPLAY", "XDG_SESSION_TYPE"});
    const double load = load_average();
    // A frame is seen one or two rounds of reads after it is shown, and each read has sway
    // render the whole output: the median round says how much of a figure is the reading's.
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        read_wayland_patches(d->spots);
        reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(reads.begin(), reads.end());
    std::vector<Runs> runs(program_binaries().size());
    for (auto _ : state) {
        for (std::size_t b = 0; b < runs.size(); ++b) {
            // Each round waits for an output frame: the poll is as fine as it can be.
            clear_portal_watch();
            std::optional<double> ms = time_first_frame(program_binaries()[b], env, read_wayland_patches, d->desktop,
                                                        d->spots, 0us, true, home / "stderr", error, &runs[b].rss_mb);
            if (!ms) return state.SkipWithError(error.c_str());
            runs[b].ms.push_back(*ms);
            add_own_share(runs[b].own_ms, *ms);
            if (b == 0) state.SetIterationTime(*ms / 1000.0);
        }
    }
    for (std::size_t b = 0; b < runs.size(); ++b) runs[b].report(state, load, build_suffix(b));
    state.counters["read_ms"] = reads[reads.size() / 2];
}

void x11_runs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "wm"});
    for (int wm : {1, 0}) b->Args({1920, 1080, wm})->Args({3840, 2160, wm});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
}

void wayland_runs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
}

}  // namespace

BENCHMARK(BM_FirstFrameX11)->Apply(x11_runs);
BENCHMARK(BM_PortalRoundTrip)->Apply(wayland_runs);
BENCHMARK(BM_FirstFrameWayland)->Apply(wayland_runs);
