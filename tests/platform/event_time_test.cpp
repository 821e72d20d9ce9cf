#include "platform/event_time.h"

#include "platform/clock_virtual.h"

#include <gtest/gtest.h>

#include <vector>

namespace klangor {
namespace {

// One input event: when the program handles it (its clock), the window system's stamp, and when it
// must be taken to have happened.
struct Arrival {
    std::uint32_t handled;
    std::uint64_t stamp;
    std::uint32_t expected;
};

struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The window system's clock runs 5000 ms ahead of the program's in most cases.
const Case k_cases[] = {
    {"no stamp: the handling time", {{1000, 0, 1000}, {1200, 0, 1200}}},
    {"the first stamped event is taken to arrive at once", {{1000, 6000, 1000}}},
    {"a later event held up 40 ms keeps its own time",
     {{1000, 6000, 1000}, {2040, 7000, 2000}, {3000, 8000, 3000}}},
    {"a press held back through the 3 s wait keeps its time", {{1000, 6000, 1000}, {5010, 7500, 2500}}},
    {"a faster event corrects an estimate taken from a slow one",
     {{1030, 6000, 1030}, {2000, 7000, 2000}, {2530, 7500, 2500}}},
    {"the window system's clock wraps",
     {{1000, 0xFFFFFF00ULL, 1000}, {1300, 0x0000002CULL, 1300}, {1400, 0x1'0000'0050ULL, 1336}}},
    {"a restarted window system clock starts the estimate afresh",
     {{1000, 6000, 1000}, {2000, 7000, 2000}, {50000, 100, 50000}, {50100, 190, 50090}}},
    {"no stamp between stamped events leaves the estimate alone",
     {{1000, 6000, 1000}, {1500, 0, 1500}, {2020, 7000, 2000}}},
    // The window system's clock steps: each event after the step is taken to arrive at once, and the
    // estimate then holds for the events after it.
    {"a step back of 2 s", {{1000, 6000, 1000}, {1500, 6500, 1500}, {2000, 5000, 2000}, {2540, 5500, 2500}}},
    {"a step back of 50 ms between a press and its release",
     {{1000, 6000, 1000}, {1030, 6030, 1030}, {1060, 6010, 1060}, {1130, 6050, 1100}, {2000, 6950, 2000}}},
    {"a step forward of 2 s",
     {{1000, 6000, 1000}, {1500, 6500, 1500}, {2000, 9000, 2000}, {2540, 9500, 2500}}},
    {"a press held up 2510 ms is no step",
     {{1000, 6000, 1000}, {4010, 6500, 1500}, {4020, 9010, 4010}, {4100, 9100, 4100}}},
};

class EventTimeTest : public ::testing::TestWithParam<Case> {};

TEST_P(EventTimeTest, MapsEachEventOntoTheProgramClock) {
    ClockVirtual clock;
    EventTime event_time(clock);
    for (const Arrival& arrival : GetParam().arrivals) {
        clock.set(arrival.handled);
        EXPECT_EQ(event_time.happened_at(arrival.stamp), arrival.expected)
            << "event handled at " << arrival.handled;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EventTimeTest, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(EventTimeDriftTest, FollowsAClockThatDriftsOnceTheFastEventHasLeftTheHistory) {
    ClockVirtual clock;
    EventTime event_time(clock);
    clock.set(1000);
    event_time.happened_at(6000); // offset -5000, fast
    // From now on the window system's clock has fallen 10 ms behind; every event arrives 2 ms late.
    std::uint32_t last = 0;
    clock.set(1102);
    EXPECT_EQ(event_time.happened_at(1100 + 5000 - 10), 1090u) << "before: the fast event's offset";
    for (std::size_t i = 2; i <= EventTime::k_history; ++i) {
        const std::uint32_t happened = 1000 + static_cast<std::uint32_t>(i) * 100;
        clock.set(happened + 2);
        last = event_time.happened_at(happened + 5000 - 10);
    }
    // Every remaining event arrived equally late, so the 2 ms cannot be told from the clocks' offset.
    EXPECT_EQ(last, 1000 + EventTime::k_history * 100 + 2) << "the estimate now rests on the drifted clock";
}

} // namespace
} // namespace klangor
