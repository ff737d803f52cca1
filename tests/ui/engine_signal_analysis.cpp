#include "engine_signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <string>

namespace zavlo::test {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// In-place iterative radix-2 FFT; `inverse` computes the unscaled inverse transform.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? two_pi : -two_pi) / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

double VoiceSignal::sample(std::size_t n) const {
    const double t = static_cast<double>(n) / sample_rate;
    // Syllables: two slow, unrelated rates, so the pattern does not repeat within a test.
    const double envelope =
        0.55 + 0.25 * std::sin(two_pi * 3.7 * t) + 0.2 * std::sin(two_pi * 1.3 * t);
    double voice = 0.0;
    const double weights[3] = {0.5, 0.3, 0.2};
    for (int p = 0; p < 3; ++p) voice += weights[p] * std::sin(two_pi * partials_hz[p] * t);
    return 0.28 * envelope * voice;
}

std::vector<float> VoiceSignal::samples(std::size_t count) const {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) out[n] = static_cast<float>(sample(n));
    return out;
}

double tone_amplitude(const std::vector<float>& x, int sample_rate, double freq_hz) {
    const std::size_t n = x.size();
    if (n < 2) return 0.0;
    std::complex<double> sum(0.0, 0.0);
    double window_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(two_pi * static_cast<double>(i) / static_cast<double>(n - 1));
        const double phase = two_pi * freq_hz * static_cast<double>(i) / sample_rate;
        sum += w * x[i] * std::complex<double>(std::cos(phase), -std::sin(phase));
        window_sum += w;
    }
    return 2.0 * std::abs(sum) / window_sum;
}

std::size_t best_offset(const std::vector<float>& observed, const std::vector<float>& reference,
                        std::size_t max_offset) {
    const std::size_t n = observed.size();
    if (reference.size() < n + max_offset) throw std::invalid_argument("reference too short");
    std::size_t size = 1;
    while (size < reference.size() + n) size <<= 1;
    std::vector<std::complex<double>> o(size), r(size);
    for (std::size_t i = 0; i < n; ++i) o[i] = observed[i];
    for (std::size_t i = 0; i < n + max_offset; ++i) r[i] = reference[i];
    fft(o, false);
    fft(r, false);
    // corr[k] = sum_t o[t] r[t + k]: the inverse transform of conj(O) * R.
    for (std::size_t i = 0; i < size; ++i) r[i] = std::conj(o[i]) * r[i];
    fft(r, true);

    // Normalise by the energy of the reference window, so louder stretches do not win.
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) energy += double(reference[i]) * reference[i];
    std::size_t best = 0;
    double best_score = -1e300;
    for (std::size_t k = 0; k <= max_offset; ++k) {
        if (k > 0) {
            energy += double(reference[k + n - 1]) * reference[k + n - 1] -
                      double(reference[k - 1]) * reference[k - 1];
        }
        const double score = r[k].real() / std::sqrt(std::max(energy, 1e-30));
        if (score > best_score) {
            best_score = score;
            best = k;
        }
    }
    return best;
}

SineFit fit_sine(const std::vector<float>& x, int sample_rate, double freq_hz) {
    // Normal equations of the three-parameter linear least-squares problem.
    double m[3][3] = {}, rhs[3] = {};
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = two_pi * freq_hz * static_cast<double>(i) / sample_rate;
        const double basis[3] = {std::sin(phase), std::cos(phase), 1.0};
        for (int r = 0; r < 3; ++r) {
            rhs[r] += basis[r] * x[i];
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(rhs[col], rhs[pivot]);
        for (int r = col + 1; r < 3; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 3; ++c) m[r][c] -= f * m[col][c];
            rhs[r] -= f * rhs[col];
        }
    }
    double p[3];
    for (int r = 2; r >= 0; --r) {
        double s = rhs[r];
        for (int c = r + 1; c < 3; ++c) s -= m[r][c] * p[c];
        p[r] = s / m[r][r];
    }
    SineFit fit;
    fit.amplitude = std::hypot(p[0], p[1]);
    fit.offset = p[2];
    double sq = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = two_pi * freq_hz * static_cast<double>(i) / sample_rate;
        const double e = x[i] - (p[0] * std::sin(phase) + p[1] * std::cos(phase) + p[2]);
        sq += e * e;
    }
    fit.rms_residual = n ? std::sqrt(sq / static_cast<double>(n)) : 0.0;
    return fit;
}

std::vector<float> voice_of(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> voice(std::min(left.size(), right.size()));
    for (std::size_t n = 0; n < voice.size(); ++n)
        voice[n] = (0.18f - (left[n] - right[n])) / 1.64f;
    return voice;
}

