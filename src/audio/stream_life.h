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
#include <vector>

#include "audio/audio_stream.h"
#include "audio/device_enumeration.h"
#include "audio/device_key.h"

namespace zavlo::audio {

class AudioEngine;

// A device as the window asks for it: its index in catalogue `generation`, and its full name,
// host API and occurrence, by which it is found again once PortAudio has been started anew (see
// DeviceKey; an empty host API finds the first device of that name, as remembered devices are
// found).
struct WantedDevice {
    std::uint64_t generation = 0;
    int index = -1;
    std::string name;
    std::string host_api;
    int occurrence = 0;

    DeviceKey key() const { return {name, host_api, occurrence}; }
};

// What the control thread tells the window, in the order it happened.
struct StreamLifeEvent {
    enum class Kind {
        catalogue,       // `devices`: the devices PortAudio knows now, of catalogue `generation`
        engine_started,  // the engine runs at `sample_rate`
        engine_failed,   // the start failed; `text` is the audio library's description
        // A device of the running engine is missing: `text` names it, `capture_lost` and
        // `output_lost` tell which side waits (the other one goes on), and `reason` is the audio
        // library's text when the device is listed but refuses to open (empty when it is not
        // listed at all).
        engine_waiting,
        engine_flowing,   // the engine runs again after a wait, at `sample_rate`
        preview_started,  // the preview delivers
        preview_failed,   // the preview could not be opened or started (no message for it)
        preview_waiting,  // the previewed device is missing; `text` names it, `reason` as above
    };
    Kind kind = Kind::catalogue;
    // The command this event answers: events of commands the window has since overtaken (a
    // start answered after a stop) are stale.
    std::uint64_t command = 0;
    std::uint64_t generation = 0;
    int sample_rate = 0;
    std::string text{};
    std::string reason{};
    bool capture_lost = false;
    bool output_lost = false;
    DeviceEnumeration devices{};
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
// a preview beside it); waiting (the engine, or with the engine off the preview, lost a device).
//
// While waiting, only the lost streams are closed: a lost microphone leaves the output playing
// carrier and offset without voice, a lost output leaves the microphone's meter moving. The lost
// side is tried again every `rescan` for the first `slow_after` of the wait, then every
// `rescan_slow`. With no stream left open a try starts PortAudio anew, to see devices that came
// back under other indices; beside a stream that still delivers it reopens the lost side on the
// devices PortAudio already knows, since ending PortAudio would end the healthy stream too.
// A reopened engine runs at the rate it ran at before.
class StreamLifeThread : public std::enable_shared_from_this<StreamLifeThread> {
  public:
    struct Timing {
        // How often a stream is looked at until its first block. Once it delivers, the control
        // thread sleeps until the moment its silence would make it dead (`stall` after its
        // latest block), and looks again then.
        std::chrono::milliseconds watchdog{100};
        // A callback silent this long after its last block is dead. Longer than a short stall
        // of the machine or the sound server (0.8 s), short enough to tell a loss within a second.
        std::chrono::milliseconds stall{950};
        // A stream's first block may come this late (a Bluetooth microphone) before it counts
        // as dead.
        std::chrono::milliseconds first_callback{3000};
        std::chrono::milliseconds rescan{1000};       // start to start of the tries, at first
        std::chrono::milliseconds slow_after{30000};  // after this long waiting ...
        std::chrono::milliseconds rescan_slow{5000};  // ... start to start of the tries
    };
    enum class State { idle, previewing, running, waiting };

    // Starts the control thread, which holds the object (and through it the engine) until it
    // ends.
    static std::shared_ptr<StreamLifeThread> start(std::shared_ptr<AudioEngine> engine,
                                                   Timing timing);
    StreamLifeThread(std::shared_ptr<AudioEngine> engine, Timing timing);
    StreamLifeThread(const StreamLifeThread&) = delete;
    StreamLifeThread& operator=(const StreamLifeThread&) = delete;

    // Tells the control thread to close every stream and end PortAudio once its current step is
    // done, and to tell the window nothing more: after this returns `notify` is never called
    // again. Returns at once.
    void retire();
    // Blocks until every control thread of the process has ended, or `limit` has passed; true
    // when they have. For the end of the program, once no window is left.
    static bool wait_for_all(std::chrono::milliseconds limit);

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
    // True when every command given so far has been carried out, including the reopening of the
    // streams after a scan, and its events queued.
    bool settled() const;
    // Blocks until settled(); only for the window's construction, before it is shown.
    void wait_until_settled() const;

    State state() const;
    OpenStreams open_streams() const;
    // How often PortAudio has been started anew so far (scans and searches); for tests and benches.
    std::uint64_t searches() const;

  private:
    struct Command {
        enum class Kind { scan, start_preview, stop_preview, start_engine, stop_engine } kind;
        std::uint64_t number = 0;
        WantedDevice input;
        WantedDevice output;
    };
    using Clock = std::chrono::steady_clock;
    struct Watched {
        std::optional<AudioStream> stream;
        Clock::time_point opened;
    };
    // Why a side could not be reopened: nothing when it is not listed.
    struct Reopening {
        bool ok = false;
        std::string reason;
    };

    std::uint64_t submit(Command command);
    void run();
    // One round: the commands given, a due reopening, a look at the streams and a try for a lost
    // device. False once the object is going.
    bool run_step();
    // Waits, with `calls` let go, until no other retired control thread holds PortAudio.
    void wait_for_retired_threads(std::unique_lock<std::mutex>& calls);
    // Calls `notify_`, unless retired.
    void tell_window();
    bool drain_commands();  // false once the object is going
    void carry_out(const Command& command);
    void post(StreamLifeEvent event);
    void publish_state();
    void set_reopen_due(bool due);

