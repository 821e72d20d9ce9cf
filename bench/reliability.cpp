// What klangor1 does when the world around it fails, measured from outside on the real program under its
// own Xvfb, a private PulseAudio (pipe sink, recorded) and, for the shared record, a private PostgreSQL.
// Answers are given as a child gives them: Enter starts an exercise, arrow Up answers (XTEST, xdotool).
// Rows:
//   1 another connection holds the record's write lock (BEGIN EXCLUSIVE) for 6 s while the child answers;
//   2 the record's disk (a small tmpfs) runs full for two exercises, then the ballast file goes;
//   3 the sound server is killed and started again mid-session;
//   4 the sound server is frozen (SIGSTOP) when the program starts, and thawed 6 s later;
//   5 the practice's PostgreSQL is frozen (SIGSTOP) while the program syncs, then the window is closed;
//   0 nothing fails (a check of the driving itself: every answer given should be stored).
// Per row: answers given and stored (rows in `attempts`; if a file other than the record lies beside it,
// the program is started once more and the rows are counted again), the longest time the GUI thread did
// not turn (_NET_WM_PING sent to its window every 10 ms; the longest gap between two replies), the
// seconds from the sound server's return to the first tone heard, and from the close request
// (WM_DELETE_WINDOW) to the program's end (killed after 10 s). Each row idle, or under stress-ng --cpu 2.
// Run it holding the build lock: flock /work/build.lock build/bench/bench_reliability ...
// Usage: build/bench/bench_reliability [--rows 1,2,3,4,5] [--hog] [--display :N (:17)]

#include "bench/background_process.h"
#include "bench/private_sound_server.h"
#include "pg_server.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sys/mount.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace klangor;

namespace {

// Enters 2 s apart, five of them: one starts the exercise once the last has ended, even when a wrong answer
// before made the program show and play the right pattern again (up to 9 s with its lead-in).
constexpr double k_enter_every_s = 2.0;
constexpr int k_enter_presses = 5;
// An exercise's first tone is due this long after the Enter that starts it.
constexpr double k_lead_in_s = 2.0;
constexpr double k_frozen_at_start_s = 6.0; // row 4: how long the sound server is frozen after the start
constexpr int k_answer_presses = 9;         // Up once a second: one lands after the pattern
constexpr double k_after_s = 1.0;           // then the smiley, or the replay (Enter waits for it)
constexpr double k_close_limit_s = 10.0;    // a program not gone this long after its close is killed
constexpr double k_window_limit_s = 15.0;
constexpr double k_ping_interval_s = 0.010;
constexpr int k_loud_sample = 300; // of 32767: a tone, not the silence of a pipe sink

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What every step shares: where things are, and whether the user asked to stop (Ctrl-C).
struct Context {
    std::string program;
    std::string display;
    std::string folder;
    bool hog = false;
    std::atomic<bool> interrupted{false};

    // Sleeps, but gives up at once (by Interrupted) when the user asked to stop.
    void wait(double seconds) const {
        const double until = now_s() + seconds;
        while (now_s() < until) {
            if (interrupted.load()) {
                throw Interrupted();
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.02, until - now_s())));
        }
    }
};

void run_quietly(const std::string& command) {
    std::system((command + " >/dev/null 2>&1").c_str());
}

// Sends SIGSTOP to processes and SIGCONT again when it goes, on every way out.
class Freeze {
public:
    explicit Freeze(std::vector<pid_t> pids) : pids_(std::move(pids)) {
        for (const pid_t pid : pids_) {
            kill(pid, SIGSTOP);
        }
    }
    ~Freeze() { thaw(); }
    Freeze(const Freeze&) = delete;
    Freeze& operator=(const Freeze&) = delete;
    void thaw() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGCONT);
        }
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

