#include "sound/audio_driver_pulse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace klangor {
namespace {

constexpr int k_rate = 48000;

struct TakeBackCase {
    const char* name;
    double next_heard_ms; // when the next frame written would be heard
    double usual_delay_ms;
    std::int64_t ahead_frames;
    std::int64_t expected;
};

class TakeBack : public ::testing::TestWithParam<TakeBackCase> {};

// A tone after a rest is written where it would be without the rest: the silence written ahead beyond
// the usual buffer is taken back, never more than was written ahead, never what plays sooner than usual.
TEST_P(TakeBack, LeavesTheUsualBufferAhead) {
    const TakeBackCase& row = GetParam();
    constexpr double k_now_ms = 10000.0;
    EXPECT_EQ(AudioDriverPulse::frames_to_take_back(k_now_ms + row.next_heard_ms, k_now_ms,
                                                    row.usual_delay_ms, row.ahead_frames, k_rate),
              row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TakeBack,
                         ::testing::Values(TakeBackCase{"FreshStretch", 270.0, 25.0, 12000, 11760},
                                           TakeBackCase{"HalfPlayed", 100.0, 25.0, 12000, 3600},
                                           TakeBackCase{"NoMoreThanWrittenAhead", 400.0, 25.0, 12000, 12000},
                                           TakeBackCase{"AlreadyDownToTheUsualBuffer", 25.0, 25.0, 12000, 0},
                                           TakeBackCase{"BelowTheUsualBuffer", 18.0, 25.0, 12000, 0},
                                           TakeBackCase{"PartOfAFrameStays", 26.01, 25.0, 12000, 48},
                                           TakeBackCase{"GrownBuffer", 300.0, 255.0, 12000, 2160}),
                         [](const ::testing::TestParamInfo<TakeBackCase>& info) {
                             return std::string(info.param.name);
                         });

struct CloseWaitCase {
    const char* name;
    std::optional<double> still_to_play_ms;
    int expected_ms;
};

class CloseWait : public ::testing::TestWithParam<CloseWaitCase> {};

// Closing waits for what is still to play and a little more, never over a second, and the whole second
// only when the server has not said how much is left.
TEST_P(CloseWait, WaitsForWhatIsStillToPlay) {
    const CloseWaitCase& row = GetParam();
    EXPECT_EQ(AudioDriverPulse::close_wait_ms(row.still_to_play_ms), row.expected_ms);
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWait,
                         ::testing::Values(CloseWaitCase{"UsualBuffer", 45.3, 66},
                                           CloseWaitCase{"NothingLeft", 0.0, 20},
                                           CloseWaitCase{"NoReport", std::nullopt, 1000},
                                           CloseWaitCase{"LongerThanTheLimit", 5000.0, 1000}),
                         [](const ::testing::TestParamInfo<CloseWaitCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace klangor
