/*
 * Tests a fixed-capacity single-producer single-consumer queue. One test fills it to capacity,
 * checks that it refuses one more item and hands items back in order, then pushes again. The other
 * test pushes from a producer thread in random bursts while the test thread pops, over a 64-slot
 * queue. It counts items that arrive out of sequence or with a check value that does not match
 * their sequence.
 */
#include "sound/spsc_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>

namespace klangor {
namespace {

struct Item {
    std::uint64_t sequence;
    std::uint64_t check; // derived from sequence: a torn copy shows up as a mismatch
};

constexpr std::uint64_t check_of(std::uint64_t sequence) {
    return sequence * 0x9E3779B97F4A7C15ULL ^ 0xABCDEF;
}

TEST(SpscQueue, HoldsExactlyItsCapacityInOrder) {
    SpscQueue<Item, 8> queue;
    for (std::uint64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(queue.push({i, check_of(i)}));
    }
    // With all 8 slots taken, push reports failure instead of overwriting.
    EXPECT_FALSE(queue.push({8, check_of(8)}));
    for (std::uint64_t i = 0; i < 8; ++i) {
        const auto item = queue.pop();
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->sequence, i);
    }
    EXPECT_FALSE(queue.pop().has_value());
    EXPECT_TRUE(queue.push({9, check_of(9)})); // the freed room is usable again after wrapping
}

TEST(SpscQueue, StressKeepsEveryItemInOrderAcrossThreads) {
    constexpr std::uint64_t k_items = 500'000;
    SpscQueue<Item, 64> queue; // small, so the full and empty edges are hit constantly
    std::thread producer([&queue] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> burst(1, 100);
        std::uint64_t next = 0;
        while (next < k_items) {
            const int count = burst(random);
            for (int i = 0; i < count && next < k_items; ++i) {
                // A refused push is retried with the same sequence, so the items sent stay
                // contiguous.
                if (queue.push({next, check_of(next)})) {
                    ++next;
                }
            }
            if (burst(random) > 90) {
                std::this_thread::yield();
            }
        }
    });
    std::mt19937 random(67890);
    std::uniform_int_distribution<int> pause(1, 100);
    std::uint64_t expected = 0;
    std::uint64_t out_of_order = 0;
    std::uint64_t torn = 0;
    while (expected < k_items) {
        if (const auto item = queue.pop()) {
            out_of_order += item->sequence != expected ? 1 : 0;
            torn += item->check != check_of(item->sequence) ? 1 : 0;
            // Resyncing to the received sequence makes one gap count once, not for every later
            // item.
            expected = item->sequence + 1;
        } else if (pause(random) > 95) {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(out_of_order, 0U);
    EXPECT_EQ(torn, 0U);
    EXPECT_FALSE(queue.pop().has_value());
}

} // namespace
} // namespace klangor
