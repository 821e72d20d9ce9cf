// How far apart a child sees and hears each tone of a repeat: klangor2 itself, run under its own Xvfb,
// measured from outside. The benchmark presses the space bar now and then (through xdotool), so each
// first attempt is missed and its repeat lights the rectangles one by one. It polls the centre pixel of
// every drawn rectangle through X (lit: the pixel turns from the note colour to the highlight colour)
// and finds each tone's onset in what was heard:
//   server - a PulseAudio null sink (a private server, started here) whose monitor parec records; a
//            frame is heard as the sink plays it: one sink block after the chunk that brought it arrived,
//            taken from the fastest arrival within 3 s;
//   file   - KLANGOR_AUDIO_OUT=<file>.wav; a frame is heard when the block holding it is written.
// Both idle and under stress-ng --cpu 2; Xvfb, parec and the benchmark's own watchers run at real-time
// priority where allowed, klangor2 as a user starts it. Reports p50 and max of heard - lit over the lit
// tones, and how closely each lit time is known (half the time between two looks at the pixel).
// Usage: bench_seen_heard [tones per case (24)] [--display :N (:11)] [--only server|file] [--load idle|hog]

#include "bench/arrival_recording.h"
#include "bench/background_process.h"
#include "bench/onset_matching.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

using namespace klangor;

namespace {

constexpr int k_rate = 48000;
// klangor2's default scheme as X pixels (0xRRGGBB): navy rectangles, lit yellow.
constexpr std::uint32_t k_note_pixel = 0x000080;
constexpr std::uint32_t k_lit_pixel = 0xFFFF00;
constexpr double k_space_interval_s = 0.7; // a run is started, and left unanswered or missed, this often
constexpr double k_case_limit_s = 300.0;

bool detail() {
    return std::getenv("KLANGOR_BENCH_DETAIL") != nullptr; // each scan and lit rectangle on stderr
}

double now_s() {
    return bench::steady_now_s();
}

void sleep_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// One rectangle on the screen: its centre, and when it was seen lit.
struct Rectangle {
    int x = 0;
    int y = 0;
    int left = 0;
    std::optional<double> lit_s;
    double lit_bracket_ms = 0.0; // between the last look that saw it unlit and the first that saw it lit
    bool gone = false;
};

struct Box {
    int left, top, right, bottom;
};

// The screen through X: whole captures to find the rectangles, single pixels to see them light.
class Screen {
public:
    explicit Screen(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
    }
    ~Screen() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The boxes of every area in `pixel`, at least 4 x 4.
    std::vector<Box> find(std::uint32_t pixel) {
        const std::vector<std::uint32_t> image = capture();
        std::vector<Box> boxes;
        if (image.empty()) {
            return boxes;
        }
        std::vector<bool> seen(image.size(), false);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * width_ + x;
                if (seen[at] || image[at] != pixel) {
                    continue;
                }
                Box box{x, y, x, y};
                std::vector<std::pair<int, int>> stack{{x, y}};
                seen[at] = true;
                while (!stack.empty()) {
                    const auto [px, py] = stack.back();
                    stack.pop_back();
                    box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px),
                           std::max(box.bottom, py)};
                    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                        const int nx = px + dx;
                        const int ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) {
                            continue;
                        }
                        const std::size_t next = static_cast<std::size_t>(ny) * width_ + nx;
                        if (!seen[next] && image[next] == pixel) {
                            seen[next] = true;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
                if (box.right - box.left >= 3 && box.bottom - box.top >= 3) {
                    boxes.push_back(box);
                }
            }
        }
        return boxes;
    }

    // The pixels at `points`, asked in one round trip.
    std::vector<std::uint32_t> pixels(const std::vector<std::pair<int, int>>& points) {
        std::vector<xcb_get_image_cookie_t> cookies;
        for (const auto& [x, y] : points) {
            cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                            static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0U));
        }
        std::vector<std::uint32_t> values;
        for (const xcb_get_image_cookie_t cookie : cookies) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
            std::uint32_t value = 0;
            if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
                std::memcpy(&value, xcb_get_image_data(reply), 4);
            }
            values.push_back(value & 0xFFFFFF);
            std::free(reply);
        }
        return values;
    }

