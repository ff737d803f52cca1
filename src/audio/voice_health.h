#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/voice_take.h"

namespace zavlo::audio {

// The counts of one run, as read at one moment.
struct VoiceHealthCounts {
    // Stretches of output blocks played without (all of) their voice, and those blocks.
    std::uint64_t silences = 0;
    std::uint64_t silent_blocks = 0;
    // Jumps in the voice (the queue overflowed under a playing voice, or the voice skipped ahead),
    // and the blocks of voice lost to them.
    std::uint64_t jumps = 0;
    std::uint64_t dropped_blocks = 0;
    // Callbacks in which PortAudio reported each under- or overflow.
    std::uint64_t input_underflows = 0;
    std::uint64_t input_overflows = 0;
    std::uint64_t output_underflows = 0;
    std::uint64_t output_overflows = 0;
    // Callbacks of the input and of the output that came later than their device's buffer
    // holds after the one before (the machine or the sound server stalled): the device ran out
    // of room or of samples, whether or not the audio library reported it.
    std::uint64_t input_stalls = 0;
    std::uint64_t output_stalls = 0;
    // Devices lost mid-run (the streams' life waited for them): what happened to the voice
    // around them is the outage's, not a break.
    std::uint64_t outages = 0;

    // Every break counted once: a silence, a jump, a flagged callback.
    std::uint64_t breaks() const noexcept {
        return silences + jumps + input_underflows + input_overflows + output_underflows +
               output_overflows + input_stalls + output_stalls;
    }
    bool operator==(const VoiceHealthCounts&) const = default;
};

// How whole the voice stayed during a run, counted by the real-time callbacks with relaxed
// atomics only (no lock, no allocation, no system call).
//
// The voice "has opened" once an output block plays a whole block of it after the run's start:
// the wait for the first blocks before that is no break. After an outage it counts again once
// it has played OUTAGE_SETTLING_BLOCKS whole blocks in a row. From then on:
// - an output block with less than a whole block of voice is a silent block, and a stretch of
//   them one silence;
// - a queue overflow under a voice that was playing, or a jump of the voice itself, loses blocks;
// - PortAudio's under- and overflow flags of the engine's input and output stream count per
//   callback (paPrimingOutput is no fault);
// - a callback of either stream that comes later after the one before than its device's buffer
//   holds is a stall (a server stalled as a whole reports no flag at all).
// A break counts once the voice is heard again after it: the output plays a whole block of
// voice. Until then it is pending, and a device lost meanwhile (outage_began, told by the
// streams' life once it gives a silent stream up) makes the whole stretch the outage's: what
// is pending is dropped, and the voice must open again before anything counts. So a device lost
// mid-run counts as one outage, never as breaks, even though the output notices the missing
// voice before the stream is known to be lost.
class VoiceHealth {
  public:
    // Whole blocks of voice in a row after an outage before breaks count again (3 s at 48 kHz):
    // the blocks left in the queue as a device went, its return, and the bridge's settling on the
    // reopened stream (its first bursts) are the outage's.
    static constexpr long OUTAGE_SETTLING_BLOCKS = 144;

    VoiceHealth() = default;
    VoiceHealth(const VoiceHealth&) = delete;
    VoiceHealth& operator=(const VoiceHealth&) = delete;

    // The seconds after which a stream's next callback is a stall: twice a block beyond what the
    // device buffers, and never less than four blocks (callbacks may come in bursts).
    static double stall_after(double block_seconds, double latency_seconds) noexcept;

    // The capture stream's callback, with PortAudio's status flags of the block, the time it
    // began at (seconds on a monotonic clock) and the stream's stall_after.
    void note_capture_status(unsigned long flags, double now, double stall_after) noexcept;
    // The same for the output stream's callback.
    void note_output_status(unsigned long flags, double now, double stall_after) noexcept;
    // The output callback after each render of the voice, with the queue's overflow count.
    void note_take(const VoiceTake& take, std::size_t block_frames,
                   std::uint64_t queue_overflows) noexcept;

    // The streams' life: a device of the running engine was given up as lost.
    void outage_began() noexcept;
    // Before a run's streams open: everything from 0.
    void reset() noexcept;

    VoiceHealthCounts counts() const noexcept;

  private:
    enum Kind : std::size_t {
        silence,
        silent_block,
        jump,
        dropped_block,
        input_underflow,
        input_overflow,
        output_underflow,
        output_overflow,
        input_stall,
        output_stall,
        kinds,
    };
    // When a stream's last callback came, in the stretch it came in (its callback's own).
    struct CallbackTimes {
        std::uint32_t stretch = 0;
        double last = 0.0;
        bool seen = false;
    };
    bool came_late(CallbackTimes& times, double now, double stall_after) const noexcept;
    void add_pending(Kind kind, std::uint64_t n = 1) noexcept;
    void commit() noexcept;
    void drop_pending() noexcept;

    std::array<std::atomic<std::uint64_t>, kinds> counted_{};
    std::array<std::atomic<std::uint64_t>, kinds> pending_{};
    std::atomic<std::uint64_t> outages_{0};
    // Each reset and outage begins a new stretch; the output callback notices it here, and
    // whether an outage began it (written before the stretch is published).
    std::atomic<std::uint32_t> stretch_{0};
    std::atomic<bool> after_outage_{false};
    // Breaks count in this stretch: its voice has opened (or settled after an outage). Written
    // by the output callback; the capture callback reads it to tell whether its flags count.
    std::atomic<bool> counting_{false};

    // The output callback's own.
    std::uint32_t stretch_seen_ = 0;
    long steady_needed_ = 1;
    long steady_ = 0;  // whole blocks of voice in a row while not yet counting
    bool in_silence_ = false;
    bool was_playing_ = false;
    std::uint64_t overflows_seen_ = 0;
    CallbackTimes output_times_;
    // The capture callback's own.
    CallbackTimes capture_times_;
};

}  // namespace zavlo::audio
