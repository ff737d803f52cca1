/*
 * Mixes, gains and measures a block in a single pass, taking the peak after the gain so that the
 * level describes the samples written out.
 */
#include "audio/gained_mono.h"

#include <algorithm>
#include <cmath>

namespace zavlo::audio {

float gain_factor(int percent) noexcept {
    return static_cast<float>(percent / 100.0);
}

std::optional<int> block_level(float peak) noexcept {
    const float scaled = peak * 100.0f;
    // 2^31 is the first float beyond int; the negated test also catches NaN.
    if (!(scaled >= 0.0f && scaled < 2147483648.0f)) return std::nullopt;
    // A peak of 0.999 scales to about 99.9 and gives 99.
    return static_cast<int>(scaled);
}

std::optional<int> gained_mono(const float* indata, std::size_t frames, int channels, float gain,
                               float* mono_out) noexcept {
    // Zero frames is no fault: the peak stays 0 and the level is 0.
    if (indata == nullptr || channels < 1) return std::nullopt;
    const auto width = static_cast<std::size_t>(channels);
    const float divisor = static_cast<float>(channels);
    float peak = 0.0f;
    for (std::size_t n = 0; n < frames; ++n) {
        const float* frame = indata + n * width;
        float mono = frame[0];
        if (width > 1) {
            for (std::size_t c = 1; c < width; ++c) mono += frame[c];
            mono /= divisor;
        }
        mono *= gain;
        // Checked after the gain, so a sum or product that overflows is caught too; std::max below
        // would silently drop a NaN. Samples before the fault are already in `mono_out`.
        if (!std::isfinite(mono)) return std::nullopt;
        peak = std::max(peak, std::fabs(mono));  // not fmax: a call per sample (mono is finite)
        if (mono_out != nullptr) mono_out[n] = mono;
    }
    return block_level(peak);
}

}  // namespace zavlo::audio