private:
    std::vector<std::uint32_t> capture() {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, static_cast<uint16_t>(width_),
                          static_cast<uint16_t>(height_), ~0U),
            nullptr);
        std::vector<std::uint32_t> image;
        if (reply != nullptr && xcb_get_image_data_length(reply) ==
                                    static_cast<int>(4 * static_cast<std::size_t>(width_) * height_)) {
            image.resize(static_cast<std::size_t>(width_) * height_);
            std::memcpy(image.data(), xcb_get_image_data(reply), 4 * image.size());
            for (std::uint32_t& pixel : image) {
                pixel &= 0xFFFFFF;
            }
        }
        std::free(reply);
        return image;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
};

bool same_place(const std::vector<Box>& boxes, const std::vector<Rectangle>& rectangles) {
    if (boxes.size() != rectangles.size()) {
        return false;
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if ((boxes[i].left + boxes[i].right) / 2 != rectangles[i].x ||
            (boxes[i].top + boxes[i].bottom) / 2 != rectangles[i].y) {
            return false;
        }
    }
    return true;
}

// Watches the drawn patterns and notes when each rectangle lights.
class LightWatcher {
public:
    LightWatcher(Screen& screen, std::vector<Box> fixed) : screen_(screen), fixed_(std::move(fixed)) {}

    void run(const std::atomic<bool>& running) {
        double last_scan = 0.0;
        double last_change = now_s();
        double last_poll = now_s();
        while (running.load()) {
            const bool watching = std::any_of(current_.begin(), current_.end(),
                                              [](const Rectangle& r) { return !r.lit_s && !r.gone; });
            // A pattern that neither lights nor goes for this long was not one: look again.
            if ((!watching && now_s() - last_scan > 0.05) || now_s() - last_change > 15.0) {
                // Rectangles found now were unlit when the capture began.
                last_scan = now_s();
                last_poll = last_scan;
                if (scan()) {
                    last_change = last_scan;
                }
                continue;
            }
            if (!watching) {
                sleep_s(0.005);
                continue;
            }
            std::vector<std::pair<int, int>> points;
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < current_.size(); ++i) {
                if (!current_[i].lit_s && !current_[i].gone) {
                    points.emplace_back(current_[i].x, current_[i].y);
                    which.push_back(i);
                }
            }
            const double asked = now_s();
            const std::vector<std::uint32_t> values = screen_.pixels(points);
            for (std::size_t j = 0; j < values.size(); ++j) {
                Rectangle& rectangle = current_[which[j]];
                if (values[j] == k_lit_pixel) {
                    // It lit between the last look and this one.
                    rectangle.lit_s = (last_poll + asked) / 2.0;
                    rectangle.lit_bracket_ms = (asked - last_poll) * 1000.0;
                    last_change = asked;
                    if (detail()) {
                        std::fprintf(stderr, "%.3f: lit at x %d\n", *rectangle.lit_s, rectangle.x);
                    }
                } else if (values[j] != k_note_pixel) {
                    rectangle.gone = true; // a new task cleared the screen
                    last_change = asked;
                    if (detail()) {
                        std::fprintf(stderr, "%.3f: gone at x %d: %06x\n", asked, rectangle.x, values[j]);
                    }
                }
            }
            last_poll = asked;
            sleep_s(0.0005);
        }
        keep_lit();
    }

    // Lit times of every repeat seen, in order.
    // The widest bracket of a lit time so far, ms: half of it is the uncertainty of the lit time.
    double widest_bracket_ms() {
        std::lock_guard lock(mutex_);
        return widest_bracket_ms_;
    }
    std::vector<double> lit_times() {
        std::lock_guard lock(mutex_);
        return lit_;
    }
    std::size_t lit_count() {
        std::lock_guard lock(mutex_);
        return lit_.size();
    }

