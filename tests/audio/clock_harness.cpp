#include "clock_harness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/audio_engine.h"

namespace zavlo::audio::testing {

namespace {

constexpr double RATE = 48000.0;
constexpr double BLOCK = static_cast<double>(BLOCK_FRAMES);
// 1 kHz at 48 kHz: a period of exactly 48 samples.
constexpr std::size_t SINE_PERIOD = 48;
constexpr double AMPLITUDE = 0.5;
constexpr double OMEGA = 2.0 * std::numbers::pi / static_cast<double>(SINE_PERIOD);
// The voice seen on L - R at unity gains: L - R = 0.18 - 1.64 v.
constexpr double LIFT = 0.18;
constexpr double SPREAD = 1.64;
// A sine obeys x[n+1] = 2 cos(w) x[n] - x[n-1]; a break leaves a residual of the order of the
// amplitude, a resampler at -60 dB one of about a thousandth of it.
constexpr double JUMP_RESIDUAL = 0.05;
// A block with less than a quarter of the sine's power has lost its voice.
constexpr double VOICELESS_POWER = 0.25 * AMPLITUDE * AMPLITUDE / 2.0;
// Every so many blocks with voice, the error against a fitted sine is measured.
constexpr long long ERROR_EVERY = 97;
// After a stall the clocks lock again and the voice reopens within about this long.
constexpr double STALL_RECOVERY_S = 3.0;
// The pitch is measured as a mean over this many blocks (about a second), once the loops have
// had this long to lock.
constexpr long long PITCH_WINDOW_BLOCKS = 47;
constexpr double PITCH_AFTER_S = 30.0;

// The time the engine reads: the instant of the callback being simulated.
double simulated_now = 0.0;
double simulated_clock() noexcept {
    return simulated_now;
}

// One simulated device clock: the time of its k-th callback.
class DeviceClock {
  public:
    DeviceClock(double ppm, double first_s)
        : period_(BLOCK / (RATE * (1.0 + ppm * 1e-6))), first_(first_s) {}
    double nominal(long long k) const { return first_ + static_cast<double>(k) * period_; }

  private:
    double period_;
    double first_;
};

// Least-squares fit of a sin(w t) + b cos(w t) + d with w free (Gauss-Newton from the nominal
// frequency); returns the sine's power over the residual's power in dB, and the fitted frequency.
struct SineFit {
    double error_db;
    double omega;
};
SineFit fit_sine(const std::vector<double>& y) {
    const std::size_t n_total = y.size();
    const double centre = static_cast<double>(n_total) / 2.0;
    double a = 0.0, b = 0.0, d = 0.0, w = OMEGA;
    for (int iteration = 0; iteration < 6; ++iteration) {
        const bool with_frequency = iteration > 0;
        const int params = with_frequency ? 4 : 3;
        std::array<std::array<double, 5>, 4> m{};  // normal equations, augmented
        for (std::size_t n = 0; n < n_total; ++n) {
            const double t = static_cast<double>(n) - centre;
            const double s = std::sin(w * t), c = std::cos(w * t);
            const double model = a * s + b * c + d;
            const std::array<double, 4> j{s, c, 1.0, (a * c - b * s) * t};
            const double r = with_frequency ? y[n] - model : y[n];
            for (int p = 0; p < params; ++p) {
                for (int q = 0; q < params; ++q) m[p][q] += j[p] * j[q];
                m[p][4] += j[p] * r;
            }
        }
        for (int p = 0; p < params; ++p) {  // Gaussian elimination with partial pivoting
            int pivot = p;
            for (int q = p + 1; q < params; ++q)
                if (std::fabs(m[q][p]) > std::fabs(m[pivot][p])) pivot = q;
            std::swap(m[p], m[pivot]);
            for (int q = p + 1; q < params; ++q) {
                const double f = m[q][p] / m[p][p];
                for (int k = p; k < 5; ++k) m[q][k] -= f * m[p][k];
            }
        }
        std::array<double, 4> x{};
        for (int p = params - 1; p >= 0; --p) {
            double sum = m[p][4];
            for (int q = p + 1; q < params; ++q) sum -= m[p][q] * x[q];
            x[p] = sum / m[p][p];
        }
        if (with_frequency) {
            a += x[0], b += x[1], d += x[2], w += x[3];
        } else {
            a = x[0], b = x[1], d = x[2];
        }
    }
    double error = 0.0;
    for (std::size_t n = 0; n < n_total; ++n) {
        const double t = static_cast<double>(n) - centre;
        const double r = y[n] - (a * std::sin(w * t) + b * std::cos(w * t) + d);
        error += r * r;
    }
    error /= static_cast<double>(n_total);
    const double power = (a * a + b * b) / 2.0;
    return {10.0 * std::log10(power / std::max(error, 1e-300)), w};
}

// The phase of the sine in one block against a sine of the ideal frequency centred on the block:
// from block to block it moves only as far as the voice's pitch strays from the ideal.
class PhaseMeter {
  public:
    explicit PhaseMeter(double omega) : sin_(BLOCK_FRAMES), cos_(BLOCK_FRAMES) {
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            const double t = static_cast<double>(n) - (BLOCK - 1.0) / 2.0;
            sin_[n] = std::sin(omega * t);
            cos_[n] = std::cos(omega * t);
            sin_power_ += sin_[n] * sin_[n];
            cos_power_ += cos_[n] * cos_[n];
        }
    }
    // About the block's centre the sine and cosine are orthogonal: two projections fit them.
    double phase(const std::vector<double>& y) const {
        double a = 0.0, b = 0.0;
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            a += y[n] * sin_[n];
            b += y[n] * cos_[n];
        }
        return std::atan2(b / cos_power_, a / sin_power_);
    }

