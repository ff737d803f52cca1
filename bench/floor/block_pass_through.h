#pragma once

// The least a bridge between the program's two streams can do while it keeps a margin for late
// captures: both streams on one clock, whole blocks handed from the capture to the output
// unchanged (no resampler, no steering, no spare of its own).
//
// Each stream's callbacks fall at a fixed phase of the clock, give or take their jitter. The
// bridge watches both for a while and takes the earliest time each came at (less the periods
// since) as when it is due: a capture later than that is late, and a take is never counted on to
// come later than its earliest. A take may then count on every capture due at least the margin
// before it; the first take it plays plays the newest such block, and every take after it the
// next block in turn. On one clock that hold (from a capture due to the take that plays it) never
// moves: it is the margin rounded up to the next capture due, between margin and margin + a
// block. A block that is still missing at its take is a break: the take plays silence and the
// block is skipped, so the hold stays as it was.
//
// capture() and take() run on the two streams' callback threads: no allocation, no lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavlo::bench {

class BlockPassThrough {
  public:
    // Blocks of `block_frames` at `rate_hz`; the margin in blocks (0: a take counts on a capture
    // due at its own instant).
    BlockPassThrough(std::size_t block_frames, double rate_hz, double margin_blocks);

    // A capture block of `channels` interleaved channels, its callback at `seconds` (the clock
    // the takes read too).
    void capture(const float* input, int channels, double seconds) noexcept;
    // A take: writes a block of two interleaved channels (the voice on both, or silence while
    // watching and at a break).
    void take(float* output, double seconds) noexcept;

    bool playing() const noexcept { return playing_.load(std::memory_order_acquire); }

    // What the bridge did, read once both streams have stopped (in blocks where not a count).
    struct Report {
        bool playing = false;
        // From a capture due to the take that plays it (constant once playing).
        double hold_blocks = 0.0;
        // Where the takes fall after the captures due: 0 to 1 block.
        double phase_blocks = 0.0;
        // Latest capture and earliest take against when they were due, over the whole run.
        double capture_late_peak_blocks = 0.0;
        double take_early_peak_blocks = 0.0;
        std::uint64_t played_takes = 0;
        std::uint64_t dry_takes = 0;
    };
    Report report() const noexcept;

    // Callbacks left out of the watch at each stream's start, where a sound server often calls
    // back in a burst to fill its buffer.
    static constexpr std::uint64_t STARTING_CALLBACKS = 8;
    // Takes watched (after those) before the first one plays: about two seconds at 48 kHz.
    static constexpr std::uint64_t WATCHED_TAKES = 96;
    // Blocks the ring holds: far more than any hold, so a block is never overwritten before its
    // take unless the output stalls for that long.
    static constexpr std::size_t RING_BLOCKS = 16;

  private:
    struct Slot {
        std::vector<float> voice;
        std::atomic<std::int64_t> block{-1};
    };
    double due_offset(double seconds, std::uint64_t index) const noexcept {
        return seconds - double(index) * period_s_;
    }

    std::size_t block_;
    double period_s_;
    double margin_s_;
    std::vector<Slot> ring_;

    // Capture thread.
    std::uint64_t captures_ = 0;
    double capture_latest_offset_ = 0.0;
    // When block 0 was due: the earliest capture offset seen; written by the capture thread.
    std::atomic<double> capture_due_offset_{0.0};
    std::atomic<bool> capture_due_known_{false};

    // Output thread.
    std::uint64_t takes_ = 0;
    double take_due_offset_ = 0.0;  // the earliest while watching
    double take_earliest_offset_ = 0.0;
    std::int64_t next_block_ = 0;
    double hold_s_ = 0.0;
    double phase_s_ = 0.0;
    std::uint64_t played_ = 0;
    std::uint64_t dry_ = 0;
    std::atomic<bool> playing_{false};
};

}  // namespace zavlo::bench
