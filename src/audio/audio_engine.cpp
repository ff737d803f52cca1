#include "audio/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/gained_mono.h"

namespace zavlo::audio {

AudioEngine::AudioEngine()
    : audio_queue(BLOCK_FRAMES), capture_block_(BLOCK_FRAMES), voice_block_(BLOCK_FRAMES) {}

void AudioEngine::mic_callback(const float* indata, unsigned long frames, int channels) noexcept {
    // Streams deliver BLOCK_FRAMES; anything larger would not fit the preallocated block.
    if (frames > capture_block_.size()) return;
    const float gain = gain_factor(mic_vol.load(std::memory_order_relaxed));
    const auto level = gained_mono(indata, frames, channels, gain, capture_block_.data());
    if (!level) return;  // the block is lost, the level stays
    audio_queue.push(capture_block_.data(), frames);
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
}

void AudioEngine::output_callback(float* outdata, unsigned long frames,
                                  double sample_rate) noexcept {
    if (outdata == nullptr) return;
    const auto silence = [&] { std::fill_n(outdata, 2 * frames, 0.0f); };
    if (!(sample_rate > 0.0) || !std::isfinite(sample_rate)) return silence();

    // A surplus that has stood for a while goes (see SURPLUS_TRIM_TAKES). Only the capture side
    // can change the depth meanwhile, and only upwards, so a block is left to take.
    takes_with_surplus_ = audio_queue.size() >= 2 ? takes_with_surplus_ + 1 : 0;
    if (takes_with_surplus_ >= SURPLUS_TRIM_TAKES) {
        audio_queue.take(voice_block_.data(), voice_block_.size());
        takes_with_surplus_ = 0;
    }

    // Voice block, fitted to `frames`: missing samples (empty queue, short block) are zeros.
    std::size_t voice_frames = 0;
    audio_queue.take(voice_block_.data(), voice_block_.size(), &voice_frames);
    const float og = gain_factor(out_vol.load(std::memory_order_relaxed));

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
    float peak = 0.0f;
    bool finite = true;
    for (std::size_t n = 0; n < frames; ++n) {
        const double arg = k * (static_cast<double>(n) / sample_rate) + start_phase;
        const auto c = static_cast<float>(amp * std::sin(arg));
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
        peak = std::fmax(peak, std::fmax(std::fabs(left), std::fabs(right)));
    }
    const auto level = finite ? block_level(peak) : std::nullopt;
    if (!level) return silence();
    out_level.store(*level, std::memory_order_relaxed);
}

}  // namespace zavlo::audio
