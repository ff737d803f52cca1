#include "audio/audio_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/gained_mono.h"

namespace zavlo::audio {

double steady_seconds() noexcept {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

AudioEngine::AudioEngine()
    : audio_queue(BLOCK_FRAMES),
      capture_block_(BLOCK_FRAMES),
      voice_block_(BLOCK_FRAMES),
      voice_(BLOCK_FRAMES, 48000.0, 48000.0),
      clears_seen_(audio_queue.clears()),
      capture_clears_seen_(audio_queue.clears()),
      capture_stamp_(std::numeric_limits<double>::quiet_NaN()),
      capture_period_(0.0),
      capture_late_(0.0) {}

void AudioEngine::set_stream_rates(double capture_rate_hz, double output_rate_hz) {
    capture_rate_.store(capture_rate_hz, std::memory_order_relaxed);
    voice_.set_rates(capture_rate_hz, output_rate_hz);
}

void AudioEngine::mic_callback(const float* indata, unsigned long frames, int channels) noexcept {
    const double now = clock();
    // Streams deliver BLOCK_FRAMES; anything larger would not fit the preallocated block.
    if (frames > capture_block_.size()) return;
    // A cleared queue (a start, a stop) begins a new stream: its clock is learnt afresh.
    const std::uint32_t clears = audio_queue.clears();
    if (clears != capture_clears_seen_) {
        capture_clears_seen_ = clears;
        capture_clock_.reset();
    }
    capture_clock_.tick(
        now, static_cast<double>(frames) / capture_rate_.load(std::memory_order_relaxed));
    const float gain = gain_factor(mic_vol.load(std::memory_order_relaxed));
    const auto level = gained_mono(indata, frames, channels, gain, capture_block_.data());
    if (!level) return;  // the block is lost, the level stays
    audio_queue.push(capture_block_.data(), frames, capture_clock_.time());
    // After the push: a take that finds the queue empty and then reads the stamp may find a
    // capture newer than the blocks it counted (less in hand than there is), never the reverse.
    capture_late_.store(capture_clock_.late_peak(), std::memory_order_relaxed);
    capture_period_.store(
        capture_clock_.period() * static_cast<double>(BLOCK_FRAMES) / static_cast<double>(frames),
        std::memory_order_relaxed);
    capture_locked_.store(capture_clock_.locked(), std::memory_order_relaxed);
    capture_stamp_.store(capture_clock_.time(), std::memory_order_release);
    mic_level.store(*level, std::memory_order_relaxed);
}

void AudioEngine::preview_callback(const float* indata, unsigned long frames,
                                   int channels) noexcept {
    const float gain = gain_factor(mic_vol.load(std::memory_order_relaxed));
    const auto level = gained_mono(indata, frames, channels, gain, nullptr);
    if (level) mic_level.store(*level, std::memory_order_relaxed);
}

void AudioEngine::fade_in_next_output(unsigned long frames) noexcept {
    fade_frames_ = frames;
    faded_ = 0;
    voice_.reset();
    take_clock_.reset();
}

void AudioEngine::output_callback(float* outdata, unsigned long frames,
                                  double sample_rate) noexcept {
    const double now = clock();
    if (outdata == nullptr) return;
    const auto silence = [&] { std::fill_n(outdata, 2 * frames, 0.0f); };
    if (!(sample_rate > 0.0) || !std::isfinite(sample_rate)) return silence();
    // A cleared queue (a start, a stop) leaves nothing from before to play, in hand either, and
    // begins a new stream.
    const std::uint32_t clears = audio_queue.clears();
    if (clears != clears_seen_) {
        clears_seen_ = clears;
        voice_.reset();
        take_clock_.reset();
        // Nothing the capture said of its blocks before the clear holds for the ones after it;
        // a capture already after the clear only stamps its next block anew.
        capture_locked_.store(false, std::memory_order_relaxed);
        capture_period_.store(0.0, std::memory_order_relaxed);
        capture_stamp_.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    }
    take_clock_.tick(now, static_cast<double>(frames) / sample_rate);
    // Voice block, fitted to `frames`: missing samples (empty queue, long block) are zeros. The
    // newest capture's time comes with the blocks counted, from the same read of the queue: a
    // capture racing this take either counts with its time or not at all. (A stamp read apart
    // could miss a block counted, and a voice opening then would take that block for the capture
    // still to come, keep a block too few and run dry at the next take.)
    const BlockQueue::Contents queued = audio_queue.contents();
    const double stamp = std::isfinite(queued.newest_captured_at)
                             ? queued.newest_captured_at
                             : capture_stamp_.load(std::memory_order_acquire);
    // Capture frames per second by the capture's DLL, once it has a period.
    const double capture_period = capture_period_.load(std::memory_order_relaxed);
    const double nominal_capture_rate = capture_rate_.load(std::memory_order_relaxed);
    const double capture_rate = capture_period > 0.0
                                    ? static_cast<double>(BLOCK_FRAMES) / capture_period
                                    : nominal_capture_rate;
    const double take_rate = static_cast<double>(frames) / take_clock_.period();
    const bridge::TakeTiming timing{
        .queued = queued,
        .since_capture_frames = (take_clock_.time() - stamp) * capture_rate,
        .jitter_frames =
            (capture_late_.load(std::memory_order_relaxed) + take_clock_.early_peak()) *
            capture_rate,
        .measured_ratio = capture_period > 0.0 ? capture_rate / take_rate : 0.0,
        .locked = take_clock_.locked() && capture_locked_.load(std::memory_order_relaxed),
    };
    const VoiceTake take =
        voice_.render(audio_queue, voice_block_.data(),
                      std::min<std::size_t>(frames, voice_block_.size()), timing);
    const std::size_t voice_frames = take.frames;
    voice_on.store(voice_.running(), std::memory_order_relaxed);
    health.note_take(take, frames, audio_queue.overflows());
    // The voice is rendered (and counted) all the same while muted: a mute is no break.
    const float og = voice_muted.load(std::memory_order_relaxed)
                         ? 0.0f
                         : gain_factor(out_vol.load(std::memory_order_relaxed));

    constexpr double two_pi = 2.0 * std::numbers::pi;
    const double k = 2.0 * std::numbers::pi * carrier_freq;
    const double start_phase = carrier_phase;
    const double next_phase =
        std::fmod(start_phase + (k * static_cast<double>(frames)) / sample_rate, two_pi);
    if (!std::isfinite(next_phase)) return silence();
    carrier_phase = next_phase;

    const auto s = static_cast<float>(1.0 - left_lift);
    const auto lift = static_cast<float>(left_lift);
    const auto amp = carrier_amp;
    // The carrier turns by the same angle every frame: one sine and cosine for the block, then a
    // rotation per frame (a sine per frame took more than half of a callback without voice). Each
    // block starts again from its exact phase, so the rounding of 1024 rotations never builds up.
    const double turn = k / sample_rate;
    const double turn_cos = std::cos(turn);
    const double turn_sin = std::sin(turn);
    double wave_sin = std::sin(start_phase);
    double wave_cos = std::cos(start_phase);
    float peak = 0.0f;
    bool finite = true;
    for (std::size_t n = 0; n < frames; ++n) {
        const auto c = static_cast<float>(amp * wave_sin);
        const double next_sin = (wave_sin * turn_cos) + (wave_cos * turn_sin);
        wave_cos = (wave_cos * turn_cos) - (wave_sin * turn_sin);
        wave_sin = next_sin;
        const float mic = n < voice_frames ? voice_block_[n] : 0.0f;
        const float v = mic * og;
        float left = ((c - v) * s) + lift;
        float right = (v + c) * s;
        if (faded_ < fade_frames_) {
            const float ramp = static_cast<float>(faded_) / static_cast<float>(fade_frames_);
            left *= ramp;
            right *= ramp;
            ++faded_;
        }
        outdata[2 * n] = left;
        outdata[2 * n + 1] = right;
        finite = finite && std::isfinite(left) && std::isfinite(right);
        // std::max, not std::fmax: fmax's rule for NaN keeps it a library call per sample, and a
        // NaN is caught by `finite` all the same.
        peak = std::max(peak, std::max(std::fabs(left), std::fabs(right)));
    }
    const auto level = finite ? block_level(peak) : std::nullopt;
    if (!level) return silence();
    out_level.store(*level, std::memory_order_relaxed);
}

}  // namespace zavlo::audio
