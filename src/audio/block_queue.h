#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavlo::audio {

// Hand-over of gained mono blocks from the capture thread to the output thread.
//
// Holds at most CAPACITY blocks in first-in first-out order; a push onto a full queue discards
// the oldest block, so the newest capture always gets in. Neither side ever waits: the whole
// queue state (which buffer sits where) is one atomic word, and a push or a take is one
// compare-and-swap on it, so each acts as one unit with respect to the other. Block data is
// copied into a buffer that the pushing thread owns privately and then published, so no lock
// is ever held while samples move.
//
// One thread pushes and one thread takes at a time (the capture and output callbacks); clear()
// may come from any thread. All buffers are allocated by the constructor.
class BlockQueue {
  public:
    static constexpr std::size_t CAPACITY = 3;

    explicit BlockQueue(std::size_t max_frames);
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Appends a copy of `frames` samples (cut to max_frames()); drops the oldest block when full.
    void push(const float* samples, std::size_t frames) noexcept;
    // Moves the oldest block into `out` (at most `out_capacity` samples). False when empty.
    bool take(float* out, std::size_t out_capacity, std::size_t* frames_out = nullptr) noexcept;
    void clear() noexcept;
    std::size_t size() const noexcept;
    // How many times the queue has been cleared: the taker notices a clear by it and forgets
    // what it holds from before.
    std::uint32_t clears() const noexcept { return clears_.load(std::memory_order_acquire); }
    std::size_t max_frames() const noexcept { return max_frames_; }

  private:
    // Three queued blocks, one being filled by the pusher, one just read by the taker.
    static constexpr unsigned BUFFER_COUNT = CAPACITY + 2;

    std::size_t max_frames_;
    std::array<std::vector<float>, BUFFER_COUNT> buffers_;
    std::array<std::size_t, BUFFER_COUNT> lengths_{};
    std::atomic<std::uint32_t> state_;
    std::atomic<std::uint32_t> clears_{0};
};

}  // namespace zavlo::audio
