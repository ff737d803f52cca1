#include "audio/voice_health.h"

#include <portaudio.h>

#include <algorithm>

namespace zavlo::audio {

void VoiceHealth::add_pending(Kind kind, std::uint64_t n) noexcept {
    pending_[kind].fetch_add(n, std::memory_order_relaxed);
}

void VoiceHealth::commit() noexcept {
    for (std::size_t kind = 0; kind < kinds; ++kind) {
        // A load first: a clean run's blocks make no read-modify-write at all.
        if (pending_[kind].load(std::memory_order_relaxed) == 0) continue;
        counted_[kind].fetch_add(pending_[kind].exchange(0, std::memory_order_relaxed),
                                 std::memory_order_relaxed);
    }
}

void VoiceHealth::drop_pending() noexcept {
    for (auto& pending : pending_) pending.store(0, std::memory_order_relaxed);
}

double VoiceHealth::stall_after(double block_seconds, double latency_seconds) noexcept {
    const double latency = latency_seconds > 0.0 ? latency_seconds : 0.0;
    return std::max(4.0 * block_seconds, latency + 2.0 * block_seconds);
}

bool VoiceHealth::came_late(CallbackTimes& times, double now, double stall_after) const noexcept {
    // A new stretch (a start, a stream reopened after an outage) times its first callback afresh.
    const std::uint32_t stretch = stretch_.load(std::memory_order_relaxed);
    const bool late = stall_after > 0.0 && times.seen && times.stretch == stretch &&
                      now - times.last > stall_after;
    times = {stretch, now, true};
    return late;
}

void VoiceHealth::note_capture_status(unsigned long flags, double now,
                                      double stall_after) noexcept {
    const bool late = came_late(capture_times_, now, stall_after);
    if (!counting_.load(std::memory_order_relaxed)) return;
    if ((flags & paInputUnderflow) != 0) add_pending(input_underflow);
    if ((flags & paInputOverflow) != 0) add_pending(input_overflow);
    if (late) add_pending(input_stall);
}

void VoiceHealth::note_output_status(unsigned long flags, double now, double stall_after) noexcept {
    const bool late = came_late(output_times_, now, stall_after);
    if (!counting_.load(std::memory_order_relaxed)) return;
    if ((flags & paOutputUnderflow) != 0) add_pending(output_underflow);
    if ((flags & paOutputOverflow) != 0) add_pending(output_overflow);
    if (late) add_pending(output_stall);
}

void VoiceHealth::note_take(const VoiceTake& take, std::size_t block_frames,
                            std::uint64_t queue_overflows) noexcept {
    const std::uint32_t stretch = stretch_.load(std::memory_order_acquire);
    if (stretch != stretch_seen_) {
        // A new run or an outage: what was pending is not this stretch's, whatever the other
        // callback added since the stretch was begun.
        stretch_seen_ = stretch;
        counting_.store(false, std::memory_order_relaxed);
        steady_needed_ = after_outage_.load(std::memory_order_relaxed) ? OUTAGE_SETTLING_BLOCKS : 1;
        steady_ = 0;
        in_silence_ = false;
        drop_pending();
    }
    const std::uint64_t overflowed = queue_overflows - overflows_seen_;
    overflows_seen_ = queue_overflows;
    const bool whole = take.frames >= block_frames;

    if (!counting_.load(std::memory_order_relaxed)) {
        // Only a voice that plays on, block after block, begins to count: at a start from its
        // first whole block, after an outage once it has settled (the blocks left in the queue
        // as the device went, the reopened device's first bursts are the outage's).
        steady_ = take.playing && whole ? steady_ + 1 : 0;
        if (steady_ >= steady_needed_) counting_.store(true, std::memory_order_relaxed);
        was_playing_ = take.playing;
        return;
    }
    std::uint64_t lost = was_playing_ ? overflowed : 0;
    if (take.skipped_frames > 0) lost += (take.skipped_frames + block_frames - 1) / block_frames;
    if (lost > 0) {
        add_pending(jump);
        add_pending(dropped_block, lost);
    }
    if (whole) {
        in_silence_ = false;
        commit();
    } else {
        if (!in_silence_) add_pending(silence);
        in_silence_ = true;
        add_pending(silent_block);
    }
    was_playing_ = take.playing;
}

void VoiceHealth::outage_began() noexcept {
    outages_.fetch_add(1, std::memory_order_relaxed);
    after_outage_.store(true, std::memory_order_relaxed);
    stretch_.fetch_add(1, std::memory_order_release);
    drop_pending();
}

void VoiceHealth::reset() noexcept {
    for (auto& counted : counted_) counted.store(0, std::memory_order_relaxed);
    outages_.store(0, std::memory_order_relaxed);
    after_outage_.store(false, std::memory_order_relaxed);
    stretch_.fetch_add(1, std::memory_order_release);
    drop_pending();
}

VoiceHealthCounts VoiceHealth::counts() const noexcept {
    const auto at = [&](Kind kind) { return counted_[kind].load(std::memory_order_relaxed); };
    return {
        .silences = at(silence),
        .silent_blocks = at(silent_block),
        .jumps = at(jump),
        .dropped_blocks = at(dropped_block),
        .input_underflows = at(input_underflow),
        .input_overflows = at(input_overflow),
        .output_underflows = at(output_underflow),
        .output_overflows = at(output_overflow),
        .input_stalls = at(input_stall),
        .output_stalls = at(output_stall),
        .outages = outages_.load(std::memory_order_relaxed),
    };
}

}  // namespace zavlo::audio
