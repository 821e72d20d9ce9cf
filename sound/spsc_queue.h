#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace klangor {

// Fixed-size lock-free queue for one producer thread and one consumer thread. Any thread, lock-free,
// as long as only one thread pushes and only one thread pops.
template <typename T, std::size_t Capacity> class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>, "commands cross threads by plain copy");
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer only. False when the queue is full; the value is then not queued.
    bool push(const T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        // Acquire: the consumer's reads of the slot we are about to overwrite have finished.
        if (tail - head_.load(std::memory_order_acquire) == Capacity) {
            return false;
        }
        slots_[tail & k_mask] = value;
        // Release: the slot's contents become visible before the consumer sees the new tail.
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer only. The oldest value, or nothing when the queue is empty.
    std::optional<T> pop() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        // Acquire: pairs with the producer's release, so the slot is fully written.
        if (head == tail_.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        T value = slots_[head & k_mask];
        // Release: we are done reading the slot before the producer may reuse it.
        head_.store(head + 1, std::memory_order_release);
        return value;
    }

    // Consumer only. True when nothing is waiting.
    bool empty() const {
        // Acquire: as pop, so a value seen here is fully written.
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }

    static constexpr std::size_t capacity() { return Capacity; }

private:
    static constexpr std::size_t k_mask = Capacity - 1;

    std::array<T, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0}; // Atomic: written by the consumer only.
    alignas(64) std::atomic<std::size_t> tail_{0}; // Atomic: written by the producer only.
};

} // namespace klangor