private:
    // True when a new pattern was found.
    bool scan() {
        std::vector<Box> boxes = screen_.find(k_note_pixel);
        std::erase_if(boxes, [this](const Box& box) {
            return std::any_of(fixed_.begin(), fixed_.end(), [&box](const Box& f) {
                return f.left == box.left && f.top == box.top && f.right == box.right &&
                       f.bottom == box.bottom;
            });
        });
        std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
        if (boxes.empty() || same_place(boxes, current_)) {
            return false;
        }
        keep_lit();
        if (detail()) {
            std::fprintf(stderr, "%.3f: %zu rectangles drawn\n", now_s(), boxes.size());
        }
        for (const Box& box : boxes) {
            current_.push_back(
                {(box.left + box.right) / 2, (box.top + box.bottom) / 2, box.left, {}, 0.0, false});
        }
        return true;
    }

    void keep_lit() {
        std::lock_guard lock(mutex_);
        for (const Rectangle& rectangle : current_) {
            if (rectangle.lit_s) {
                lit_.push_back(*rectangle.lit_s);
                widest_bracket_ms_ = std::max(widest_bracket_ms_, rectangle.lit_bracket_ms);
            }
        }
        current_.clear();
    }

    Screen& screen_;
    std::vector<Box> fixed_;
    std::vector<Rectangle> current_;
    std::mutex mutex_;
    std::vector<double> lit_;
    double widest_bracket_ms_ = 0.0;
};

// The tone onset within [from, to): of the samples that rise well above the loudest of the 20 ms before
// them, the one whose next 10 ms rise most, as a tone's attack does over the release of the one before.
// Chosen by the sound alone, so the lit time it is compared with cannot pull it.
std::optional<double> strongest_onset(const std::vector<float>& left, double from, double to) {
    constexpr std::size_t k_before = k_rate / 50; // 20 ms
    constexpr std::size_t k_gap = k_rate / 500;   // 2 ms: the rise itself is not its own background
    constexpr std::size_t k_after = k_rate / 100; // 10 ms
    const auto begin = static_cast<std::size_t>(std::max(from, static_cast<double>(k_before)));
    const auto end = static_cast<std::size_t>(std::min(to, static_cast<double>(left.size() - k_after)));
    std::optional<double> best;
    float best_rise = 0.0F;
    for (std::size_t at = begin; at < end; ++at) {
        float background = 0.0F;
        for (std::size_t i = at - k_before; i < at - k_gap; ++i) {
            background = std::max(background, std::abs(left[i]));
        }
        background = std::max(background, 0.002F);
        if (std::abs(left[at]) <= std::max(2.5F * background, 0.005F)) {
            continue;
        }
        float peak = 0.0F;
        for (std::size_t i = at; i < at + k_after; ++i) {
            peak = std::max(peak, std::abs(left[i]));
        }
        if (peak / background > best_rise) {
            best_rise = peak / background;
            best = static_cast<double>(at);
        }
        at += k_rate / 20; // one attack is one candidate
    }
    return best;
}

// The about panel shows at start-up over the exercise area: its OK button, where the layout puts it.
void close_about_panel(Screen& screen) {
    constexpr std::uint32_t k_panel_pixel = 0x00FF00;
    std::vector<Box> boxes = screen.find(k_panel_pixel);
    if (boxes.empty()) {
        return;
    }
    const auto area = [](const Box& b) { return (b.right - b.left) * (b.bottom - b.top); };
    const Box panel = *std::max_element(boxes.begin(), boxes.end(),
                                        [&area](const Box& a, const Box& b) { return area(a) < area(b); });
    const int x = panel.left + (panel.right - panel.left) * 72 / 100;
    const int y = panel.top + (panel.bottom - panel.top) * 85 / 100;
    const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    std::system((click + " >/dev/null 2>&1").c_str());
    sleep_s(0.5);
}

