#include "audio/audio_stream.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/block_stream_opening.h"
#include "audio/engine_gate.h"

namespace zavlo::audio {

// What the C callback reaches. Heap-allocated so that moving the stream object leaves
// PortAudio's user-data pointer valid.
struct AudioStream::Target {
    explicit Target(AudioEngine& engine) : gate(&engine) {}

    // Cut when a stream could not be closed and may still call back: from then on the callback
    // ends the stream without reaching the engine.
    EngineGate gate;
    StreamRole role = StreamRole::capture;
    int channels = 0;
    double sample_rate = 0.0;  // fixed before the stream starts
    // A callback later than this after the one before is a stall (VoiceHealth::stall_after); 0
    // while the stream's rate is unknown: nothing is timed.
    double stall_after = 0.0;
    // Written by the audio thread (one relaxed increment per block, no lock, no system call) and
    // by PortAudio's stream-finished notice; read by whoever watches the stream.
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<bool> finished{false};
    // When the latest block's callback began, in steady-clock ticks (0: none yet), so that the
    // stream's watcher can sleep until the moment the stream could first count as silent instead
    // of polling it. Read on the vDSO, no system call.
    std::atomic<std::chrono::steady_clock::rep> last_block_ticks{0};
    static_assert(std::atomic<std::chrono::steady_clock::rep>::is_always_lock_free);
};

namespace {

// Counts the block, then runs `work` on the engine unless the target has been cut off from it.
template <typename Work>
int enter(void* user, Work work) noexcept {
    auto* target = static_cast<AudioStream::Target*>(user);
    target->last_block_ticks.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                   std::memory_order_relaxed);
    target->callbacks.fetch_add(1, std::memory_order_relaxed);
    const bool reached =
        target->gate.pass([&](AudioEngine& engine) noexcept { work(engine, *target); });
    return reached ? paContinue : paAbort;
}

int capture_entry(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags flags, void* user) noexcept {
    return enter(user, [&](AudioEngine& engine, const AudioStream::Target& target) {
        engine.health.note_capture_status(flags, engine.clock(), target.stall_after);
        engine.mic_callback(static_cast<const float*>(input), frames, target.channels);
    });
}

int preview_entry(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) noexcept {
    return enter(user, [&](AudioEngine& engine, const AudioStream::Target& target) {
        engine.preview_callback(static_cast<const float*>(input), frames, target.channels);
    });
}

int output_entry(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags flags, void* user) noexcept {
    const int result = enter(user, [&](AudioEngine& engine, const AudioStream::Target& target) {
        engine.health.note_output_status(flags, engine.clock(), target.stall_after);
        engine.output_callback(static_cast<float*>(output), frames, target.sample_rate);
    });
    // Cut off from the engine: its last block is silence, not whatever the buffer held.
    if (result == paAbort) std::fill_n(static_cast<float*>(output), 2 * frames, 0.0f);
    return result;
}

void finished_entry(void* user) noexcept {
    static_cast<AudioStream::Target*>(user)->finished.store(true, std::memory_order_release);
}

PaStreamCallback* entry_for(StreamRole role) {
    switch (role) {
        case StreamRole::capture:
            return &capture_entry;
        case StreamRole::preview:
            return &preview_entry;
        case StreamRole::output:
            return &output_entry;
    }
    return &capture_entry;
}

}  // namespace

std::string portaudio_error_text(int error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += ": ";
            text += host->errorText;
        }
    }
    return text;
}

