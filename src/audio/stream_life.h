#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/device_enumeration.h"

namespace zavlo::audio {

class AudioEngine;

// A device as the window asks for it: its index in catalogue `generation`, and its full name,
// by which it is found again once PortAudio has been started anew (the first device of that name
// in that direction, as the remembered devices are found).
struct WantedDevice {
    std::uint64_t generation = 0;
    int index = -1;
    std::string name;
};

// What the control thread tells the window, in the order it happened.
struct StreamLifeEvent {
    enum class Kind {
        catalogue,        // `devices`: the devices PortAudio knows now, of catalogue `generation`
        engine_started,   // the engine runs at `sample_rate`
        engine_failed,    // the start failed; `text` is the audio library's description
        engine_waiting,   // a device of the running engine is missing; `text` names it
        engine_flowing,   // the engine runs again after a wait, at `sample_rate`
        preview_started,  // the preview delivers
        preview_failed,   // the preview could not be opened or started (no message for it)
        preview_waiting,  // the previewed device is missing; `text` names it
    };
    Kind kind = Kind::catalogue;
    // The command this event answers: events of commands the window has since overtaken (a
    // start answered after a stop) are stale.
    std::uint64_t command = 0;
    std::uint64_t generation = 0;
    int sample_rate = 0;
    std::string text;
    DeviceEnumeration devices;
};

// Which streams are open right now; for tests and the bench.
struct OpenStreams {
    bool capture = false;
    bool output = false;
    bool preview = false;
    double capture_rate = 0.0;
    double output_rate = 0.0;
    double preview_rate = 0.0;
};

// The life of every stream of a window: the PortAudio session, the engine's input and output
// streams and the input preview, a watchdog that sees a stream die, and the waiting for a lost
// device to return.
//
// PortAudio is not thread-safe, so one thread of this object's own (the control thread) makes
// every PortAudio call, including the slow ones: ending and starting PortAudio to see devices
// that came or went takes seconds on some machines. The window's thread only queues commands and
// takes events, so it never waits for PortAudio. After each command or wait the control thread
// queues its events and calls `notify`, which must only hand the news to the window's thread.
//
// States: idle; previewing (the preview delivers); running (the engine delivers, with or without
// a preview beside it); waiting (the engine, or with the engine off the preview, lost a device:
// both engine streams are closed and PortAudio is started anew every `rescan` until the device
// is back, then the streams are reopened with the rules of a start).
class StreamLife {
  public:
    struct Timing {
        std::chrono::milliseconds watchdog{100};  // how often the streams are looked at
        std::chrono::milliseconds stall{600};     // a callback silent this long is dead
        std::chrono::milliseconds rescan{1000};   // start to start of the searches while waiting
    };
    enum class State { idle, previewing, running, waiting };

    explicit StreamLife(AudioEngine& engine, Timing timing);
    explicit StreamLife(AudioEngine& engine) : StreamLife(engine, Timing{}) {}
    // Closes every stream and ends PortAudio; waits for the control thread's current step.
    ~StreamLife();
    StreamLife(const StreamLife&) = delete;
    StreamLife& operator=(const StreamLife&) = delete;

    // Commands: each returns at once with its number; the control thread carries them out in
    // order. scan() starts PortAudio anew and reports the devices, unless the engine runs (its
    // streams would break); the preview is reopened on its device afterwards.
    std::uint64_t scan();
    std::uint64_t start_preview(const WantedDevice& input);
    std::uint64_t stop_preview();
    // Empties the engine's queue, then opens and starts the input and the 2-channel output.
    std::uint64_t start_engine(const WantedDevice& input, const WantedDevice& output);
    // Closes the engine's streams and ends any waiting for them.
    std::uint64_t stop_engine();

    void set_notify(std::function<void()> notify);
    std::vector<StreamLifeEvent> take_events();
    // True when every command given so far has been carried out and its events queued.
    bool settled() const;
    // Blocks until settled(); only for the window's construction, before it is shown.
    void wait_until_settled() const;

    State state() const;
    OpenStreams open_streams() const;

  private:
    struct Command {
        enum class Kind { scan, start_preview, stop_preview, start_engine, stop_engine } kind;
        std::uint64_t number = 0;
        WantedDevice input;
        WantedDevice output;
    };
    struct Watched {
        std::optional<AudioStream> stream;
        std::uint64_t last_count = 0;
        std::chrono::steady_clock::time_point last_progress;
    };
    using Clock = std::chrono::steady_clock;

    std::uint64_t submit(Command command);
    void run();
    bool drain_commands();  // false once the object is going
    void carry_out(const Command& command);
    void post(StreamLifeEvent event);
    void publish_state();

    void rescan();
    void heal();
    void reopen_wanted();
    void watch();
    bool dead(Watched& watched, Clock::time_point now) const;

    const DeviceInfo* find(const WantedDevice& wanted, bool input) const;
    // Opens and starts both engine streams by the rules of a start; empty, or the error text.
    std::string open_engine(const DeviceInfo& input, const DeviceInfo& output, bool fade_in,
                            int* rate);
    bool open_preview(const DeviceInfo& input);
    void close_engine();
    void close_preview();
    void zero_levels();

    AudioEngine& engine_;
    const Timing timing_;

    // Shared with the window's thread.
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;     // commands queued, or going
    mutable std::condition_variable settled_;  // a command carried out
    std::deque<Command> commands_;
    std::vector<StreamLifeEvent> events_;
    std::function<void()> notify_;
    std::uint64_t submitted_ = 0;
    std::uint64_t carried_out_ = 0;
    bool going_ = false;
    State state_ = State::idle;
    OpenStreams open_;

    // The control thread's own.
    std::unique_ptr<PortAudioSession> session_;
    std::uint64_t generation_ = 0;
    DeviceEnumeration catalogue_;
    Watched capture_, output_, preview_;
    // What the window wants, by name, and the command that asked for it.
    std::optional<std::string> engine_input_, engine_output_;
    std::uint64_t engine_command_ = 0;
    bool engine_waiting_ = false;
    std::string engine_missing_;
    std::optional<std::string> preview_input_;
    std::uint64_t preview_command_ = 0;
    bool preview_waiting_ = false;
    Clock::time_point next_rescan_;
    bool reopen_due_ = false;  // PortAudio was started anew: reopen what is wanted

    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace zavlo::audio
