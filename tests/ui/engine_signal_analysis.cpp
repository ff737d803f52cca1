#include "engine_signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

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

}  // namespace zavlo::test