    void rescan(bool always_report);
    void heal();
    void reopen_wanted();
    void reopen_engine();
    void reopen_preview();
    void watch();
    bool dead(const Watched& watched, Clock::time_point now) const;
    // The moment from which the stream's silence makes it dead, unless a block comes first.
    Clock::time_point silent_from(const Watched& watched) const;
    // When the streams need to be looked at again (a stream that could be dead by then, a try
    // for a lost device); empty when nothing is open or awaited.
    std::optional<Clock::time_point> next_look(Clock::time_point now) const;
    void begin_wait(Clock::time_point now);
    bool engine_wanted() const { return engine_input_.has_value(); }
    bool engine_waiting() const;
    bool any_stream_open() const;
    // Tells the window which devices the engine waits for (unless it said so already);
    // `*_listed`: whether the current catalogue lists the device of a closed side.
    void tell_engine_wait(const std::string& reason, bool input_listed, bool output_listed);

    const DeviceInfo* find(const WantedDevice& wanted, bool input) const;
    // Opens and starts both engine streams by the rules of a start; empty, or the error text.
    std::string open_engine(const DeviceInfo& input, const DeviceInfo& output, bool fade_in,
                            int* rate);
    std::string open_capture(const DeviceInfo& input);
    // Opens at `*rate` where the device takes it, else at its own default; `*rate` is then the
    // rate opened at.
    std::string open_output(const DeviceInfo& output, int* rate, bool fade_in);
    std::string open_preview(const DeviceInfo& input);
    void close_engine();
    void close_preview();
    void zero_levels();

    // Shared with the window, which reads the levels and sets the volumes; held here as well,
    // since the callbacks reach it until the last stream is closed, after the window has gone.
    const std::shared_ptr<AudioEngine> engine_owner_;
    AudioEngine& engine_;
    const Timing timing_;

    // Shared with the window's thread.
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;     // commands queued, or going
    mutable std::condition_variable settled_;  // a command carried out
    std::deque<Command> commands_;
    std::vector<StreamLifeEvent> events_;
    // Taken while `notify_` is called, so that retire() knows no call is under way.
    std::mutex notify_mutex_;
    std::function<void()> notify_;  // guarded by notify_mutex_
    std::uint64_t submitted_ = 0;
    std::uint64_t carried_out_ = 0;
    bool reopen_pending_ = false;  // a scan's streams are still to be reopened
    bool going_ = false;
    bool retired_ = false;  // guarded by the running threads' mutex (stream_life.cpp)
    std::uint64_t searches_ = 0;
    State state_ = State::idle;
    OpenStreams open_;

    // The control thread's own.
    std::unique_ptr<PortAudioSession> session_;
    std::uint64_t generation_ = 0;
    DeviceEnumeration catalogue_;
    Watched capture_, output_, preview_;
    // What the window wants, and the command that asked for it.
    std::optional<DeviceKey> engine_input_, engine_output_;
    int engine_rate_ = 0;  // the output's, which the status names
    int capture_rate_ = 0;
    std::uint64_t engine_command_ = 0;
    std::string engine_told_;  // what the last engine_waiting said, so it is said once
    std::optional<DeviceKey> preview_input_;
    std::uint64_t preview_command_ = 0;
    bool preview_waiting_ = false;
    std::string preview_told_;
    Clock::time_point wait_began_;
    Clock::time_point next_try_;
    bool reopen_due_ = false;  // PortAudio was started anew: reopen what is wanted
};

// The window's handle on a StreamLifeThread. Destroying it never waits for PortAudio: the control
// thread finishes its current step on its own (a start of PortAudio may take seconds), then
// closes the streams and ends PortAudio, while the window goes at once. The next window's control
// thread makes its first PortAudio call only after that (PortAudio is not thread-safe).
class StreamLife {
  public:
    using Timing = StreamLifeThread::Timing;
    using State = StreamLifeThread::State;

    StreamLife(std::shared_ptr<AudioEngine> engine, Timing timing)
        : thread_(StreamLifeThread::start(std::move(engine), timing)) {}
    explicit StreamLife(std::shared_ptr<AudioEngine> engine)
        : StreamLife(std::move(engine), Timing{}) {}
    ~StreamLife() { thread_->retire(); }
    StreamLife(const StreamLife&) = delete;
    StreamLife& operator=(const StreamLife&) = delete;

    std::uint64_t scan() { return thread_->scan(); }
    std::uint64_t start_preview(const WantedDevice& input) { return thread_->start_preview(input); }
    std::uint64_t stop_preview() { return thread_->stop_preview(); }
    std::uint64_t start_engine(const WantedDevice& input, const WantedDevice& output) {
        return thread_->start_engine(input, output);
    }
    std::uint64_t stop_engine() { return thread_->stop_engine(); }

    void set_notify(std::function<void()> notify) { thread_->set_notify(std::move(notify)); }
    std::vector<StreamLifeEvent> take_events() { return thread_->take_events(); }
    bool settled() const { return thread_->settled(); }
    void wait_until_settled() const { thread_->wait_until_settled(); }
    State state() const { return thread_->state(); }
    OpenStreams open_streams() const { return thread_->open_streams(); }
    std::uint64_t searches() const { return thread_->searches(); }

    // See StreamLifeThread::wait_for_all.
    static bool wait_for_control_threads(std::chrono::milliseconds limit) {
        return StreamLifeThread::wait_for_all(limit);
    }

  private:
    std::shared_ptr<StreamLifeThread> thread_;
};

}  // namespace zavlo::audio
