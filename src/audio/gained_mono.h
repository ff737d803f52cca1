#pragma once

#include <cstddef>
#include <optional>

namespace zavlo::audio {

// The input gain as it meets the samples: percent / 100 in double, then 32-bit float.
float gain_factor(int percent) noexcept;

// A block's level: its largest absolute sample times 100, the product in 32-bit float, truncated
// toward zero. Empty when the block holds a NaN or infinity or the level does not fit an int:
// converting such a value to int is undefined.
std::optional<int> block_level(float peak) noexcept;

// The gained mono rule: mixes `frames` interleaved frames of `channels` channels to mono (the
// mean in 32-bit float), multiplies by `gain`, and returns the level. When `mono_out` is given
// the gained samples are written there. Empty on a fault (a non-finite sample or level).
std::optional<int> gained_mono(const float* indata, std::size_t frames, int channels, float gain,
                               float* mono_out) noexcept;

}  // namespace zavlo::audio