std::vector<std::size_t> voice_breaks(const std::vector<float>& voice, int sample_rate,
                                      double freq_hz, double amplitude,
                                      const std::vector<FrameRange>& skip, std::size_t window) {
    std::vector<std::size_t> breaks;
    bool started = false, in_break = false;
    std::vector<float> part(window);
    // Windows overlap by half, so that a jump at any frame lies inside one of them.
    for (std::size_t begin = 0; begin + window <= voice.size(); begin += window / 2) {
        bool skipped = false;
        for (const FrameRange& range : skip)
            skipped = skipped || (begin < range.end && begin + window > range.begin);
        if (skipped) {
            in_break = true;  // what follows a fault belongs to it until the voice is back
            continue;
        }
        std::copy(voice.begin() + static_cast<std::ptrdiff_t>(begin),
                  voice.begin() + static_cast<std::ptrdiff_t>(begin + window), part.begin());
        const SineFit fit = fit_sine(part, sample_rate, freq_hz);
        // A hole leaves no sine; a jump leaves a sine that the window's fit cannot follow.
        const bool good = fit.amplitude > 0.5 * amplitude && fit.rms_residual < 0.1 * amplitude;
        if (good) {
            started = true;
            in_break = false;
        } else if (started && !in_break) {
            in_break = true;
            breaks.push_back(begin);
        }
    }
    return breaks;
}

