#pragma once

#include <random>

namespace klangor {

// Uniform draws for the exercise's choices. GUI thread only.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A whole number drawn uniformly from low..high inclusive.
    virtual int uniform(int low, int high) = 0;
};

// A Mersenne Twister seeded once from the system's entropy source.
class RandomSourceMt final : public RandomSource {
public:
    RandomSourceMt() : engine_(std::random_device{}()) {}
    int uniform(int low, int high) override { return std::uniform_int_distribution<int>(low, high)(engine_); }

private:
    std::mt19937 engine_;
};

} // namespace klangor
