#pragma once

#include "sound/audio_driver.h"

#include <string>

namespace klangor {

// A sound card that the test drives by hand: it renders only when the test says, on the test's own time
// scale. What it reports and how it calls back is the test's.
class SimulatedCard : public AudioDriver {
public:
    bool open(AudioRenderer& renderer) override {
        renderer_ = &renderer;
        return true;
    }
    void start() override {}
    void stop() override { renderer_ = nullptr; }
    std::string description() const override { return "simuliert"; }

protected:
    AudioRenderer* renderer_ = nullptr;
};

} // namespace klangor
