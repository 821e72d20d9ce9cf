/*
 * Tests how the card driver chooses its way to the sound card, when a PipeWire socket may exist,
 * how a pulse server's reported name is classed, and what the engine does when no card opens. In
 * CardChoice each row's ways become factories that build a FakeCard only if the server runs; every
 * FakeCard appends its server to one shared vector when opened, so the test sees the order of
 * tries. PipewireSocket builds a folder tree under the test's temporary folder and hands a lookup
 * lambda in place of the real environment, so nothing depends on the machine's own variables.
 */
#include "sound/audio_driver_card.h"
#ifdef KLANGOR_HAVE_PULSE
#include "sound/audio_driver_pulse.h"
#endif
#include "sound/audio_engine.h"

#include "platform/clock_virtual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace klangor {
namespace {

// One way to the card as a test sees it: its server is there or not, and opening succeeds or fails.
struct FakeWay {
    const char* server;
    // A way whose server does not run makes its factory return nullptr, so it is never opened and
    // never appears in the tried list.
    bool running; // the server answers
    bool opens;   // the stream opens
};

class FakeCard final : public AudioDriver {
public:
    // The vector is held by reference; the test declares the engine after it, so the engine and
    // its drivers are destroyed first.
    FakeCard(const FakeWay& way, std::vector<std::string>& opened) : way_(way), opened_(opened) {}
    bool open(AudioRenderer& /*renderer*/) override {
        // The try is recorded before the outcome is returned, so a failed open still shows up, as
        // PipeWire does in pipewire_stream_fails.
        opened_.emplace_back(way_.server);
        return way_.opens;
    }
    void start() override {}
    void stop() override {}
    // The test expects the summary to show this as "21 ms".
    double latency_ms() const override { return 21.3; }
    std::string description() const override { return "Soundkarte"; }
    // This name is what the engine's summary shows as the chosen server.
    std::string server_name() const override { return way_.server; }

private:
    FakeWay way_;
    std::vector<std::string>& opened_;
};

struct ChoiceCase {
    const char* name;
    std::vector<FakeWay> ways;              // best first, as on the system
    const char* chosen;                     // the server that carries the sound; empty: none
    std::vector<std::string> tried_opening; // in this order
};

class CardChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(CardChoice, PlaysThroughTheFirstWayThatOpens) {
    const ChoiceCase& row = GetParam();
    std::vector<std::string> opened;
    std::vector<AudioDriverCard::Way> ways;
    for (const FakeWay& way : row.ways) {
        // The way is copied into the lambda because the engine calls the factory later, during
        // start, after the loop's variable is gone.
        ways.emplace_back([way, &opened]() -> std::unique_ptr<AudioDriver> {
            return way.running ? std::make_unique<FakeCard>(way, opened) : nullptr;
        });
    }
    AudioEngine engine;
    const bool started = engine.start(std::make_unique<AudioDriverCard>(std::move(ways)));
    // A row with an empty chosen name expects the start to fail, as when even the last way's
    // stream does not open.
    EXPECT_EQ(started, std::string(row.chosen) != "");
    EXPECT_EQ(opened, row.tried_opening);
    if (started) {
        EXPECT_EQ(engine.output_summary(), std::string("Ausgabe: ") + row.chosen + ", 21 ms");
    }
}

// Each server appears as running and opening, not running, or running with a failing stream, to
// drive the table below.
const FakeWay k_pipewire{"PipeWire", true, true};
const FakeWay k_no_pipewire{"PipeWire", false, true};
const FakeWay k_pipewire_failing{"PipeWire", true, false};
const FakeWay k_pulse{"PulseAudio", true, true};
const FakeWay k_no_pulse{"PulseAudio", false, true};
const FakeWay k_sdl{"SDL", true, true};
const FakeWay k_sdl_failing{"SDL", true, false};

INSTANTIATE_TEST_SUITE_P(
    Table, CardChoice,
    ::testing::Values(
        ChoiceCase{"pipewire_runs", {k_pipewire, k_pulse, k_sdl}, "PipeWire", {"PipeWire"}},
        ChoiceCase{"only_pulseaudio_runs", {k_no_pipewire, k_pulse, k_sdl}, "PulseAudio", {"PulseAudio"}},
        ChoiceCase{"pipewire_stream_fails",
                   {k_pipewire_failing, k_pulse, k_sdl},
                   "PulseAudio",
                   {"PipeWire", "PulseAudio"}},
        ChoiceCase{"no_server", {k_no_pipewire, k_no_pulse, k_sdl}, "SDL", {"SDL"}},
        ChoiceCase{"nothing_opens", {k_no_pipewire, k_no_pulse, k_sdl_failing}, "", {"SDL"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Folders and variables as a client of PipeWire sees them: which folders hold a socket named
// "pipewire-0" (or "elsewhere"), and which variables name them.
struct SocketCase {
    const char* name;
    std::map<std::string, std::string> variables; // "{folder}" stands for the test's folder
    std::vector<std::string> sockets;             // below the test's folder
    bool may_exist;
};

class PipewireSocket : public ::testing::TestWithParam<SocketCase> {};

TEST_P(PipewireSocket, LooksWhereTheLibraryWouldConnect) {
    const SocketCase& row = GetParam();
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("pipewire_socket_" + std::string(row.name));
    // The folder's name carries the case's name, and it is cleared first so files left by an
    // earlier run cannot decide the result.
    std::filesystem::remove_all(folder);
    for (const char* sub : {"runtime", "pipewire_runtime", "system", "other"}) {
        std::filesystem::create_directories(folder / sub);
    }
    for (const std::string& socket : row.sockets) {
        // An empty regular file stands for the socket; the test only gives it the expected name
        // and place.
        std::ofstream(folder / socket) << "";
    }
    std::map<std::string, std::string> variables;
    for (const auto& [variable, value] : row.variables) {
        std::string expanded = value;
        if (const auto at = expanded.find("{folder}"); at != std::string::npos) {
            // 8 is the length of "{folder}"; only its first occurrence is replaced, which is all
            // the table's values need.
            expanded.replace(at, 8, folder.string());
        }
        variables[variable] = expanded;
    }
    // An unset variable gives nullptr, while the empty_runtime_variable case gives an empty
    // string, so the two are told apart.
    const auto environment = [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    // The system folder is passed in, so the system_folder case needs no variables at all.
    EXPECT_EQ(AudioDriverCard::pipewire_socket_may_exist(environment, (folder / "system").string()),
              row.may_exist);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipewireSocket,
    ::testing::Values(
        SocketCase{
            "in_runtime_folder", {{"XDG_RUNTIME_DIR", "{folder}/runtime"}}, {"runtime/pipewire-0"}, true},
        SocketCase{"none_in_runtime_folder", {{"XDG_RUNTIME_DIR", "{folder}/runtime"}}, {}, false},
        SocketCase{"only_a_pulse_folder",
                   {{"XDG_RUNTIME_DIR", "{folder}/runtime"}},
                   {"runtime/pulse", "other/pipewire-0"},
                   false},
        SocketCase{"empty_runtime_variable", {{"XDG_RUNTIME_DIR", ""}}, {"runtime/pipewire-0"}, false},
        SocketCase{
            "own_runtime_folder",
            {{"PIPEWIRE_RUNTIME_DIR", "{folder}/pipewire_runtime"}, {"XDG_RUNTIME_DIR", "{folder}/runtime"}},
            {"pipewire_runtime/pipewire-0"},
            true},
        SocketCase{"system_folder", {}, {"system/pipewire-0"}, true},
        SocketCase{"runtime_folder_missing", {{"XDG_RUNTIME_DIR", "{folder}/gone"}}, {}, false},
        SocketCase{"server_named_by_variable", {{"PIPEWIRE_REMOTE", "elsewhere"}}, {}, true},
        SocketCase{"no_variable_no_socket", {}, {}, false}),
    [](const ::testing::TestParamInfo<SocketCase>& info) { return std::string(info.param.name); });

#ifdef KLANGOR_HAVE_PULSE
struct ServerNameCase {
    const char* reported; // the pulse server's own name
    AudioDriverPulse::ServerKind kind;
    const char* shown;
};

class PulseServerName : public ::testing::TestWithParam<ServerNameCase> {};

TEST_P(PulseServerName, TellsPipeWiresLayerFromPulseAudio) {
    const AudioDriverPulse::ServerKind kind = AudioDriverPulse::server_kind(GetParam().reported);
    EXPECT_EQ(kind, GetParam().kind);
    EXPECT_EQ(AudioDriverPulse::shown_name(kind), GetParam().shown);
}

// The last row checks that an empty reported name counts as PulseAudio, not PipeWire.
INSTANTIATE_TEST_SUITE_P(
    Table, PulseServerName,
    ::testing::Values(ServerNameCase{"pulseaudio", AudioDriverPulse::ServerKind::pulseaudio, "PulseAudio"},
                      ServerNameCase{"PulseAudio (on PipeWire 0.3.65)",
                                     AudioDriverPulse::ServerKind::pipewire, "PipeWire"},
                      ServerNameCase{"", AudioDriverPulse::ServerKind::pulseaudio, "PulseAudio"}));
#endif

TEST(CardChoice, NoCardFallsBackToSilenceWithTheNoticeAndNoSummary) {
    ClockVirtual clock;
    AudioEngine engine;
    // The factory hands over a card driver with no ways at all, so nothing can open: the engine
    // falls back to silence, shows the no-card notice and has no output summary.
    engine.start_output(nullptr, clock, [](int, const Clock&) -> std::unique_ptr<AudioDriver> {
        return std::make_unique<AudioDriverCard>(std::vector<AudioDriverCard::Way>{});
    });
    EXPECT_EQ(engine.notice(), AudioEngine::k_no_card_notice);
    EXPECT_EQ(engine.output_summary(), "");
}

} // namespace
} // namespace klangor
