#pragma once

#include "platform/clock.h"
#include "platform/event_pump.h"

namespace klangor {

// The real message pump on the Qt event loop. Waits sleep in the event dispatcher instead of
// spinning, woken by a precise timer at the deadline or by any message. GUI thread only.
class EventPumpQt final : public EventPump {
public:
    explicit EventPumpQt(const Clock& clock) : clock_(clock) {}

    void process_pending() override;
    void process_pending_without_input() override;
    void wait_without_input(std::uint32_t tick_deadline) override;
    bool wait_for_input(std::uint32_t time_deadline, WaitPrecision precision) override;
    void wake() override;

private:
    const Clock& clock_;
    bool woken_ = false;
};

} // namespace klangor