  private:
    std::vector<double> sin_, cos_;
    double sin_power_ = 0.0, cos_power_ = 0.0;
};

double wrapped(double radians) {
    return std::remainder(radians, 2.0 * std::numbers::pi);
}

// Reads the voice back from the output, block after block.
class VoiceReader {
  public:
    VoiceReader(ClockRun& run, double ideal_omega)
        : run_(run), voice_(BLOCK_FRAMES), ideal_omega_(ideal_omega), meter_(ideal_omega) {}

    // `at_stall`: the block falls within a stall or the recovery after it. `settling`: the loops
    // are still locking (the first seconds, or the seconds after a stall), so its pitch does not
    // count. `clock_offset`: the capture clock's rate against its mean at that time.
    void read(const std::vector<float>& out, bool at_stall, bool settling, double clock_offset) {
        double power = 0.0;
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            const double difference = double(out[2 * n]) - double(out[2 * n + 1]);
            voice_[n] = (LIFT - difference) / SPREAD;
            power += voice_[n] * voice_[n];
        }
        power /= BLOCK;
        const bool voiceless = power < VOICELESS_POWER;
        if (!started_) {
            // The block in which the voice sets in only primes the check of the next one.
            if (voiceless) return;
            started_ = true;
            before_ = voice_[BLOCK_FRAMES - 2];
            last_ = voice_[BLOCK_FRAMES - 1];
            return;
        }
        ++run_.output_blocks;
        double residual = 0.0;
        for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
            residual =
                std::max(residual, std::fabs(voice_[n] - 2.0 * std::cos(OMEGA) * last_ + before_));
            before_ = last_;
            last_ = voice_[n];
        }
        const bool jump = !voiceless && residual > JUMP_RESIDUAL && !last_voiceless_;
        if (at_stall) {
            if (voiceless || jump) ++run_.breaks_at_stalls;
        } else {
            if (voiceless) ++run_.blocks_without_voice;
            if (jump) ++run_.jumps;
        }
        last_voiceless_ = voiceless;
        const bool whole = !at_stall && !voiceless && !jump;
        measure_pitch(whole, settling, clock_offset);
        // Where the voice comes back after a stall it may open mid-block: no measure of the
        // resampler there.
        if (whole && ++with_voice_ % ERROR_EVERY == 0) {
            const double db = fit_sine(voice_).error_db;
            error_sum_ += db;
            run_.worst_error_db = run_.error_blocks == 0 ? db : std::min(run_.worst_error_db, db);
            ++run_.error_blocks;
            run_.mean_error_db = error_sum_ / static_cast<double>(run_.error_blocks);
        }
    }

    bool started() const { return started_; }

    // The farthest and the 95th percentile of the one-second means.
    void finish() {
        if (pitches_.empty()) return;
        std::sort(pitches_.begin(), pitches_.end());
        run_.worst_pitch_ppm = pitches_.back();
        run_.pitch_p95_ppm = pitches_[(pitches_.size() * 95) / 100];
        run_.pitch_seconds = static_cast<long long>(pitches_.size());
    }

  private:
    // The voice's phase, followed block by block, against the ideal's: how far it has moved over
    // a window of whole blocks is the window's mean pitch error. A break starts a new window.
    void measure_pitch(bool whole, bool settling, double clock_offset) {
        if (!whole) {
            tracked_ = -1;
            return;
        }
        const double phase = meter_.phase(voice_);
        if (tracked_ < 0) {
            tracked_ = 0;
            drift_ = 0.0;
        } else {
            drift_ += wrapped(phase - last_phase_ - ideal_omega_ * (1.0 + clock_offset) * BLOCK);
            ++tracked_;
        }
        last_phase_ = phase;
        if (tracked_ == PITCH_WINDOW_BLOCKS) {
            const double seconds = static_cast<double>(run_.output_blocks) * BLOCK / RATE;
            if (seconds > PITCH_AFTER_S && !settling) {
                pitches_.push_back(std::fabs(drift_) /
                                   (ideal_omega_ * BLOCK * PITCH_WINDOW_BLOCKS) * 1e6);
            }
            tracked_ = 0;
            drift_ = 0.0;
        }
    }

    ClockRun& run_;
    std::vector<double> voice_;
    bool started_ = false;
    bool last_voiceless_ = false;
    double before_ = 0.0, last_ = 0.0;
    long long with_voice_ = 0;
    double error_sum_ = 0.0;
    double ideal_omega_;
    PhaseMeter meter_;
    long long tracked_ = -1;  // blocks followed in the current window (-1: none)
    double last_phase_ = 0.0;
    double drift_ = 0.0;
    std::vector<double> pitches_;
};

}  // namespace

