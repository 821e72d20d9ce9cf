#pragma once

#include "core/random_source.h"

#include <gtest/gtest.h>

#include <deque>

namespace klangor::testing {

// Hands out the draws a test scripted, in order; the lowest value once the script is used up.
class RandomScripted final : public RandomSource {
public:
    std::deque<int> draws;
    int calls = 0;

    int uniform(int low, int high) override {
        ++calls;
        const int value = draws.empty() ? low : draws.front();
        if (!draws.empty()) {
            draws.pop_front();
        }
        EXPECT_GE(value, low);
        EXPECT_LE(value, high);
        return value;
    }
};

} // namespace klangor::testing
