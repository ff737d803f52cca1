#pragma once

#include <QString>

// The voice across two real clocks, as the two-clock test and its benchmark set it up: the
// microphone on the rig's JACK server, whose crystal runs some ppm off, the output on the rig's
// PulseAudio server, near the machine's clock (its null sink runs some 40 ppm fast at 44100 Hz,
// which the benchmark measures rather than assumes); a steady tone fed into the microphone.
namespace zavlo::test::two_clocks {

// PortAudio gives the PulseAudio output a default rate of 44100 and the rate rule takes the lower
// default, so the JACK server runs at 44100 too: both streams open at the rate their devices give,
// and nothing but the voice's own resampling lies between the two clocks.
inline constexpr int RATE = 44100;
inline constexpr double TONE_HZ = 1000.0;
inline constexpr double TONE_AMPLITUDE = 0.25;
inline const QString MIC = QStringLiteral("zavlo_mic");
inline const QString SPEAKER = QStringLiteral("zavlo_pulse_speaker");

}  // namespace zavlo::test::two_clocks
