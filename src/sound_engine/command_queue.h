#pragma once

// A bounded queue of small fixed-size commands from any number of producers to one consumer,
// for a consumer that must never wait: the realtime thread. The consumer only loads and stores
// two indices; producers serialise among themselves on a mutex the consumer never touches, so
// a producer preempted in the middle of a push holds up other producers, never the consumer.
// Nothing is allocated after construction.

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

// SoleProducer: the caller promises that one thread at a time pushes (the realtime side, which
// may move between threads but is never on two at once), and pushing takes no lock either.
template <typename T, size_t Capacity, bool SoleProducer = false>
class CommandQueue {
    static_assert(std::is_trivially_copyable_v<T>, "commands are copied as plain bytes");
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // False when the queue is full; the command is not queued.
    bool push(const T& command) {
        if constexpr (SoleProducer)
            return pushUnlocked(command);
        std::lock_guard lock(producers_);
        return pushUnlocked(command);
    }

    // The consumer alone: the oldest command, or false at once when there is none.
    bool pop(T& command) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        command = slots_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }
    static constexpr size_t capacity() { return Capacity; }

private:
    bool pushUnlocked(const T& command) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity)
            return false;
        slots_[tail & (Capacity - 1)] = command;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::mutex producers_;
    // Apart, so that the consumer's stores do not bounce the producers' cache line.
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) std::array<T, Capacity> slots_{};
};