struct CaseResult {
    std::vector<double> heard_minus_lit_ms;
    double lit_uncertainty_ms = 0.0;
    std::size_t lit = 0;
    std::size_t unmatched = 0;
};

struct Setup {
    std::string program;
    std::string display;
    std::string folder;
    std::size_t tones = 24;
};

CaseResult run_case(const Setup& setup, bench::MonitorRecording* monitor, bool hog) {
    const bool server = monitor != nullptr;
    const std::string wav_path = setup.folder + "/heard.wav";
    std::unique_ptr<bench::GrowthWatcher> file_growth;
    if (server) {
        unsetenv("KLANGOR_AUDIO_OUT");
        monitor->start();
    } else {
        std::filesystem::remove(wav_path);
        setenv("KLANGOR_AUDIO_OUT", wav_path.c_str(), 1);
        file_growth = std::make_unique<bench::GrowthWatcher>(wav_path, 44, k_rate, 4);
    }
    sleep_s(0.5);
    std::unique_ptr<bench::CpuHog> cpu_hog;
    if (hog) {
        cpu_hog = std::make_unique<bench::CpuHog>(static_cast<int>(k_case_limit_s) + 30);
    }
    Screen screen(setup.display);
    bench::BackgroundProcess program({setup.program});
    sleep_s(3.0);
    close_about_panel(screen);
    const std::vector<Box> fixed = screen.find(k_note_pixel); // the colour swatch of the same navy
    // Keys go to the window under the pointer (no window manager): its lower left corner, clear of the
    // rectangles.
    std::system("xdotool mousemove 5 740 >/dev/null 2>&1");

    std::atomic<bool> running{true};
    LightWatcher lights(screen, fixed);
    std::thread light_thread([&] {
        bench::measure_in_real_time();
        lights.run(running);
    });
    std::thread growth_thread([&] {
        if (file_growth) {
            bench::measure_in_real_time();
            file_growth->run(running);
        }
    });
    const double started = now_s();
    while (lights.lit_count() < setup.tones && now_s() - started < k_case_limit_s) {
        std::system("xdotool key space >/dev/null 2>&1");
        sleep_s(k_space_interval_s);
    }
    sleep_s(0.5);
    running.store(false);
    light_thread.join();
    growth_thread.join();
    program.stop();
    cpu_hog.reset();
    if (server) {
        monitor->stop();
    }

    CaseResult result;
    // A written block holds the frame due when it was written; the null sink renders ahead of its clock.
    const double lead = server ? monitor->sink_lead_frames() : 256.0;
    const bench::GrowthWatcher& growth = server ? monitor->arrivals() : *file_growth;
    const std::vector<float> left =
        server ? monitor->left_channel() : bench::read_left_channel(wav_path.c_str(), 44);
    const std::vector<double> lit = lights.lit_times();
    result.lit = lit.size();
    result.lit_uncertainty_ms = lights.widest_bracket_ms() / 2.0;
    for (const double lit_s : lit) {
        const std::optional<double> near = growth.frame_at(lit_s, lead);
        if (!near) {
            ++result.unmatched;
            continue;
        }
        const double radius = 0.12 * k_rate; // less than half the shortest step between two tones
        std::optional<double> best_ms;
        if (const std::optional<double> frame = strongest_onset(left, *near - radius, *near + radius)) {
            if (const std::optional<double> heard = growth.heard_s(*frame, lead)) {
                best_ms = (*heard - lit_s) * 1000.0;
            }
        }
        if (detail()) {
            std::fprintf(stderr, "lit %.3f: heard - lit %s%.1f ms\n", lit_s, best_ms ? "" : "none ",
                         best_ms.value_or(0.0));
        }
        if (best_ms) {
            result.heard_minus_lit_ms.push_back(*best_ms);
        } else {
            ++result.unmatched;
        }
    }
    return result;
}

