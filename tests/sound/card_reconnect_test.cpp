#include "sound/audio_driver_card.h"
#include "sound/audio_driver_reconnecting.h"
#include "sound/audio_engine.h"
#include "sound/audio_source.h"
#include "sound/sound_output.h"

#include "platform/clock_virtual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace klangor {
namespace {

// Only against hanging: every wait here ends as soon as what it waits for has happened.
constexpr auto k_guard = std::chrono::seconds(30);

bool wait_until(const std::function<bool()>& happened, std::chrono::milliseconds guard = k_guard) {
    const auto give_up = std::chrono::steady_clock::now() + guard;
    while (!happened()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `work` on a thread of its own; true when it returned within the guard. A call that hangs is left
// behind (the test fails rather than hangs).
bool returns(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(k_guard) == std::future_status::ready;
}

// A sound server the test switches on and off, and the latency its next stream gets.
struct FakeServer {
    std::atomic<bool> up{true};
    std::atomic<double> latency_ms{21.3};
    std::atomic<int> streams{0}; // streams opened on it so far
};

// A card on the fake server: it opens while the server is up and is lost once it goes down.
class FakeServerCard final : public AudioDriver {
public:
    explicit FakeServerCard(FakeServer& server) : server_(server) {}
    bool open(AudioRenderer& /*renderer*/) override {
        if (!server_.up.load()) {
            return false;
        }
        latency_ms_ = server_.latency_ms.load();
        server_.streams.fetch_add(1);
        return true;
    }
    void start() override {}
    void stop() override {}
    double latency_ms() const override { return latency_ms_; }
    std::string description() const override { return "Soundkarte"; }
    std::string server_name() const override { return "Testserver"; }
    bool lost() const override { return !server_.up.load(); }

private:
    FakeServer& server_;
    double latency_ms_ = 0.0;
};

constexpr ReconnectTiming k_quick{std::chrono::milliseconds(10), std::chrono::milliseconds(10)};

EngineCommand tone_at(std::uint32_t time_ms) {
    EngineCommand command;
    command.kind = EngineCommand::Kind::midi;
    command.source = 0;
    command.time_ms = time_ms;
    command.message = 0x403C90;
    return command;
}

// An engine whose output is the reconnecting card on a fake server.
struct EngineOnFakeServer {
    explicit EngineOnFakeServer(FakeServer& server)
        : ways{[&server]() -> std::unique_ptr<AudioDriver> {
              return std::make_unique<FakeServerCard>(server);
          }} {
        auto owned =
            std::make_unique<AudioDriverReconnecting>(engine.sample_rate(), clock, ways, ways, k_quick);
        card = owned.get();
        started = engine.start(std::move(owned));
    }
    ~EngineOnFakeServer() { engine.stop(); }
    EngineOnFakeServer(const EngineOnFakeServer&) = delete;
    EngineOnFakeServer& operator=(const EngineOnFakeServer&) = delete;

    bool card_waits() const {
        const auto phase = card->phase();
        return phase == AudioDriverReconnecting::Phase::ready ||
               phase == AudioDriverReconnecting::Phase::lost_ready;
    }

    std::vector<AudioDriverCard::Way> ways;
    ClockVirtual clock{1000};
    AudioEngine engine;
    AudioDriverReconnecting* card = nullptr;
    bool started = false;
};

// The server goes away while the card plays and comes back with another latency: the output notices,
// says so, renders silently meanwhile (so what is sent is still placed and the next pattern may start),
// and takes up the new stream between two patterns with the new stream's latency. The loss is counted
// once.
TEST(CardReconnect, ServerThatGoesAwayAndReturnsIsTakenUpAgainWithItsNewLatency) {
    FakeServer server;
    EngineOnFakeServer output(server);
    ASSERT_TRUE(output.started);
    AudioEngine& engine = output.engine;
    AudioDriverReconnecting& card = *output.card;
    const ClockVirtual& clock = output.clock;

    ASSERT_TRUE(wait_until([&card] { return card.phase() == AudioDriverReconnecting::Phase::ready; }));
    EXPECT_EQ(engine.notice(), AudioDriverReconnecting::k_ready_notice);
    EXPECT_EQ(engine.output_summary(), "") << "nothing plays through the card before the next pattern";
    ASSERT_TRUE(engine.grow_between_patterns());
    EXPECT_DOUBLE_EQ(engine.latency_ms(), 21.3);
    EXPECT_EQ(engine.output_summary(), "Ausgabe: Testserver, 21 ms");
    EXPECT_EQ(engine.notice(), "");

    server.up.store(false);
    ASSERT_TRUE(wait_until([&card] { return card.phase() == AudioDriverReconnecting::Phase::lost; }));
    EXPECT_EQ(engine.notice(), AudioDriverReconnecting::k_lost_notice);
    EXPECT_EQ(engine.output_summary(), "");
    EXPECT_DOUBLE_EQ(engine.latency_ms(), 21.3) << "a pattern already placed keeps its latency";
    ASSERT_TRUE(engine.send(tone_at(clock.time_ms())));

    server.latency_ms.store(42.0);
    server.up.store(true);
    // Taken up only once the silent output has placed the tone sent while the server was away.
    ASSERT_TRUE(wait_until([&engine] { return engine.grow_between_patterns(); }));
    EXPECT_DOUBLE_EQ(engine.latency_ms(), 42.0) << "the heard time is learned from the new stream";
    EXPECT_EQ(engine.output_summary(), "Ausgabe: Testserver, 42 ms");
    EXPECT_EQ(engine.notice(), "");
    EXPECT_EQ(card.losses(), 1);
    EXPECT_EQ(server.streams.load(), 2);
    engine.stop();
}

// A server that is not there at the start is waited for in the background, as one that went away is.
TEST(CardReconnect, ServerThatStartsLaterIsTakenUp) {
    FakeServer server;
    server.up.store(false);
    EngineOnFakeServer output(server);
    ASSERT_TRUE(output.started);
    AudioEngine& engine = output.engine;
    AudioDriverReconnecting& card = *output.card;
    ASSERT_TRUE(wait_until([&card] { return card.phase() == AudioDriverReconnecting::Phase::no_card; }));
    EXPECT_EQ(engine.notice(), AudioEngine::k_no_card_notice);
    EXPECT_FALSE(engine.grow_between_patterns());

    server.up.store(true);
    ASSERT_TRUE(wait_until([&engine] { return engine.grow_between_patterns(); }));
    EXPECT_EQ(engine.output_summary(), "Ausgabe: Testserver, 21 ms");
    EXPECT_EQ(card.losses(), 0);
    engine.stop();
}

struct TakeUpCase {
    const char* name;
    bool after_loss;      // a card played before its server went away; else the server starts late
    double card_latency;  // of the card that opens now
    bool pattern_playing; // when the card is ready
    bool tone_waits;      // a tone sent earlier is not placed yet
    bool taken_at_once;   // the card plays from the take-up on
    double latency_at_once;
    double latency_next_pattern; // 0: not looked at
};

void PrintTo(const TakeUpCase& c, std::ostream* out) {
    *out << c.name;
}

class CardTakeUp : public ::testing::TestWithParam<TakeUpCase> {};

// A card that opens in the background is heard as soon as the engine can take it up: at once while no
// pattern plays; during a pattern only if it can play what is placed at the present latency, which then
// stays until the next pattern, so the pattern's tones and lights keep their time.
TEST_P(CardTakeUp, CardIsTakenUpAsSoonAsWhatIsPlacedKeepsItsTime) {
    const TakeUpCase& c = GetParam();
    FakeServer server;
    server.up.store(c.after_loss);
    EngineOnFakeServer output(server);
    ASSERT_TRUE(output.started);
    if (c.after_loss) {
        ASSERT_TRUE(wait_until([&output] { return output.card_waits(); }));
        ASSERT_TRUE(output.engine.take_up_ready_output(false));
        ASSERT_DOUBLE_EQ(output.engine.latency_ms(), 21.3);
        server.up.store(false);
        ASSERT_TRUE(
            wait_until([&output] { return output.card->phase() == AudioDriverReconnecting::Phase::lost; }));
    }
    const double latency_before = output.engine.latency_ms();
    if (c.tone_waits) {
        ASSERT_TRUE(output.engine.send(tone_at(output.clock.time_ms() + 100000)));
    }
    server.latency_ms.store(c.card_latency);
    server.up.store(true);
    ASSERT_TRUE(wait_until([&output] { return output.card_waits(); }));

    EXPECT_EQ(output.engine.take_up_ready_output(c.pattern_playing), c.taken_at_once);
    EXPECT_DOUBLE_EQ(output.engine.latency_ms(), c.latency_at_once == 0 ? latency_before : c.latency_at_once);
    EXPECT_EQ(output.card->phase() == AudioDriverReconnecting::Phase::playing, c.taken_at_once);
    if (c.latency_next_pattern == 0) {
        return;
    }
    // The pattern has ended: what was not taken up is now, and the next pattern has the card's latency.
    output.engine.take_up_ready_output(false);
    output.engine.grow_between_patterns();
    EXPECT_DOUBLE_EQ(output.engine.latency_ms(), c.latency_next_pattern);
    EXPECT_EQ(output.engine.notice(), "");
    EXPECT_FALSE(output.engine.grow_between_patterns()) << "the new latency is taken once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardTakeUp,
    ::testing::Values(
        TakeUpCase{"StartIdle", false, 21.3, false, false, true, 21.3, 21.3},
        // The stand-in's few milliseconds cannot be kept by a card: the pattern stays silent.
        TakeUpCase{"StartDuringPattern", false, 21.3, true, false, false, 0, 21.3},
        TakeUpCase{"ReturnIdle", true, 42.0, false, false, true, 42.0, 42.0},
        TakeUpCase{"ReturnDuringPatternSameLatency", true, 21.3, true, false, true, 21.3, 21.3},
        TakeUpCase{"ReturnDuringPatternWithinSlack", true, 21.3 + AudioEngine::k_take_up_slack_ms, true,
                   false, true, 21.3, 21.3 + AudioEngine::k_take_up_slack_ms},
        TakeUpCase{"ReturnDuringPatternLater", true, 42.0, true, false, false, 0, 42.0},
        // Not playing, but a tone still waits to be placed: it keeps its time as a pattern's would.
        TakeUpCase{"ReturnIdleWithToneWaiting", true, 42.0, false, true, false, 0, 0},
        TakeUpCase{"ReturnIdleWithToneWaitingSameLatency", true, 21.3, false, true, true, 21.3, 0}),
    [](const ::testing::TestParamInfo<TakeUpCase>& info) { return std::string(info.param.name); });

// A way that never returns (a server that accepts but never answers, in a library that waits without
// end) holds neither the start nor the end: the output starts silent at once and stops at once, and the
// way, when it returns at last, finds the output gone and touches nothing of it.
TEST(CardReconnect, WayThatHangsHoldsNeitherTheStartNorTheEnd) {
    struct Hang {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
    };
    auto hang = std::make_shared<Hang>();
    FakeServer server;
    const std::vector<AudioDriverCard::Way> ways{[hang, &server]() -> std::unique_ptr<AudioDriver> {
        hang->entered.store(true);
        std::unique_lock lock(hang->mutex);
        hang->released.wait(lock, [&hang] { return hang->release; });
        hang->left.store(true);
        return std::make_unique<FakeServerCard>(server);
    }};
    ClockVirtual clock(1000);
    std::optional<AudioEngine> engine;
    engine.emplace();
    AudioDriverReconnecting* card = nullptr;
    ASSERT_TRUE(returns([&] {
        auto owned =
            std::make_unique<AudioDriverReconnecting>(engine->sample_rate(), clock, ways, ways, k_quick);
        card = owned.get();
        EXPECT_TRUE(engine->start(std::move(owned)));
    }));
    ASSERT_TRUE(wait_until([&hang] { return hang->entered.load(); }));
    EXPECT_EQ(engine->notice(), AudioDriverReconnecting::k_opening_notice);
    EXPECT_EQ(card->phase(), AudioDriverReconnecting::Phase::opening);
    EXPECT_TRUE(engine->send(tone_at(clock.time_ms()))) << "the exercise goes on without sound";
    EXPECT_FALSE(engine->grow_between_patterns());

    ASSERT_TRUE(returns([&engine] { engine.reset(); })) << "the end waited for the server";
    {
        const std::lock_guard lock(hang->mutex);
        hang->release = true;
    }
    hang->released.notify_all();
    ASSERT_TRUE(wait_until([&hang] { return hang->left.load(); }));
    // The card it opened is closed by the keeper, which then ends; nothing was taken up.
    EXPECT_TRUE(wait_until([&server] { return server.streams.load() == 1; }));
}

#ifdef KLANGOR_HAVE_PULSE

// Sets an environment variable for the test's length.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (before_) {
            setenv(name_, before_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// A folder of its own under the temporary folder, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = "/tmp/klangor_sound_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::system(("rm -rf '" + path_ + "'").c_str());
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A sound server that is frozen: its socket accepts, but nothing ever answers.
class FrozenServer {
public:
    explicit FrozenServer(const std::string& socket_path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener_, 8) != 0) {
            return;
        }
        listening_ = true;
        thread_ = std::thread([this] {
            while (!ending_.load()) {
                pollfd waiting{listener_, POLLIN, 0};
                if (poll(&waiting, 1, 20) > 0) {
                    const int client = accept(listener_, nullptr, nullptr);
                    if (client >= 0) {
                        const std::lock_guard lock(mutex_);
                        clients_.push_back(client); // kept open, never read, never answered
                    }
                }
            }
        });
    }
    ~FrozenServer() {
        ending_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        for (const int client : clients_) {
            close(client);
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;

    bool listening() const { return listening_; }
    std::size_t clients() const {
        const std::lock_guard lock(mutex_);
        return clients_.size();
    }

private:
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> ending_{false};
    mutable std::mutex mutex_;
    std::vector<int> clients_;
    std::thread thread_;
};

// The program's own sound output, with the desktop's sound server frozen: the output is built at once,
// the status line says the sound is not ready yet, and the end comes at once while the server is still
// waited for.
TEST(CardReconnect, FrozenPulseServerHoldsNeitherTheStartNorTheEnd) {
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string socket_path = folder.path() + "/native";
    const FrozenServer server(socket_path);
    ASSERT_TRUE(server.listening());
    const ScopedVariable pulse("PULSE_SERVER", "unix:" + socket_path);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path()); // no PipeWire there
    const ScopedVariable remote("PIPEWIRE_REMOTE", folder.path() + "/no-pipewire");
    const ScopedVariable sdl("SDL_AUDIODRIVER", "dummy"); // SDL's own pulse connection waits without end
    const ScopedVariable output("KLANGOR_AUDIO_OUT", "");

    ClockVirtual clock(1000);
    std::optional<SoundOutput> sound;
    ASSERT_TRUE(returns([&] { sound.emplace(clock); })) << "the start waited for the server";
    ASSERT_TRUE(wait_until([&server] { return server.clients() > 0; }));
    EXPECT_EQ(sound->notice().rfind(AudioDriverReconnecting::k_opening_notice, 0), 0U) << sound->notice();
    ASSERT_TRUE(returns([&sound] { sound.reset(); })) << "the end waited for the server";
}

// A PulseAudio server of the test's own, in a folder of its own, with a pipe sink whose output the test
// reads: whether sound other than silence reached it.
class PrivatePulse {
public:
    explicit PrivatePulse(const std::string& folder) : folder_(folder), fifo_(folder + "/sink.raw") {}
    ~PrivatePulse() { stop(); }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Starts the server and the reader of its sink; false when the server does not come up.
    bool start() {
        const std::string sink = "--load=module-pipe-sink sink_name=klangor_test file=" + fifo_ +
                                 " format=s16le rate=48000 channels=2 use_system_clock_for_timing=yes";
        std::vector<std::string> arguments{"pulseaudio",
                                           "-n",
                                           "--daemonize=no",
                                           "--exit-idle-time=-1",
                                           "--use-pid-file=no",
                                           "--disallow-exit",
                                           "--log-target=stderr",
                                           "--load=module-native-protocol-unix",
                                           sink,
                                           "--load=module-always-sink"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/server.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int failed = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            return false;
        }
        const std::string socket_path = folder_ + "/run/pulse/native";
        if (!wait_until(
                [&] { return access(socket_path.c_str(), F_OK) == 0 && access(fifo_.c_str(), F_OK) == 0; },
                std::chrono::seconds(15))) {
            stop();
            return false;
        }
        reading_.store(true);
        reader_ = std::thread([this] { read_sink(); });
        return true;
    }
    // Ends the server at once, as a crash does.
    void kill_server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        reading_.store(false);
        if (reader_.joinable()) {
            reader_.join();
        }
        unlink(fifo_.c_str());
    }
    void stop() { kill_server(); }
    // Freezes the server (SIGSTOP) and lets it go on again (SIGCONT), as a hung machine or debugger does.
    void freeze() {
        if (pid_ > 0) {
            kill(pid_, SIGSTOP);
        }
    }
    void thaw() {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
        }
    }
    // Blocks of sound (not silence) the sink played since the server started.
    int sounding_blocks() const { return sounding_blocks_.load(); }

private:
    void read_sink() {
        const int fifo = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fifo < 0) {
            return;
        }
        std::vector<std::int16_t> block(2048);
        while (reading_.load()) {
            pollfd waiting{fifo, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            const ssize_t bytes = read(fifo, block.data(), block.size() * sizeof(std::int16_t));
            if (bytes <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const auto samples = static_cast<std::size_t>(bytes) / sizeof(std::int16_t);
            for (std::size_t sample = 0; sample < samples; ++sample) {
                if (block[sample] > 1000) {
                    sounding_blocks_.fetch_add(1);
                    break;
                }
            }
        }
        close(fifo);
    }

    std::string folder_;
    std::string fifo_;
    pid_t pid_ = -1;
    std::atomic<bool> reading_{false};
    std::atomic<int> sounding_blocks_{0};
    std::thread reader_;
};

// Sound that never rests: a steady level on both channels.
class SteadyLevel final : public AudioSource {
public:
    void process_command(const EngineCommand& /*command*/, int /*frames_until_due*/) override {}
    void render_add(float* mix, int frames) override {
        for (int sample = 0; sample < 2 * frames; ++sample) {
            mix[sample] += 0.25F;
        }
    }
};

enum class Outage { killed_and_started_again, frozen_and_thawed };

class RealPulseOutage : public ::testing::TestWithParam<Outage> {};

// The real PulseAudio, killed and started again, or frozen and let go on, while the output plays: the
// output notices, says so, opens a new stream once the server is back, and its sound reaches the sink
// again.
TEST_P(RealPulseOutage, OutputNoticesAndPlaysAgainOnceTheServerIsBack) {
    const TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    mkdir((folder.path() + "/run").c_str(), 0700);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path() + "/run");
    const ScopedVariable home("HOME", folder.path());
    const ScopedVariable pulse("PULSE_SERVER", "unix:" + folder.path() + "/run/pulse/native");
    const ScopedVariable remote("PIPEWIRE_REMOTE", folder.path() + "/no-pipewire");
    const ScopedVariable sink("PULSE_SINK", "klangor_test");
    std::optional<PrivatePulse> server(std::in_place, folder.path());
    if (!server->start()) {
        GTEST_SKIP()
            << "no private PulseAudio server could be started here (pulseaudio missing or refused to "
               "run); see "
            << folder.path() << "/server.log";
    }

    ClockVirtual clock(1000);
    AudioEngine engine;
    ASSERT_EQ(engine.add_source(std::make_unique<SteadyLevel>()), 0);
    const std::vector<AudioDriverCard::Way> ways =
        AudioDriverCard::system_ways(engine.sample_rate(), clock, false);
    auto owned = std::make_unique<AudioDriverReconnecting>(
        engine.sample_rate(), clock, ways, ways,
        ReconnectTiming{std::chrono::milliseconds(100), std::chrono::milliseconds(50)});
    AudioDriverReconnecting& card = *owned;
    ASSERT_TRUE(engine.start(std::move(owned)));
    ASSERT_TRUE(wait_until([&engine] { return engine.grow_between_patterns(); }));
    EXPECT_EQ(engine.output_summary().rfind("Ausgabe: PulseAudio, ", 0), 0U) << engine.output_summary();
    ASSERT_TRUE(wait_until([&server] { return server->sounding_blocks() > 10; }))
        << "no sound reached the sink";

    if (GetParam() == Outage::killed_and_started_again) {
        server->kill_server();
    } else {
        server->freeze();
    }
    ASSERT_TRUE(wait_until([&card] { return card.phase() == AudioDriverReconnecting::Phase::lost; }));
    EXPECT_EQ(engine.notice(), AudioDriverReconnecting::k_lost_notice);

    int heard_from = 0;
    if (GetParam() == Outage::killed_and_started_again) {
        server.emplace(folder.path());
        ASSERT_TRUE(server->start()) << "the server did not start again";
    } else {
        server->thaw();
        // What was written before the freeze may still play; anything past it is the new stream's.
        ASSERT_TRUE(wait_until([&engine] { return engine.grow_between_patterns(); }));
        heard_from = server->sounding_blocks();
    }
    if (GetParam() == Outage::killed_and_started_again) {
        ASSERT_TRUE(wait_until([&engine] { return engine.grow_between_patterns(); }));
    }
    EXPECT_EQ(engine.notice(), "");
    EXPECT_EQ(engine.output_summary().rfind("Ausgabe: PulseAudio, ", 0), 0U) << engine.output_summary();
    EXPECT_TRUE(wait_until([&server, heard_from] { return server->sounding_blocks() > heard_from + 10; }))
        << "no sound reached the sink after the server came back";
    EXPECT_EQ(card.losses(), 1);
    engine.stop();
}

INSTANTIATE_TEST_SUITE_P(Outages, RealPulseOutage,
                         ::testing::Values(Outage::killed_and_started_again, Outage::frozen_and_thawed),
                         [](const ::testing::TestParamInfo<Outage>& info) {
                             return info.param == Outage::killed_and_started_again ? "KilledAndStartedAgain"
                                                                                   : "FrozenAndThawed";
                         });

#endif

} // namespace
} // namespace klangor