ClockRun run_clocks(const ClockCase& clocks, double seconds) {
    ClockRun run;
    AudioEngine engine;
    engine.clock = &simulated_clock;
    std::mt19937 random(clocks.seed);
    std::uniform_real_distribution<double> jitter(0.0, clocks.jitter_blocks * BLOCK / RATE);
    const double block_s = BLOCK / RATE;

    // The output starts first: its take k at k periods, capture k's block complete a period
    // later, `capture_lead_blocks` before a take.
    const DeviceClock output(clocks.output_ppm, 0.0);
    const DeviceClock capture(clocks.capture_ppm, block_s * (1.0 - clocks.capture_lead_blocks));
    // A callback in a burst comes when the last of its burst was due.
    const auto burst_end = [](long long k, int burst) { return (k / burst + 1) * burst - 1; };
    // A callback due while its device is stalled comes when the stall ends.
    const double stall_s = clocks.stall_ms / 1000.0;
    const auto stall_start = [&](double t) {
        return clocks.stall_every_s > 0.0
                   ? std::floor(t / clocks.stall_every_s) * clocks.stall_every_s
                   : -1.0;
    };
    const auto after_stall = [&](double t) {
        const double start = stall_start(t);
        return start > 0.0 && t < start + stall_s ? start + stall_s : t;
    };
    const auto at_stall = [&](double t) {
        const double start = stall_start(t);
        return start > 0.0 && t < start + stall_s + STALL_RECOVERY_S;
    };
    const auto capture_at = [&](long long k) {
        const double t = capture.nominal(burst_end(k, clocks.capture_burst));
        double at = t + jitter(random);
        if (clocks.late_every_s > 0.0 && k > 0 &&
            std::floor(t / clocks.late_every_s) >
                std::floor(capture.nominal(k - 1) / clocks.late_every_s)) {
            at += clocks.late_capture_ms / 1000.0;
        }
        if (clocks.turn_period_s > 0.0) {
            at += clocks.turn_blocks * block_s *
                  std::sin(2.0 * std::numbers::pi * t / clocks.turn_period_s);
        }
        return after_stall(at);
    };
    // A phase that turns as A sin(2 pi t / T) makes the capture's clock run slower by
    // A (2 pi / T) cos(2 pi t / T), as a share of its rate.
    const auto turn_offset = [&](double t) {
        if (clocks.turn_period_s <= 0.0) return 0.0;
        const double w = 2.0 * std::numbers::pi / clocks.turn_period_s;
        return -clocks.turn_blocks * block_s * w * std::cos(w * t);
    };
    const auto output_at = [&](long long k) {
        const double at = output.nominal(burst_end(k, clocks.output_burst)) + jitter(random);
        return clocks.stall_output ? after_stall(at) : at;
    };

    std::array<float, SINE_PERIOD> sine{};
    for (std::size_t n = 0; n < SINE_PERIOD; ++n)
        sine[n] = static_cast<float>(AMPLITUDE * std::sin(OMEGA * static_cast<double>(n)));
    std::vector<float> mic(BLOCK_FRAMES);
    std::vector<float> out(2 * BLOCK_FRAMES);
    VoiceReader reader(
        run, OMEGA * (1.0 + clocks.capture_ppm * 1e-6) / (1.0 + clocks.output_ppm * 1e-6));

    long long captures = 0, takes = 0, depth_sum = 0, depth_takes = 0;
    std::size_t phase = 0;
    double next_capture = capture_at(0), next_take = output_at(0);
    while (std::min(next_capture, next_take) < seconds) {
        simulated_now = std::min(next_capture, next_take);
        if (next_capture <= next_take) {
            for (float& sample : mic) {
                sample = sine[phase];
                phase = phase + 1 == SINE_PERIOD ? 0 : phase + 1;
            }
            engine.mic_callback(mic.data(), BLOCK_FRAMES, 1);
            next_capture = capture_at(++captures);
        } else {
            const std::size_t depth = engine.audio_queue.size();
            engine.output_callback(out.data(), BLOCK_FRAMES, RATE);
            const double stall = stall_start(simulated_now);
            const bool settling = stall > 0.0 && simulated_now < stall + stall_s + PITCH_AFTER_S;
            reader.read(out, at_stall(simulated_now), settling, turn_offset(simulated_now));
            if (reader.started()) {
                depth_sum += static_cast<long long>(depth);
                ++depth_takes;
            }
            next_take = output_at(++takes);
        }
    }
    reader.finish();
    run.mean_queue_depth =
        depth_takes > 0 ? static_cast<double>(depth_sum) / static_cast<double>(depth_takes) : 0.0;
    return run;
}

}  // namespace zavlo::audio::testing