void report(const char* name, const CaseResult& result) {
    std::vector<double> absolute;
    for (const double d : result.heard_minus_lit_ms) {
        absolute.push_back(std::abs(d));
    }
    if (result.heard_minus_lit_ms.empty()) {
        std::printf("%-14s no tone matched (%zu lit)\n", name, result.lit);
        return;
    }
    const auto [low, high] =
        std::minmax_element(result.heard_minus_lit_ms.begin(), result.heard_minus_lit_ms.end());
    std::printf("%-14s %3zu tones  heard - lit: p50 %+6.1f ms, min %+6.1f ms, max %+6.1f ms;  |heard - lit| "
                "p50 %5.1f ms, max %5.1f ms  (lit known to +-%.1f ms; %zu lit without a heard onset near)\n",
                name, result.heard_minus_lit_ms.size(), bench::percentile(result.heard_minus_lit_ms, 0.5),
                *low, *high, bench::percentile(absolute, 0.5),
                *std::max_element(absolute.begin(), absolute.end()), result.lit_uncertainty_ms,
                result.unmatched);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    Setup setup{KLANGOR2_PATH, ":11", {}, 24};
    std::string only;      // server or file
    std::string load_only; // idle or hog
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--display" && i + 1 < argc) {
            setup.display = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--load" && i + 1 < argc) {
            load_only = argv[++i];
        } else {
            setup.tones = static_cast<std::size_t>(std::max(1, std::atoi(arg.c_str())));
        }
    }
    char folder_template[] = "/tmp/klangor_seen_heard_XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    setup.folder = folder_template;
    // Everything the program and the sound server keep goes into the temporary folder.
    setenv("DISPLAY", setup.display.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", setup.folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (setup.folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (setup.folder + "/config").c_str(), 1);
    chmod(setup.folder.c_str(), 0700);

    // The display server at real-time priority, as desktop compositors run theirs: under the hog a
    // starved Xvfb would hold back every light on the screen and every look at it.
    std::vector<std::string> xvfb_command{"Xvfb",        setup.display, "-screen", "0",
                                          "1280x768x24", "-nolisten",   "tcp"};
    if (std::system("chrt -f 5 true >/dev/null 2>&1") == 0) {
        xvfb_command.insert(xvfb_command.begin(), {"chrt", "-f", "5"});
    }
    bench::BackgroundProcess xvfb(xvfb_command);
    sleep_s(1.5);
    {
        const Screen probe(setup.display);
        if (!probe.connected()) {
            std::fprintf(stderr, "no X display %s (Xvfb)\n", setup.display.c_str());
            return 1;
        }
    }
    bench::MonitorRecording monitor(setup.folder, k_rate);
    if (!monitor.ok()) {
        std::fprintf(stderr, "no PulseAudio null sink (install pulseaudio and pulseaudio-utils)\n");
    }

    std::printf("klangor2 repeats under Xvfb %s, default scheme, %zu lit tones per case\n",
                setup.display.c_str(), setup.tones);
    std::printf("idle: other programs (builds) may share the machine; hog: stress-ng --cpu 2\n");
    for (const bool server : {true, false}) {
        if ((server && only == "file") || (!server && only == "server")) {
            continue;
        }
        for (const bool hog : {false, true}) {
            if ((hog && load_only == "idle") || (!hog && load_only == "hog")) {
                continue;
            }
            const std::string name = std::string(server ? "server" : "file") + (hog ? " hog" : " idle");
            report(name.c_str(), run_case(setup, server ? &monitor : nullptr, hog));
        }
    }
    if (detail()) {
        std::fprintf(stderr, "recordings kept in %s\n", setup.folder.c_str());
    } else {
        std::filesystem::remove_all(setup.folder);
    }
    return 0;
}
