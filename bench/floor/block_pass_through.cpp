/*
 * Carries microphone blocks to the output at a delay chosen once, and measures how unevenly both
 * callbacks arrive. capture() mixes each block to mono in a ring slot and stamps it with its
 * number. take() gives silence while it watches the timing, then picks a starting block and from
 * there asks for one number after the next. The two sides meet in atomics, without a lock.
 */
#include "block_pass_through.h"

#include <algorithm>
#include <cmath>

namespace zavlo::bench {

// margin_s_ is computed from period_s_, which must therefore be declared before it in the class:
// 1024 frames at 48000 Hz and 1.5 blocks give 21.33 ms and 32 ms.
BlockPassThrough::BlockPassThrough(std::size_t block_frames, double rate_hz, double margin_blocks)
    : block_(block_frames),
      period_s_(double(block_frames) / rate_hz),
      margin_s_(margin_blocks * period_s_),
      ring_(RING_BLOCKS) {
    for (Slot& slot : ring_) slot.voice.assign(block_, 0.0f);
}

void BlockPassThrough::capture(const float* input, int channels, double seconds) noexcept {
    const std::uint64_t index = captures_++;
    if (index >= STARTING_CALLBACKS) {
        const double offset = due_offset(seconds, index);
        const bool known = capture_due_known_.load(std::memory_order_relaxed);
        const double due = capture_due_offset_.load(std::memory_order_relaxed);
        // The earliest offset stands for the due time: 3.0, 2.4 and 2.9 ms leave 2.4 as due and
        // 3.0 as the latest.
        capture_due_offset_.store(known ? std::min(due, offset) : offset,
                                  std::memory_order_relaxed);
        capture_latest_offset_ = known ? std::max(capture_latest_offset_, offset) : offset;
        capture_due_known_.store(true, std::memory_order_release);
    }
    Slot& slot = ring_[index % RING_BLOCKS];
    for (std::size_t frame = 0; frame < block_; ++frame) {
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += input[frame * std::size_t(channels) + std::size_t(channel)];
        slot.voice[frame] = channels > 0 ? sum / float(channels) : 0.0f;
    }
    // Stored last, with release, so that a take reading this number with acquire also sees the
    // samples written above.
    slot.block.store(std::int64_t(index), std::memory_order_release);
}

void BlockPassThrough::take(float* output, double seconds) noexcept {
    const std::uint64_t index = takes_++;
    const double offset = due_offset(seconds, index);
    if (index == STARTING_CALLBACKS) take_due_offset_ = take_earliest_offset_ = offset;
    if (index > STARTING_CALLBACKS) {
        // Frozen once playing, because the hold was computed from it; the earliest offset keeps
        // moving, and report() gives the difference.
        if (!playing()) take_due_offset_ = std::min(take_due_offset_, offset);
        take_earliest_offset_ = std::min(take_earliest_offset_, offset);
    }
    if (!playing()) {
        if (index < STARTING_CALLBACKS + WATCHED_TAKES ||
            !capture_due_known_.load(std::memory_order_acquire)) {
            std::fill_n(output, 2 * block_, 0.0f);
            return;
        }
        // Capture offset 0 is when capture block 0 was due; this take was due at take_due.
        const double capture_zero = capture_due_offset_.load(std::memory_order_relaxed);
        const double take_due = take_due_offset_ + double(index) * period_s_;
        // The newest block due at least the margin before this take. In periods, with capture zero
        // at 0, a take due at 10.3 and a margin of 1.5 give block 8, hold 2.3 and phase 0.3.
        next_block_ = std::int64_t(std::floor((take_due - margin_s_ - capture_zero) / period_s_));
        hold_s_ = take_due - (capture_zero + double(next_block_) * period_s_);
        phase_s_ = hold_s_ - std::floor(hold_s_ / period_s_) * period_s_;
        playing_.store(true, std::memory_order_release);
    }
    const std::int64_t block = next_block_++;
    const Slot& slot = ring_[std::size_t(block) % RING_BLOCKS];
    // Another number means the block is not captured yet or already overwritten. Its turn is spent
    // all the same, so the delay stays unchanged after a dry take.
    if (block < 0 || slot.block.load(std::memory_order_acquire) != block) {
        ++dry_;
        std::fill_n(output, 2 * block_, 0.0f);
        return;
    }
    ++played_;
    for (std::size_t frame = 0; frame < block_; ++frame)
        output[2 * frame] = output[2 * frame + 1] = slot.voice[frame];
}

BlockPassThrough::Report BlockPassThrough::report() const noexcept {
    const double due = capture_due_offset_.load(std::memory_order_relaxed);
    return Report{.playing = playing(),
                  .hold_blocks = hold_s_ / period_s_,
                  .phase_blocks = phase_s_ / period_s_,
                  .capture_late_peak_blocks = (capture_latest_offset_ - due) / period_s_,
                  .take_early_peak_blocks = (take_due_offset_ - take_earliest_offset_) / period_s_,
                  .played_takes = played_,
                  .dry_takes = dry_};
}

}  // namespace zavlo::bench