namespace {

// Where in the fed voice `frames` recorded frames from `start` come from: the offset in
// [low, high] at which L-R = 0.18 - 1.64 v holds to within 2e-3 on every frame, if any.
//
// The output resamples the voice to follow the devices' clocks: the delay may hold a fraction of
// a frame and, while the clocks' loop plays the voice a little faster or slower, drift by up to
// a few thousandths of a frame per frame. So the fed voice is read between its samples (linearly,
// whose error on these partials stays below a thousandth of the voice) along a delay that starts
// at a fraction of a frame and drifts at a steady pace over the stretch, the best of a grid of
// both; a fault (a gap, a jump, a foreign sample) matches none of them.
std::optional<std::size_t> matching_offset(const std::vector<float>& difference, std::size_t start,
                                           std::size_t frames, const std::vector<float>& fed,
                                           std::size_t low, std::size_t high) {
    std::vector<float> voice_seen(frames);
    for (std::size_t n = 0; n < frames; ++n)
        voice_seen[n] = (0.18f - difference[start + n]) / 1.64f;
    const std::vector<float> candidates(fed.begin() + static_cast<std::ptrdiff_t>(low),
                                        fed.begin() + static_cast<std::ptrdiff_t>(high + frames));
    const std::size_t offset = low + best_offset(voice_seen, candidates, high - low);
    const auto matches_along = [&](double fraction, double pace) {
        for (std::size_t n = 0; n < frames; ++n) {
            const double at = static_cast<double>(offset + n) + fraction + pace * double(n);
            if (at < 0.0 || at + 1.0 >= static_cast<double>(fed.size())) return false;
            const auto whole = static_cast<std::size_t>(at);
            const double weight = at - static_cast<double>(whole);
            const double fed_voice = (1.0 - weight) * fed[whole] + weight * fed[whole + 1];
            if (std::abs(double(difference[start + n]) - (0.18 - 1.64 * fed_voice)) >= 2e-3)
                return false;  // most candidates fail within a few frames
        }
        return true;
    };
    constexpr double MAX_PACE = 3.5e-3;
    const double pace_step =
        0.05 / static_cast<double>(frames);  // a twentieth of a frame at the end
    for (double fraction = -1.5; fraction <= 1.5; fraction += 0.05) {
        for (double pace = 0.0; pace <= MAX_PACE; pace += pace_step) {
            if (matches_along(fraction, pace) || (pace > 0.0 && matches_along(fraction, -pace)))
                return offset;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string composed_output_fault(const std::vector<float>& left, const std::vector<float>& right,
                                  const std::vector<float>& fed_voice, int sample_rate) {
    const auto rate = static_cast<std::size_t>(sample_rate);
    std::vector<float> sum(left.size()), difference(left.size());
    for (std::size_t n = 0; n < left.size(); ++n) {
        sum[n] = left[n] + right[n];
        difference[n] = left[n] - right[n];
    }

    // The mono sum holds no voice: each partial at least 60 dB below its size in L-R, which is
    // far above any noise floor. The output resamples the voice to follow the devices' clocks and
    // may play it up to three thousandths faster or slower for a while, so each partial is
    // looked for within four thousandths of its frequency.
    const auto partial_amplitude = [&](const std::vector<float>& x, double partial) {
        double highest = 0.0;
        for (double f = partial * (1.0 - 4e-3); f <= partial * (1.0 + 4e-3); f += 0.1)
            highest = std::max(highest, tone_amplitude(x, sample_rate, f));
        return highest;
    };
    for (const double partial : VoiceSignal::partials_hz) {
        const double in_difference = partial_amplitude(difference, partial);
        const double in_sum = partial_amplitude(sum, partial);
        if (in_difference <= 0.02 || in_sum >= in_difference * 1e-3)
            return std::to_string(partial) + " Hz: sum " + std::to_string(in_sum) +
                   ", difference " + std::to_string(in_difference);
    }

    // The 1/3 Hz carrier, common to both channels, and the left offset: L+R = 0.82 sin + 0.18.
    const SineFit carrier = fit_sine(sum, sample_rate, 1.0 / 3.0);
    if (std::abs(carrier.amplitude - 0.82) >= 0.01 || std::abs(carrier.offset - 0.18) >= 0.01 ||
        carrier.rms_residual >= 0.01)
        return "carrier " + std::to_string(carrier.amplitude) + ", offset " +
               std::to_string(carrier.offset) + ", residual " +
               std::to_string(carrier.rms_residual);

    // L-R = 0.18 - 1.64 v, v being the fed voice some delay earlier. The delay is found once in
    // a stretch searched against the whole fed voice, then followed from stretch to stretch:
    // under load a dropped block (the queue's drop-oldest, or an xrun of the rig) legitimately
    // moves it by whole blocks.
    const std::size_t stretch = 2048, drift = 8 * 1024;
    if (fed_voice.size() < 2 * stretch) return "too little voice fed";
    std::optional<long long> delay;  // fed index minus recording index
    for (std::size_t start = rate / 4; !delay && start + stretch <= difference.size();
         start += rate / 4) {
        const auto offset =
            matching_offset(difference, start, stretch, fed_voice, 0, fed_voice.size() - stretch);
        if (offset) delay = static_cast<long long>(*offset) - static_cast<long long>(start);
    }
    if (!delay) return "the fed voice is nowhere in L-R";
    int matching = 0, stretches = 0;
    for (std::size_t start = rate / 4; start + stretch <= difference.size();
         start += stretch, ++stretches) {
        const long long expected = static_cast<long long>(start) + *delay;
        const auto low = static_cast<std::size_t>(std::max(0LL, expected - (long long)drift));
        const auto high =
            std::min(fed_voice.size() - stretch,
                     static_cast<std::size_t>(std::max(0LL, expected + (long long)drift)));
        if (low > high) continue;
        if (const auto offset = matching_offset(difference, start, stretch, fed_voice, low, high)) {
            ++matching;
            delay = static_cast<long long>(*offset) - static_cast<long long>(start);
        }
    }
    if (matching * 5 < stretches * 4)
        return std::to_string(matching) + " of " + std::to_string(stretches) + " stretches match";
    return {};
}

std::size_t frames_off_the_feed(const std::vector<float>& port, const std::vector<float>& fed) {
    constexpr std::size_t PROBE = 4096;
    if (port.size() < PROBE || fed.size() < port.size()) return port.size();
    const std::vector<float> probe(port.begin(), port.begin() + std::ptrdiff_t(PROBE));
    const std::size_t offset = best_offset(probe, fed, fed.size() - PROBE);
    std::size_t off = 0;
    for (std::size_t n = 0; n < port.size(); ++n) {
        // The feed's samples pass through as they are, but for sox's 32-bit integer rendering;
        // after its end, silence.
        const float expected = offset + n < fed.size() ? fed[offset + n] : 0.0f;
        if (std::abs(port[n] - expected) > 1e-5f) ++off;
    }
    return off;
}

std::string return_fault(const std::vector<float>& left, const std::vector<float>& right,
                         int sample_rate) {
    std::size_t onset = left.size();
    for (std::size_t n = 0; n < left.size(); ++n) {
        if (std::abs(left[n]) > 1e-3f || std::abs(right[n]) > 1e-3f) {
            onset = n;
            break;
        }
    }
    const std::size_t fade = 2048, steady = static_cast<std::size_t>(sample_rate);
    if (onset + fade + steady > left.size())
        return "sound from frame " + std::to_string(onset) + " of " + std::to_string(left.size());
    float step = 0.0f;
    for (std::size_t n = std::max<std::size_t>(onset, 1); n < onset + fade; ++n) {
        step = std::max({step, std::abs(left[n] - left[n - 1]), std::abs(right[n] - right[n - 1])});
    }
    if (step >= 0.02f) return "a step of " + std::to_string(step) + " at the return";
    float low = 1.0f, high = -1.0f;
    for (std::size_t n = onset + fade; n < onset + fade + steady; ++n) {
        if (std::abs(left[n] - right[n] - 0.18f) >= 1e-3f)
            return "L-R " + std::to_string(left[n] - right[n]) + " at " + std::to_string(n);
        low = std::min(low, right[n]);
        high = std::max(high, right[n]);
    }
    if (!(high - low > 0.05f && low >= -0.42f && high <= 0.42f))
        return "carrier from " + std::to_string(low) + " to " + std::to_string(high);
    return {};
}

}  // namespace zavlo::test
