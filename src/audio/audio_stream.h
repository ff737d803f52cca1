#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/portaudio_session.h"

namespace zavlo::audio {

class AudioEngine;

// Which engine callback a stream drives.
enum class StreamRole {
    capture,  // input stream -> AudioEngine::mic_callback
    preview,  // input stream -> AudioEngine::preview_callback
    output,   // output stream, 2 channels -> AudioEngine::output_callback
};

struct StreamParameters {
    int device_index = -1;
    int channels = 0;  // input: all of the device's input channels; output: 2
    int sample_rate = 48000;
};

struct StreamOpening;

// One open PortAudio stream: interleaved 32-bit floats, BLOCK_FRAMES frames per buffer, the
// device's low default latency, no flags. Owning and move-only; releasing it aborts, then
// closes it; a stream that will not close is cut off from the engine instead, and what its
// callback reaches is kept alive. It keeps PortAudio initialised while it exists.
// The engine must outlive the stream.
class AudioStream {
  public:
    static StreamOpening open(AudioEngine& engine, StreamRole role,
                              const StreamParameters& parameters);

    AudioStream(AudioStream&& other) noexcept;
    AudioStream& operator=(AudioStream&& other) noexcept;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream();

    // Starts the callbacks. Empty on success, otherwise PortAudio's error text.
    std::optional<std::string> start();
    // Stops and closes now (errors ignored); also done by the destructor.
    void release() noexcept;

    StreamRole role() const noexcept;
    // Signs of life, read from outside the audio thread: how many blocks the callback has seen,
    // whether PortAudio has reported the stream finished, and whether it still counts as active.
    std::uint64_t callback_count() const noexcept;
    // When the latest block's callback began; empty before the first block.
    std::optional<std::chrono::steady_clock::time_point> last_block_time() const noexcept;
    bool finished() const noexcept;
    bool is_active() const noexcept;
    // The rate PortAudio actually runs the stream at (Pa_GetStreamInfo), fixed at opening.
    double actual_sample_rate() const noexcept;

    struct Target;  // what PortAudio's C callback reaches; lives on the heap, so moves are safe

  private:
    AudioStream(std::unique_ptr<PortAudioSession> session, void* handle,
                std::unique_ptr<Target> target);

    std::unique_ptr<PortAudioSession> session_;
    void* handle_ = nullptr;  // PaStream*
    std::unique_ptr<Target> target_;
};

// PortAudio's text for `error` (a PaError), with the host API's own text after it where PortAudio
// reports an error of the host's ("Unanticipated host error: Device or resource busy").
std::string portaudio_error_text(int error);

// Result of AudioStream::open: a stream, or PortAudio's error text (for "音频引擎错误: ").
struct StreamOpening {
    std::optional<AudioStream> stream;
    std::string error;
};

}  // namespace zavlo::audio
