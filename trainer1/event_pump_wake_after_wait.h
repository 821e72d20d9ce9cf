#pragma once

#include "platform/event_pump.h"

namespace klangor::trainer1 {

// The program's event pump with one addition: after a call that held user input back, it wakes the
// event dispatcher, so the held input reaches the next call that handles input. Qt's X11 backend
// otherwise keeps such input (a key, a click, the close button) queued until the next window-system
// event arrives: a key pressed during the lead-in then acted after the melody, as an answer.
// GUI thread only.
class EventPumpWakeAfterWait final : public EventPump {
public:
    explicit EventPumpWakeAfterWait(EventPump& pump) : pump_(pump) {}

    void process_pending() override { pump_.process_pending(); }
    void process_pending_without_input() override;
    void wait_without_input(std::uint32_t tick_deadline) override;
    bool wait_for_input(std::uint32_t time_deadline) override { return pump_.wait_for_input(time_deadline); }

private:
    EventPump& pump_;
};

} // namespace klangor::trainer1