StreamOpening AudioStream::open(AudioEngine& engine, StreamRole role,
                                const StreamParameters& parameters) {
    StreamOpening result;
    auto session = std::make_unique<PortAudioSession>();
    if (!session->ok()) {
        result.error = session->error();
        return result;
    }
    auto target = std::make_unique<Target>(engine);
    target->role = role;
    target->channels = parameters.channels;
    target->sample_rate = parameters.sample_rate;

    const bool is_output = role == StreamRole::output;
    const BlockStreamOpening opened =
        open_block_stream(parameters, is_output, entry_for(role), target.get());
    if (opened.error != paNoError) {
        result.error = portaudio_error_text(opened.error);
        return result;
    }
    PaStream* handle = opened.handle;
    Pa_SetStreamFinishedCallback(handle, &finished_entry);
    double latency = opened.suggested_latency;
    if (const PaStreamInfo* stream_info = Pa_GetStreamInfo(handle); stream_info != nullptr) {
        target->sample_rate = stream_info->sampleRate;
        latency = is_output ? stream_info->outputLatency : stream_info->inputLatency;
    }
    if (target->sample_rate > 0.0) {
        target->stall_after = VoiceHealth::stall_after(
            static_cast<double>(BLOCK_FRAMES) / target->sample_rate, latency);
    }
    result.stream.emplace(AudioStream(std::move(session), handle, std::move(target)));
    return result;
}

AudioStream::AudioStream(std::unique_ptr<PortAudioSession> session, void* handle,
                         std::unique_ptr<Target> target)
    : session_(std::move(session)), handle_(handle), target_(std::move(target)) {}

AudioStream::AudioStream(AudioStream&& other) noexcept
    : session_(std::move(other.session_)),
      handle_(std::exchange(other.handle_, nullptr)),
      target_(std::move(other.target_)) {}

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
    if (this != &other) {
        release();
        session_ = std::move(other.session_);
        handle_ = std::exchange(other.handle_, nullptr);
        target_ = std::move(other.target_);
    }
    return *this;
}

AudioStream::~AudioStream() {
    release();
}

std::optional<std::string> AudioStream::start() {
    if (handle_ == nullptr) return std::string(Pa_GetErrorText(paBadStreamPtr));
    const PaError started = Pa_StartStream(static_cast<PaStream*>(handle_));
    if (started != paNoError) return portaudio_error_text(started);
    return std::nullopt;
}

void AudioStream::release() noexcept {
    if (handle_ != nullptr) {
        auto* stream = static_cast<PaStream*>(std::exchange(handle_, nullptr));
        // Once the stream is stopped the callback runs no more. Errors change nothing here.
        // Aborting rather than draining: after its device has gone away, a drain-stop waits out
        // PortAudio's ALSA poll time-outs (about 45 s per stream, the calling thread held all
        // along), whereas an abort ends the stream's thread at once. All it gives up is the last
        // block or two of output still queued in the device when the user stops a live stream.
        Pa_AbortStream(stream);
        if (Pa_CloseStream(stream) != paNoError && target_) {
            // The stream may still call back into its target: cut the target off from the
            // engine, wait for a callback that is under way to come out, and leave the target to
            // the stream (a few bytes, never freed) rather than free what it may still read.
            Target* kept = target_.release();
            kept->gate.cut_off();
        }
    }
    target_.reset();
    session_.reset();  // may terminate PortAudio, so only after the stream is closed
}

StreamRole AudioStream::role() const noexcept {
    return target_ ? target_->role : StreamRole::capture;
}

std::uint64_t AudioStream::callback_count() const noexcept {
    return target_ ? target_->callbacks.load(std::memory_order_relaxed) : 0;
}

std::optional<std::chrono::steady_clock::time_point> AudioStream::last_block_time() const noexcept {
    const auto ticks = target_ ? target_->last_block_ticks.load(std::memory_order_relaxed) : 0;
    if (ticks == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

bool AudioStream::finished() const noexcept {
    return !target_ || target_->finished.load(std::memory_order_acquire);
}

bool AudioStream::is_active() const noexcept {
    return handle_ != nullptr && Pa_IsStreamActive(static_cast<PaStream*>(handle_)) == 1;
}

double AudioStream::actual_sample_rate() const noexcept {
    return target_ ? target_->sample_rate : 0.0;
}

}  // namespace zavlo::audio
