#pragma once

#include "sound/card_timeline.h"

#include <cstdint>
#include <optional>

namespace klangor {

// Turns the report a sound server gives at each of its cycles (the moment the cycle began, its graph
// clock, the delay from the block to the loudspeaker) into when the block written in that cycle is heard,
// and counts the cycles the server ran without our block. A block of ours that waits for a later cycle,
// and a jump of the graph's clock (cycles run without us, or skipped by a driver that woke late), move
// every later block, so the timeline follows the next report at once instead of smoothing the move away.
// A block is never heard before the blocks before it have been heard in full: a cycle that begins sooner
// than the frames before it last leaves them waiting in the device's buffer, and its block follows them.
// Audio thread only.
class CycleTimeline {
public:
    struct Report {
        double cycle_ms = 0.0;      // when the cycle began, ms on the driver's steady scale
        double graph_ms = 0.0;      // the server's graph clock at that moment, ms
        double delay_ms = 0.0;      // from the block's first frame to the loudspeaker, queued blocks included
        int frames = 0;             // frames this cycle takes from us
        bool block_waiting = false; // an earlier block of ours still waits: the last cycle went without it
    };

    explicit CycleTimeline(int sample_rate);

    // When the first frame of this cycle's block is heard, ms on the driver's steady scale.
    double process_cycle(const Report& report);

    // Cycles the server ran without our block, since the start.
    int missed_cycles() const { return missed_cycles_; }
    // How often the timeline started afresh after the sound moved.
    int restarts() const { return timeline_.restarts(); }

private:
    const double frame_ms_;
    CardTimeline timeline_;
    std::optional<double> expected_graph_ms_; // where the graph clock stands at the next cycle
    std::optional<double> previous_end_ms_;   // when the last block's sound ends, on the driver's scale
    bool block_was_waiting_ = false;
    int missed_cycles_ = 0;
};

} // namespace klangor
