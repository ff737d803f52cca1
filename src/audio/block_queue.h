#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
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

    // What the taker finds queued, read at one instant: how many blocks, and the time the newest
    // of them was captured at (NaN: none queued, or the newest came without a time).
    struct Contents {
        std::size_t blocks = 0;
        double newest_captured_at = std::numeric_limits<double>::quiet_NaN();
        // The whole queue as it stood, for drop_as_counted.
        std::uint32_t state = 0;
    };

    // Appends a copy of `frames` samples (cut to max_frames()) captured at `captured_at` (any
    // clock the taker shares); drops the oldest block when full.
    void push(const float* samples, std::size_t frames,
              double captured_at = std::numeric_limits<double>::quiet_NaN()) noexcept;
    // Moves the oldest block into `out` (at most `out_capacity` samples). False when empty.
    bool take(float* out, std::size_t out_capacity, std::size_t* frames_out = nullptr) noexcept;
    void clear() noexcept;
    std::size_t size() const noexcept;
    // The taking thread's view: a block and the time it was captured at always go together, so a
    // block that came after a separately published time was read is never mistaken for one that
    // is still to come.
    Contents contents() const noexcept;
    // If the queue is still as `counted` found it (no push and no clear since), drops its
    // `dropped` oldest blocks and, given `next_out`, moves the next one there (as take()), all in
    // one step, and returns true; otherwise changes nothing and returns false. A push onto a full
    // queue replaces its oldest block with a newer one, so a decision made on what was counted
    // holds only for those very blocks.
    bool drop_as_counted(const Contents& counted, std::size_t dropped, float* next_out = nullptr,
                         std::size_t next_capacity = 0,
                         std::size_t* next_frames = nullptr) noexcept;
    // How many times the queue has been cleared: the taker notices a clear by it and forgets
    // what it holds from before.
    std::uint32_t clears() const noexcept { return clears_.load(std::memory_order_acquire); }
    // How many pushes so far found the queue full and dropped its oldest block.
    std::uint64_t overflows() const noexcept { return overflows_.load(std::memory_order_relaxed); }
    std::size_t max_frames() const noexcept { return max_frames_; }

  private:
    // Three queued blocks, one being filled by the pusher, one just read by the taker.
    static constexpr unsigned BUFFER_COUNT = CAPACITY + 2;

    void copy_taken(unsigned taken, float* out, std::size_t out_capacity,
                    std::size_t* frames_out) const noexcept;

    std::size_t max_frames_;
    std::array<std::vector<float>, BUFFER_COUNT> buffers_;
    std::array<std::size_t, BUFFER_COUNT> lengths_{};
    // Written by the pusher while the buffer is its own and published with it; atomic because a
    // taker may read the newest block's time while a pusher, many pushes later, reuses it.
    std::array<std::atomic<double>, BUFFER_COUNT> captured_at_{};
    std::atomic<std::uint32_t> state_;
    std::atomic<std::uint32_t> clears_{0};
    std::atomic<std::uint64_t> overflows_{0};
};

}  // namespace zavlo::audio