// The program's window through X: found by its process id, pinged to see its GUI thread turn, closed
// as a window manager's close button does.
class WindowProbe {
public:
    explicit WindowProbe(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        delete_window_ = atom("WM_DELETE_WINDOW");
        pid_atom_ = atom("_NET_WM_PID");
        // A window answers a ping by sending it to the root, for the masks a window manager selects there.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~WindowProbe() {
        stop_pinging();
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    WindowProbe(const WindowProbe&) = delete;
    WindowProbe& operator=(const WindowProbe&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The largest viewable top-level window of process `pid`.
    std::optional<xcb_window_t> find_window(pid_t pid) {
        std::lock_guard lock(mutex_);
        return find_window_locked(pid);
    }

    // x, y, width, height.
    std::optional<std::array<int, 4>> geometry(xcb_window_t window) {
        std::lock_guard lock(mutex_);
        return geometry_locked(window);
    }

    // Pings the window of `pid` every 10 ms on a thread of its own until stop_pinging(). A window that
    // goes (one shown briefly at start) is replaced by the process's window found then.
    void start_pinging(xcb_window_t window, pid_t pid) {
        stop_pinging();
        longest_gap_s_ = 0.0;
        longest_reply_s_ = 0.0;
        replies_ = 0;
        window_.store(window);
        running_.store(true);
        pinger_ = std::thread([this, pid] { ping_loop(pid); });
    }
    void stop_pinging() {
        running_.store(false);
        if (pinger_.joinable()) {
            pinger_.join();
        }
    }
    // The window pinged last.
    xcb_window_t window() const { return window_.load(); }
    // The longest gap between two replies (or from the last reply to the end of pinging), seconds.
    double longest_gap_s() const { return longest_gap_s_; }
    double longest_reply_s() const { return longest_reply_s_; }
    int replies() const { return replies_; }

    // What a window manager sends for its close button.
    void request_close(xcb_window_t window) {
        std::lock_guard lock(mutex_);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = delete_window_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

private:
    std::optional<xcb_window_t> find_window_locked(pid_t pid) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree == nullptr) {
            return std::nullopt;
        }
        std::optional<xcb_window_t> found;
        int largest = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            if (window_pid(window) != pid) {
                continue;
            }
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr);
            const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                  attributes->override_redirect == 0;
            std::free(attributes);
            const std::optional<std::array<int, 4>> box = geometry_locked(window);
            if (viewable && box && (*box)[2] * (*box)[3] > largest) {
                largest = (*box)[2] * (*box)[3];
                found = window;
            }
        }
        std::free(tree);
        return found;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    pid_t window_pid(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        pid_t pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(reply), 4);
            pid = static_cast<pid_t>(value);
        }
        std::free(reply);
        return pid;
    }

    std::optional<std::array<int, 4>> geometry_locked(xcb_window_t window) {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (reply == nullptr) {
            return std::nullopt;
        }
        const std::array<int, 4> box{reply->x, reply->y, reply->width, reply->height};
        std::free(reply);
        return box;
    }

    void ping_loop(pid_t pid) {
        std::uint32_t serial = 1;
        std::vector<double> sent; // by serial - 1
        double last_reply = now_s();
        while (running_.load()) {
            const double started = now_s();
            {
                std::lock_guard lock(mutex_);
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window_.load();
                message.type = protocols_;
                message.data.data32[0] = ping_;
                message.data.data32[1] = serial;
                message.data.data32[2] = window_.load();
                xcb_send_event(connection_, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(connection_);
                sent.push_back(started);
                ++serial;
            }
            while (now_s() - started < k_ping_interval_s) {
                xcb_generic_event_t* event = nullptr;
                {
                    std::lock_guard lock(mutex_);
                    event = xcb_poll_for_event(connection_);
                }
                if (event == nullptr) {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    continue;
                }
                if (event->response_type == 0 &&
                    reinterpret_cast<const xcb_generic_error_t*>(event)->error_code == XCB_WINDOW) {
                    std::lock_guard lock(mutex_);
                    if (const std::optional<xcb_window_t> found = find_window_locked(pid)) {
                        window_.store(*found);
                    }
                }
                if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                    const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    const std::uint32_t answered = reply->data.data32[1];
                    if (reply->type == protocols_ && reply->data.data32[0] == ping_ && answered >= 1 &&
                        answered <= sent.size()) {
                        const double at = now_s();
                        longest_gap_s_ = std::max(longest_gap_s_, at - last_reply);
                        longest_reply_s_ = std::max(longest_reply_s_, at - sent[answered - 1]);
                        last_reply = at;
                        ++replies_;
                    }
                }
                std::free(event);
            }
        }
        longest_gap_s_ = std::max(longest_gap_s_, now_s() - last_reply);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t ping_ = 0;
    xcb_atom_t delete_window_ = 0;
    xcb_atom_t pid_atom_ = 0;
    std::mutex mutex_; // the connection, between the pinger and the rest
    std::atomic<xcb_window_t> window_{0};
    std::thread pinger_;
    std::atomic<bool> running_{false};
    double longest_gap_s_ = 0.0; // the pinger's until stop_pinging() returned
    double longest_reply_s_ = 0.0;
    int replies_ = 0;
};

