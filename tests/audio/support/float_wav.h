#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace zavlo::test {

// Interleaved 32-bit float audio as the rig's sox feed reads it and its recorder writes it.
struct FloatAudio {
    int sample_rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    std::vector<float> channel(int index) const;
};

bool write_float_wav(const QString& path, const FloatAudio& audio);
// Reads a WAV of 32-bit float samples (plain or extensible format); empty on anything else.
std::optional<FloatAudio> read_float_wav(const QString& path);

}  // namespace zavlo::test
