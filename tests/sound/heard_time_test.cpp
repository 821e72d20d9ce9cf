/*
 * Checks how HeardTime works out the delay between sending a note and hearing it. In WAV mode, or
 * when the open output takes time stamps, that delay is the engine's latency, and a stored
 * compensation is added on top. HeardTime gets its inputs as callbacks: the parameters, the open
 * MIDI output, the engine latency, the compensation and an optional hook that grows the output.
 * current_offset_ms reads them live, while start_pattern freezes a value that offset_ms keeps
 * returning until the next start.
 */
#include "sound/heard_time.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

// Stands in for an open MIDI output; the tests vary only takes_time_stamps, the other overrides do
// nothing and cache_patches reports failure.
class MidiOutStub final : public MidiOut {
public:
    explicit MidiOutStub(bool stamps) : stamps_(stamps) {}
    void short_message(std::uint32_t) override {}
    bool takes_time_stamps() const override { return stamps_; }
    void reset() override {}
    bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return false; }

private:
    bool stamps_;
};

// Which output a case hands to HeardTime: the stamping stub, the non-stamping stub, or a null
// pointer.
enum class Device { synthesizer, port, none };

struct Case {
    const char* name;
    bool midi_mode;
    Device device;
    // Added to the latency as it stands, negative values included.
    std::int32_t compensation_ms;
    // 280.7 when the output takes time stamps or in WAV mode; 0.0 for a port or for no device in
    // MIDI mode.
    double expected_output_latency_ms;
    // Latency plus compensation, e.g. 280.7 + 190 = 470.7, or 280.7 - 300 = -19.3 with no clamping
    // at zero.
    double expected_offset_ms;
};

// Lets gtest print a failing case by its sentence instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The engine's output latency is 280.7 ms throughout, as measured through the sound server.
const Case k_cases[] = {
    {"the synthesizer is heard after the engine's latency", true, Device::synthesizer, 0, 280.7, 280.7},
    {"headphones on the synthesizer add their compensation", true, Device::synthesizer, 190, 280.7, 470.7},
    {"a port sounds on arrival", true, Device::port, 0, 0.0, 0.0},
    {"a port with a stored compensation", true, Device::port, 500, 0.0, 500.0},
    {"the WAV voice whatever MIDI device is open", false, Device::port, 0, 280.7, 280.7},
    {"the WAV voice with no MIDI device at all", false, Device::none, 40, 280.7, 320.7},
    {"no device open in MIDI mode: nothing is heard late", true, Device::none, 0, 0.0, 0.0},
    {"a compensation that overshoots stays as measured", true, Device::synthesizer, -300, 280.7, -19.3},
};

class HeardTimeTest : public ::testing::TestWithParam<Case> {};

TEST_P(HeardTimeTest, OffsetOfTheOutputInUse) {
    const Case& c = GetParam();
    // Only midi_mode varies between cases; the defaults supply the rest.
    ExerciseParameters parameters = trainer2_defaults();
    parameters.midi_mode = c.midi_mode;
    MidiOutStub synthesizer(true);
    MidiOutStub port(false);
    // The stamping stub plays the synthesizer and the non-stamping one a port, as the Device
    // values name them.
    const MidiOut* out = c.device == Device::synthesizer ? &synthesizer
                         : c.device == Device::port      ? &port
                                                         : nullptr;
    // The braces fill HeardTime's inputs in order: parameters, the output getter, the engine
    // latency getter and the compensation getter; the growth hook is left out.
    HeardTime heard(
        {parameters, [out] { return out; }, [] { return 280.7; }, [&c] { return c.compensation_ms; }});
    EXPECT_DOUBLE_EQ(heard.output_latency_ms(), c.expected_output_latency_ms);
    EXPECT_DOUBLE_EQ(heard.current_offset_ms(), c.expected_offset_ms);
    // start_pattern returns the offset it fixes, so with nothing changed it equals the live value.
    EXPECT_DOUBLE_EQ(heard.start_pattern(), c.expected_offset_ms);
    // Read after start_pattern, so it reports the value just frozen.
    EXPECT_DOUBLE_EQ(heard.offset_ms(), c.expected_offset_ms);
}

// Names the instances case0, case1 and so on by index, because the sentences hold spaces that
// gtest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Outputs, HeardTimeTest, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Latency and compensation are captured by reference so the test can change them after a pattern
// has started.
TEST(HeardTimePatternTest, AChangeOfTheOutputReachesTheNextPatternOnly) {
    ExerciseParameters parameters = trainer2_defaults();
    MidiOutStub synthesizer(true);
    double engine_latency = 30.0;
    std::int32_t compensation = 0;
    HeardTime heard({parameters, [&synthesizer] { return &synthesizer; }, [&] { return engine_latency; },
                     [&] { return compensation; }});
    // Freezes 30 + 0 = 30 ms as the running pattern's offset.
    heard.start_pattern();
    // During the pattern the server's buffer grows after an underflow and the adult's headphones are
    // measured.
    engine_latency = 80.0;
    compensation = 190;
    EXPECT_DOUBLE_EQ(heard.offset_ms(), 30.0) << "the running pattern keeps what it started with";
    // The live value already sees 80 + 190 = 270.
    EXPECT_DOUBLE_EQ(heard.current_offset_ms(), 270.0);
    // Only a new start takes up the changed inputs.
    heard.start_pattern();
    EXPECT_DOUBLE_EQ(heard.offset_ms(), 270.0);
}

TEST(HeardTimePatternTest, TheOutputGrowsBeforeThePatternTakesItsOffset) {
    // The output ran dry during the last pattern: between patterns its latency grows from 20 to 40 ms,
    // and the next pattern, placed with 40 ms, must be judged with 40 ms too.
    ExerciseParameters parameters = trainer2_defaults();
    MidiOutStub synthesizer(true);
    double engine_latency = 20.0;
    int growths = 0;
    // Compensation is left empty and counts as zero here; the fifth input is the hook that
    // start_pattern may call to let the output grow.
    HeardTime heard({parameters,
                     [&synthesizer] { return &synthesizer; },
                     [&] { return engine_latency; },
                     {},
                     [&] {
                         ++growths;
                         engine_latency = 40.0;
                     }});
    // Reading the live offset neither calls the hook nor changes the latency.
    EXPECT_DOUBLE_EQ(heard.current_offset_ms(), 20.0);
    EXPECT_EQ(growths, 0) << "only the start of a pattern may grow the output";
    // The hook runs before the latency is read, so the pattern gets 40, not 20.
    EXPECT_DOUBLE_EQ(heard.start_pattern(), 40.0);
    EXPECT_EQ(growths, 1);
}

// In WAV mode the engine latency would count, but with every getter empty the test expects 0
// rather than a failure.
TEST(HeardTimePatternTest, WithoutEngineOrCompensationWhatIsSentIsHeardAtOnce) {
    ExerciseParameters parameters = trainer2_defaults();
    parameters.midi_mode = false;
    HeardTime heard({parameters, {}, {}, {}});
    EXPECT_DOUBLE_EQ(heard.start_pattern(), 0.0);
}

} // namespace
} // namespace klangor
