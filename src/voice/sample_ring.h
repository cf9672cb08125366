#pragma once

// A ring of samples between one producer thread and one consumer thread, wait-free on both
// sides (two indices, loaded and stored): what a realtime callback may use. Its room is
// allocated when it is made, a power of two.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

class SampleRing {
public:
    explicit SampleRing(std::size_t minimumRoom) {
        std::size_t room = 1;
        while (room < minimumRoom) room <<= 1;
        samples_.assign(room, 0.0f);
        mask_ = room - 1;
    }

    std::size_t room() const { return samples_.size(); }
    // What the consumer may read now; from either side.
    std::size_t size() const {
        return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

    // Producer: copies as much of count as there is room for; returns how much.
    std::size_t write(const float* from, std::size_t count) {
        const std::size_t written = written_.load(std::memory_order_relaxed);
        const std::size_t free = room() - (written - read_.load(std::memory_order_acquire));
        count = std::min(count, free);
        for (std::size_t i = 0; i < count; ++i) samples_[(written + i) & mask_] = from[i];
        written_.store(written + count, std::memory_order_release);
        return count;
    }

    // Consumer: copies up to count; returns how much.
    std::size_t read(float* to, std::size_t count) {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        count = std::min(count, written_.load(std::memory_order_acquire) - read);
        for (std::size_t i = 0; i < count; ++i) to[i] = samples_[(read + i) & mask_];
        read_.store(read + count, std::memory_order_release);
        return count;
    }

    // Consumer: drops up to count of the oldest.
    void skip(std::size_t count) {
        const std::size_t read = read_.load(std::memory_order_relaxed);
        count = std::min(count, written_.load(std::memory_order_acquire) - read);
        read_.store(read + count, std::memory_order_release);
    }

private:
    std::vector<float> samples_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> read_{0};
};
