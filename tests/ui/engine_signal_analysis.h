#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Signal analysis for the end-to-end engine tests: what the program plays into the output
// device is compared with what the test fed into the microphone.
namespace zavlo::test {

// A deterministic voice-like test signal: three partials in the speech band with a slow
// syllable-like envelope, peak below 0.3 so that nothing clips anywhere on the way.
struct VoiceSignal {
    static constexpr double partials_hz[3] = {311.0, 467.0, 829.0};
    int sample_rate = 48000;
    double sample(std::size_t n) const;
    std::vector<float> samples(std::size_t count) const;
};

// Amplitude of the sinusoid at `freq_hz` in `x` (Hann window, so the large 1/3 Hz carrier and
// the constant offset do not leak into the speech band).
double tone_amplitude(const std::vector<float>& x, int sample_rate, double freq_hz);

// The offset k in 0..max_offset at which observed[t] best matches reference[t + k] for every t
// of `observed`, by normalised cross-correlation (computed with an FFT). `reference` must hold
// observed.size() + max_offset samples.
std::size_t best_offset(const std::vector<float>& observed, const std::vector<float>& reference,
                        std::size_t max_offset);

// Least-squares fit of x[n] = a*sin(w n) + b*cos(w n) + offset with w = 2π f / rate.
struct SineFit {
    double amplitude = 0.0;
    double offset = 0.0;
    double rms_residual = 0.0;
};
SineFit fit_sine(const std::vector<float>& x, int sample_rate, double freq_hz);

// The voice the engine put into a composed stereo recording, whatever it did on the way:
// L - R = 0.18 - 1.64 v for every frame.
std::vector<float> voice_of(const std::vector<float>& left, const std::vector<float>& right);

// Where a continuous sine of `freq_hz` and `amplitude`, fed as the voice, breaks in `voice` (as
// recovered by voice_of): windows of `window` frames that hold no such sine (a hole) or one that
// does not continue smoothly (a block dropped or repeated, a click) are bad, and each run of bad
// windows is one break, reported by its first frame. Only from the first good window on, and
// never in the frames of `skip` ([begin, end) ranges: faults, where breaks are expected) nor in
// the bad windows right after one.
struct FrameRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<std::size_t> voice_breaks(const std::vector<float>& voice, int sample_rate,
                                      double freq_hz, double amplitude,
                                      const std::vector<FrameRange>& skip = {},
                                      std::size_t window = 256);
// Checks a recording of the engine's output against the mono voice fed into the microphone:
// the voice only in L-R (each partial at least 60 dB lower in L+R), the 1/3 Hz carrier and the
// left offset in L+R, and L-R = 0.18 - 1.64 v with v the fed voice some delay earlier, followed
// in short stretches as dropped blocks may move it. Empty when all holds, else what did not.
std::string composed_output_fault(const std::vector<float>& left, const std::vector<float>& right,
                                  const std::vector<float>& fed_voice, int sample_rate);

// How many frames of a recording of the microphone's port differ from the signal fed into it,
// played whole from some point on (and silence after its end): 0 when the rig passed every
// period of the feed once, in order.
std::size_t frames_off_the_feed(const std::vector<float>& port, const std::vector<float>& fed);

// Checks what the output plays when its device comes back, with nothing fed into the
// microphone: silence, then the composed signal faded in without a step between neighbouring
// samples that a click would make (the left offset alone, started at full size, would step by
// 0.18 or more); from then on L-R is the offset 0.18 and R follows the slow carrier. Empty when
// all holds, else what did not.
std::string return_fault(const std::vector<float>& left, const std::vector<float>& right,
                         int sample_rate);

}  // namespace zavlo::test