// One run of klangor1, driven like a child drives it.
class ProgramRun {
public:
    ProgramRun(const Context& context, const std::string& log_path)
        : context_(context), probe_(context.display), program_({context.program}, log_path),
          started_s_(now_s()) {}
    ~ProgramRun() { probe_.stop_pinging(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits up to `limit` s for the window; then points the keyboard at it (no window manager: keys go
    // to the window under the pointer), closes the about panel and starts pinging. The seconds from the
    // start to the window, or nothing.
    std::optional<double> wait_for_window(double limit) {
        while (now_s() - started_s_ < limit && program_.running()) {
            if (const std::optional<xcb_window_t> found = probe_.find_window(program_.pid())) {
                window_ = *found;
                const double after = now_s() - started_s_;
                probe_.start_pinging(window_, program_.pid());
                context_.wait(1.0);
                window_ = probe_.window(); // the one shown first may have gone
                if (const auto box = probe_.geometry(window_)) {
                    run_quietly("xdotool mousemove " + std::to_string((*box)[0] + 5) + " " +
                                std::to_string((*box)[1] + (*box)[3] - 5));
                }
                key("Return"); // the about panel's OK has the focus at start
                context_.wait(0.5);
                return after;
            }
            context_.wait(0.05);
        }
        return std::nullopt;
    }

    void key(const char* name) const { run_quietly(std::string("xdotool key ") + name); }

    // One exercise as a child does it: Enter until it starts, then Up until it counts. An Enter during
    // the pattern or before the answer does nothing, nor does an Up during the pattern or after the
    // answer, so pressing them again and again gives one answer, whatever the pattern's length.
    // `after_first_enter` runs right after the first Enter, `before_answer` when the pattern has begun.
    void exercise(const std::function<void()>& before_answer = {},
                  const std::function<void()>& after_first_enter = {}) {
        for (int press = 0; press < k_enter_presses; ++press) {
            key("Return");
            if (press == 0 && after_first_enter) {
                after_first_enter();
            }
            context_.wait(k_enter_every_s);
        }
        if (before_answer) {
            before_answer();
        }
        for (int press = 0; press < k_answer_presses; ++press) {
            key("Up");
            context_.wait(1.0);
        }
        ++answers_;
        context_.wait(k_after_s);
    }
    int answers() const { return answers_; }

    // Asks the window to close; the seconds to the program's end, or nothing when it was killed.
    std::optional<double> close() {
        probe_.stop_pinging();
        const double asked = now_s();
        if (window_ != 0) {
            window_ = probe_.window();
            probe_.request_close(window_);
        } else {
            return std::nullopt;
        }
        if (program_.wait_for_exit(k_close_limit_s)) {
            return now_s() - asked;
        }
        program_.stop();
        return std::nullopt;
    }
    void kill_now() { program_.stop(); }

    double longest_stall_s() const { return probe_.longest_gap_s(); }
    bool pinged() const { return probe_.replies() > 0; }

private:
    const Context& context_;
    WindowProbe probe_;
    bench::BackgroundProcess program_;
    double started_s_;
    xcb_window_t window_ = 0;
    int answers_ = 0;
};

// What one row found; negative or empty: not measured.
struct RowResult {
    int row = 0;
    std::string skipped; // why, when the row could not run
    int given = 0;
    int stored = -1;
    int stored_after_restart = -1; // -1: nothing beside the record, no second start
    std::optional<double> stall_s;
    std::optional<double> sound_back_s;
    bool sound_row = false;
    std::optional<double> close_s;
    std::string note;
};

std::string record_folder(const std::string& row_folder) {
    return row_folder + "/data/klangor";
}
std::string record_path(const std::string& row_folder) {
    return record_folder(row_folder) + "/verlauf.sqlite";
}

// Rows in the record's attempts table; -1 when it cannot be read.
int count_attempts(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        return 0;
    }
    const QString name = QStringLiteral("bench_count");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(path));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM attempts")) && query.next()) {
                count = query.value(0).toInt();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// Files beside the record that are not the record itself: a journal of answers not yet written.
std::vector<std::string> beside_record(const std::string& row_folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(record_folder(row_folder), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("verlauf.sqlite", 0) != 0 && name.find(".ini") == std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

// Stores what the run left: attempts now, and after one more short start if something waits beside the
// record.
void count_stored(const Context& context, const std::string& row_folder, RowResult& result) {
    result.stored = count_attempts(record_path(row_folder));
    const std::vector<std::string> waiting = beside_record(row_folder);
    if (waiting.empty()) {
        return;
    }
    std::string names;
    for (const std::string& name : waiting) {
        names += (names.empty() ? "" : ",") + name;
    }
    result.note += "beside the record: " + names + "; ";
    ProgramRun again(context, row_folder + "/second_start.log");
    if (again.wait_for_window(k_window_limit_s)) {
        context.wait(2.0);
    }
    again.close();
    result.stored_after_restart = count_attempts(record_path(row_folder));
}

// Holds the record's write lock from a second connection, as a backup tool or a second instance does.
class RecordLock {
public:
    RecordLock(const std::string& path, double seconds, const Context& context) {
        holder_ = std::thread([this, path, seconds, &context] {
            const QString name = QStringLiteral("bench_lock");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(QString::fromStdString(path));
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
                if (db.open()) {
                    QSqlQuery query(db);
                    held_.store(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
                    const double until = now_s() + seconds;
                    while (held_.load() && now_s() < until && !context.interrupted.load()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    query.exec(QStringLiteral("ROLLBACK"));
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(name);
            done_.store(true);
        });
        while (!held_.load() && !done_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        taken_ = held_.load();
    }
    ~RecordLock() {
        if (holder_.joinable()) {
            holder_.join();
        }
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    // Whether BEGIN EXCLUSIVE succeeded.
    bool taken() const { return taken_; }

private:
    std::thread holder_;
    std::atomic<bool> held_{false};
    std::atomic<bool> done_{false};
    bool taken_ = false;
};

// A small disk for the record, mounted for the row and unmounted on every way out.
class SmallDisk {
public:
    SmallDisk(const std::string& where, const char* size) : where_(where) {
        std::filesystem::create_directories(where);
        const std::string options = std::string("size=") + size + ",mode=0700";
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) {
            problem_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& problem() const { return problem_; }

    // Fills it to the last byte with a ballast file.
    void fill() {
        std::FILE* ballast = std::fopen((where_ + "/ballast").c_str(), "wb");
        if (ballast == nullptr) {
            return;
        }
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), ballast) == block.size()) {
        }
        std::fclose(ballast);
        // A last few bytes, below a block.
        std::FILE* rest = std::fopen((where_ + "/ballast2").c_str(), "wb");
        if (rest != nullptr) {
            while (std::fputc('x', rest) != EOF && std::fflush(rest) == 0) {
            }
            std::fclose(rest);
        }
    }
    void free_space() {
        std::error_code ignored;
        std::filesystem::remove(where_ + "/ballast", ignored);
        std::filesystem::remove(where_ + "/ballast2", ignored);
    }

private:
    std::string where_;
    bool mounted_ = false;
    std::string problem_;
};

// The seconds from `from_s` to the first loud frame the sink played after it.
std::optional<double> first_tone_after(const bench::PrivateSoundServer& sound, double from_s) {
    std::ifstream raw(sound.recording_path(), std::ios::binary);
    std::vector<std::int16_t> frame(2);
    const auto from_ns = static_cast<std::int64_t>(from_s * 1e9);
    for (const bench::ArrivedChunk& chunk : sound.arrivals()) {
        bool loud = false;
        for (int i = 0; i < chunk.frames; ++i) {
            if (!raw.read(reinterpret_cast<char*>(frame.data()), 4)) {
                return std::nullopt;
            }
            loud = loud || std::abs(frame[0]) > k_loud_sample || std::abs(frame[1]) > k_loud_sample;
        }
        if (loud && chunk.arrival_ns >= from_ns) {
            return static_cast<double>(chunk.arrival_ns - from_ns) / 1e9;
        }
    }
    return std::nullopt;
}

// The private PostgreSQL's processes: the postmaster and every process it started.
std::vector<pid_t> cluster_processes(const PgServer& server) {
    std::ifstream pid_file(server.socket_dir().toStdString() + "/data/postmaster.pid");
    pid_t postmaster = -1;
    pid_file >> postmaster;
    std::vector<pid_t> pids;
    if (postmaster <= 0) {
        return pids;
    }
    pids.push_back(postmaster);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...: the name may hold spaces, so read after its closing bracket.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = -1;
        rest >> state >> parent;
        if (parent == postmaster) {
            pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
    }
    return pids;
}

// Points the program at the row's own folders.
void use_row_folder(const std::string& row_folder) {
    std::filesystem::create_directories(row_folder + "/data");
    std::filesystem::create_directories(row_folder + "/config");
    setenv("XDG_DATA_HOME", (row_folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (row_folder + "/config").c_str(), 1);
    setenv("KLANGOR_SHARED_RECORD", "aus", 1);
}

std::unique_ptr<bench::PrivateSoundServer> start_sound(const std::string& row_folder, RowResult& result) {
    auto sound = std::make_unique<bench::PrivateSoundServer>(bench::PrivateSoundServer::Kind::pulseaudio);
    if (!sound->ok()) {
        result.skipped = "no sound server: " + sound->problem();
        return nullptr;
    }
    // A client that loses its server must not start one of its own.
    const std::string client_config = row_folder + "/pulse-client.conf";
    std::ofstream(client_config) << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", client_config.c_str(), 1);
    return sound;
}

// The answers given, the longest stall, and the close.
void finish_run(ProgramRun& run, RowResult& result) {
    result.given = run.answers();
    if (run.pinged()) {
        result.stall_s = run.longest_stall_s();
    }
    result.close_s = run.close();
    if (!result.close_s) {
        result.note += "did not end, killed; ";
    }
}

RowResult run_row(const Context& context, int row) {
    RowResult result;
    result.row = row;
    const std::string row_folder =
        context.folder + "/row" + std::to_string(row) + (context.hog ? "_hog" : "");
    std::filesystem::create_directories(row_folder);
    use_row_folder(row_folder);
    std::unique_ptr<SmallDisk> disk;
    if (row == 2) {
        disk = std::make_unique<SmallDisk>(row_folder + "/data", "4m");
        if (!disk->mounted()) {
            result.skipped = "no tmpfs for the record (mount: " + disk->problem() + "; run as root)";
            return result;
        }
    }
    std::unique_ptr<PgServer> pg;
    if (row == 5) {
        pg = std::make_unique<PgServer>(false);
        if (!pg->error().isEmpty() || !pg->running() ||
            !pg->create_shared_database(QStringLiteral("klangor")) ||
            !pg->add_login(QStringLiteral("bench"), QStringLiteral("b"))) {
            result.skipped = "no PostgreSQL: " + pg->error().toStdString();
            return result;
        }
        // A local socket: no TLS needed, and trusted logins.
        const std::string connection = "host=" + pg->socket_dir().toStdString() +
                                       " port=" + std::to_string(pg->port()) + " dbname=klangor user=bench";
        setenv("KLANGOR_SHARED_RECORD", connection.c_str(), 1);
    }
    std::unique_ptr<bench::PrivateSoundServer> sound = start_sound(row_folder, result);
    if (!sound) {
        return result;
    }
    std::unique_ptr<bench::CpuHog> hog;
    if (context.hog) {
        hog = std::make_unique<bench::CpuHog>(120);
    }
    std::unique_ptr<Freeze> frozen_sound;
    if (row == 4) {
        frozen_sound = std::make_unique<Freeze>(std::vector<pid_t>{sound->server_pid()});
    }
    ProgramRun run(context, row_folder + "/klangor1.log");
    std::optional<double> window_s;
    double returned_s = 0.0;
    if (row == 4) {
        window_s = run.wait_for_window(k_frozen_at_start_s);
        context.wait(k_frozen_at_start_s - (window_s ? *window_s : k_frozen_at_start_s));
        returned_s = now_s();
        frozen_sound->thaw();
        result.note += "thawed 6 s after start; ";
    }
    if (!window_s) {
        window_s = run.wait_for_window(k_window_limit_s + (row == 4 ? 6.0 : 0.0));
    }
    if (!window_s) {
        result.note += "no window after " + std::to_string(static_cast<int>(k_window_limit_s)) + " s; ";
        run.kill_now();
        count_stored(context, row_folder, result);
        return result;
    }
    char window_note[64];
    std::snprintf(window_note, sizeof window_note, "window after %.1f s; ", *window_s);
    result.note += window_note;

    switch (row) {
    case 1: {
        std::unique_ptr<RecordLock> lock;
        run.exercise([&] {
            // Held over this answer and into the next exercise: taken once the pattern has surely ended,
            // so the answer's write meets it whatever the pattern's length.
            context.wait(4.0);
            lock = std::make_unique<RecordLock>(record_path(row_folder), 6.0, context);
            if (!lock->taken()) {
                result.note += "lock not taken; ";
            }
        });
        run.exercise();
        run.exercise();
        break;
    }
    case 2:
        run.exercise();
        disk->fill();
        run.exercise();
        run.exercise();
        disk->free_space();
        run.exercise();
        break;
    case 3:
        run.exercise();
        // The server goes away as the pattern begins and is back while it still plays: the pattern's
        // tones after the return tell when the sound is back.
        context.wait(2 * k_enter_every_s); // a replay of the right pattern has ended
        run.exercise({}, [&] {
            context.wait(k_lead_in_s);
            sound->crash();
            context.wait(0.5);
            if (!sound->restart()) {
                result.note += "server did not come back: " + sound->problem() + "; ";
            }
            returned_s = now_s();
        });
        run.exercise();
        break;
    case 4:
        run.exercise();
        run.exercise();
        break;
    case 5: {
        run.exercise();
        run.exercise();
        Freeze frozen_pg(cluster_processes(*pg));
        run.exercise(); // its sync meets the frozen server
        context.wait(1.0);
        finish_run(run, result);
        break;
    }
    default:
        for (int i = 0; i < 3; ++i) {
            run.exercise();
        }
        break;
    }
    if (row != 5) {
        finish_run(run, result);
    }
    count_stored(context, row_folder, result);
    if (row == 3 || row == 4) {
        result.sound_row = true;
        sound->stop_recording();
        result.sound_back_s = first_tone_after(*sound, returned_s);
    }
    return result;
}

std::string seconds(const std::optional<double>& value, const char* missing) {
    if (!value) {
        return missing;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

const char* row_name(int row) {
    switch (row) {
    case 1:
        return "record locked 6 s";
    case 2:
        return "record disk full";
    case 3:
        return "sound server restarts";
    case 4:
        return "sound server frozen";
    case 5:
        return "PostgreSQL frozen";
    default:
        return "nothing fails";
    }
}

void print_table(const std::vector<RowResult>& results, bool hog) {
    std::printf("\nklangor1, %s; stall: longest gap between the window's ping replies\n",
                hog ? "under stress-ng --cpu 2" : "idle");
    std::printf("%-3s %-22s %6s %7s %9s %9s %12s %10s  %s\n", "row", "what fails", "given", "stored",
                "restart", "stall s", "return>tone", "close>end", "note");
    for (const RowResult& r : results) {
        if (!r.skipped.empty()) {
            std::printf("%-3d %-22s skipped: %s\n", r.row, row_name(r.row), r.skipped.c_str());
            continue;
        }
        const std::string after = r.stored_after_restart < 0 ? "-" : std::to_string(r.stored_after_restart);
        std::printf("%-3d %-22s %6d %7d %9s %9s %12s %10s  %s\n", r.row, row_name(r.row), r.given, r.stored,
                    after.c_str(), seconds(r.stall_s, "no window").c_str(),
                    r.sound_row ? seconds(r.sound_back_s, "none").c_str() : "-",
                    seconds(r.close_s, "killed").c_str(), r.note.c_str());
    }
    std::printf(
        "return>tone: row 3, the server returns while a pattern plays; row 4, an exercise is started at "
        "the thaw, and its first tone is due %.1f s later\n",
        k_lead_in_s);
    std::fflush(stdout);
}

// A display number nobody uses.
std::string free_display(const std::string& wanted) {
    int number = std::atoi(wanted.c_str() + (wanted.empty() ? 0 : 1));
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") && number < 99) {
        ++number;
    }
    return ":" + std::to_string(number);
}

} // namespace

int main(int argc, char* argv[]) {
    // Ctrl-C and the like are taken by a thread, so every child started here is stopped on the way out.
    sigset_t termination;
    sigemptyset(&termination);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        sigaddset(&termination, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    QCoreApplication application(argc, argv);
    Context context;
    context.program = KLANGOR1_PATH;
    std::vector<int> rows{1, 2, 3, 4, 5};
    std::string display = ":17";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) {
            rows.clear();
            std::istringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                rows.push_back(std::atoi(item.c_str()));
            }
        } else if (arg == "--hog") {
            context.hog = true;
        } else if (arg == "--display" && i + 1 < argc) {
            display = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rows 1,2,3,4,5] [--hog] [--display :N]\n", argv[0]);
            return 2;
        }
    }
    std::thread signal_watch([&context, &termination] {
        int received = 0;
        sigwait(&termination, &received);
        if (received != SIGUSR1) {
            context.interrupted.store(true);
        }
    });

    char folder_template[] = "/tmp/klangor_reliability_XXXXXX";
    int status = 0;
    if (mkdtemp(folder_template) == nullptr) {
        std::fprintf(stderr, "no temporary folder\n");
        status = 1;
    } else {
        context.folder = folder_template;
        context.display = free_display(display);
        setenv("DISPLAY", context.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("KLANGOR_AUDIO_OUT");
        std::vector<RowResult> results;
        try {
            bench::BackgroundProcess xvfb(
                {"Xvfb", context.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            context.wait(1.5);
            if (!WindowProbe(context.display).connected()) {
                std::fprintf(stderr, "no X display %s (Xvfb)\n", context.display.c_str());
                status = 1;
            } else {
                for (const int row : rows) {
                    std::fprintf(stderr, "row %d: %s%s\n", row, row_name(row), context.hog ? " (hog)" : "");
                    results.push_back(run_row(context, row));
                }
            }
        } catch (const Interrupted&) {
            std::fprintf(stderr, "interrupted: every program started here was stopped\n");
            status = 130;
        }
        print_table(results, context.hog);
        if (std::getenv("KLANGOR_BENCH_DETAIL") != nullptr) {
            std::fprintf(stderr, "logs and records kept in %s\n", context.folder.c_str());
        } else {
            std::error_code ignored;
            std::filesystem::remove_all(context.folder, ignored);
        }
    }
    pthread_kill(signal_watch.native_handle(), SIGUSR1);
    signal_watch.join();
    return status;
}
