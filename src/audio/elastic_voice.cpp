#include "audio/elastic_voice.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace zavlo::audio {

namespace {

// The resampler is fed in small pieces, so that it never holds much more than its filter's reach.
constexpr std::size_t FEED_FRAMES = 32;

}  // namespace

ElasticVoice::ElasticVoice(std::size_t block_frames)
    : block_(static_cast<double>(block_frames)),
      resampler_(nullptr),
      controller_(static_cast<double>(block_frames)),
      block_samples_(block_frames),
      zeros_(FEED_FRAMES, 0.0f) {
    int error = 0;
    // The fastest of the band-limited converters: about 97 dB of signal to noise at a small
    // share of the block's period.
    resampler_ = src_new(SRC_SINC_FASTEST, 1, &error);
    if (resampler_ == nullptr) throw std::bad_alloc();
}

ElasticVoice::~ElasticVoice() {
    src_delete(resampler_);
}

void ElasticVoice::reset() noexcept {
    running_ = false;
    block_length_ = 0;
    block_used_ = 0;
    silence_left_ = 0;
    last_delay_ = 0.0;
    held_ = 0.0;
}

double ElasticVoice::target_delay(double since_capture) const noexcept {
    const double jitter = JITTER_BLOCKS * block_;
    const double lead = std::fmod(std::max(since_capture, 0.0), block_);
    // Up to `jitter` after a capture, a late one would miss the take: a block more in hand; from
    // there to the next capture the extra shrinks back to nothing.
    const double extra = lead <= jitter ? lead : jitter * (block_ - lead) / (block_ - jitter);
    return 2.0 * block_ + SPARE_FRAMES + extra;
}

bool ElasticVoice::next_input(BlockQueue& queue, const float** data, std::size_t* frames) noexcept {
    if (silence_left_ > 0) {
        *data = zeros_.data();
        *frames = std::min(silence_left_, FEED_FRAMES);
        return true;
    }
    if (block_used_ == block_length_) {
        std::size_t length = 0;
        if (!queue.take(block_samples_.data(), block_samples_.size(), &length) || length == 0) {
            return false;
        }
        block_length_ = length;
        block_used_ = 0;
    }
    *data = block_samples_.data() + block_used_;
    *frames = std::min(block_length_ - block_used_, FEED_FRAMES);
    return true;
}

void ElasticVoice::consume(std::size_t frames) noexcept {
    if (silence_left_ > 0) {
        silence_left_ -= std::min(frames, silence_left_);
    } else {
        block_used_ += std::min(frames, block_length_ - block_used_);
    }
}

std::size_t ElasticVoice::render(BlockQueue& queue, float* out, std::size_t frames,
                                 double since_capture) noexcept {
    frames = std::min(frames, block_samples_.size());
    // Captured so far, as if the capture delivered sample by sample: the queue's blocks and
    // what the microphone has taken in since its last block.
    if (!std::isfinite(since_capture)) since_capture = 0.0;
    since_capture = std::clamp(since_capture, 0.0, 2.0 * block_);
    const double queued = static_cast<double>(queue.size()) * block_;
    const double target = target_delay(since_capture);
    if (!running_) {
        if (queued == 0.0) {
            std::fill_n(out, frames, 0.0f);
            return 0;
        }
        // The voice opens with the silence that puts its whole delay in hand at once: the output
        // never builds it up out of the voice (a pitch glide), and a late capture in the first
        // seconds finds it there already.
        src_reset(resampler_);
        controller_.reset();
        const double missing = std::round(target - queued - since_capture);
        silence_left_ = missing > 0.0 ? static_cast<std::size_t>(missing) : 0;
        block_length_ = block_used_ = 0;
        held_ = 0.0;
        running_ = true;
    }

    last_delay_ = queued + static_cast<double>(block_length_ - block_used_ + silence_left_) +
                  held_ + since_capture;
    const double speed_up = controller_.update(last_delay_, target);

    SRC_DATA data{};
    data.src_ratio = 1.0 / (1.0 + speed_up);
    std::size_t produced = 0;
    while (produced < frames) {
        const float* input = nullptr;
        std::size_t available = 0;
        if (!next_input(queue, &input, &available)) {
            running_ = false;  // ran dry: the rest of this block is silence
            break;
        }
        data.data_in = input;
        data.input_frames = static_cast<long>(available);
        data.data_out = out + produced;
        data.output_frames = static_cast<long>(frames - produced);
        data.end_of_input = 0;
        if (src_process(resampler_, &data) != 0 ||
            (data.input_frames_used == 0 && data.output_frames_gen == 0)) {
            running_ = false;
            break;
        }
        consume(static_cast<std::size_t>(data.input_frames_used));
        produced += static_cast<std::size_t>(data.output_frames_gen);
        held_ += static_cast<double>(data.input_frames_used) -
                 static_cast<double>(data.output_frames_gen) * (1.0 + speed_up);
    }
    std::fill(out + produced, out + frames, 0.0f);
    if (!running_) reset();
    return produced;
}

}  // namespace zavlo::audio
