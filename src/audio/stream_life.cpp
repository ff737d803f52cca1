#include "audio/stream_life.h"

#include <portaudio.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/portaudio_session.h"
#include "audio/stream_rate.h"

namespace zavlo::audio {

using Kind = StreamLifeEvent::Kind;

namespace {

// The watchdog waits on the steady clock, so that a change of the computer's time never delays a
// look at the streams. GCC 12's ThreadSanitizer does not intercept pthread_cond_clockwait, which
// libstdc++ uses for steady-clock waits, and so never sees the lock released and taken again; its
// builds wait on the system clock (pthread_cond_timedwait) instead.
#if defined(__SANITIZE_THREAD__)
using WatchdogClock = std::chrono::system_clock;
#else
using WatchdogClock = std::chrono::steady_clock;
#endif

// Compares position by position, so the same devices in another order count as a change. The error
// takes part too: a search that begins to fail, or stops failing, is news even when both lists are
// empty.
bool same_devices(const DeviceEnumeration& a, const DeviceEnumeration& b) {
    if (a.error != b.error || a.devices.size() != b.devices.size()) return false;
    for (std::size_t i = 0; i < a.devices.size(); ++i) {
        const DeviceInfo& x = a.devices[i];
        const DeviceInfo& y = b.devices[i];
        if (x.index != y.index || x.name != y.name || x.host_api != y.host_api ||
            x.max_input_channels != y.max_input_channels ||
            x.max_output_channels != y.max_output_channels ||
            x.default_sample_rate != y.default_sample_rate)
            return false;
    }
    return true;
}

// What a waiting event said: the missing names and why they do not open.
std::string told(const std::string& names, const std::string& reason) {
    return names + '\n' + reason;
}

// Two names "A" and "B" become "A、B"; one name stays as it is, and no names give an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += "、";
        text += name;
    }
    return text;
}

// The control threads of the process that have not ended yet.
struct RunningThreads {
    std::mutex mutex;
    std::condition_variable ended;  // a thread ended, or one that was retired let go of PortAudio
    int count = 0;
    int retired_holding = 0;  // retired, but still holding PortAudio
};

// Never destroyed: a thread that outlives the wait at the end of the process must not meet it
// gone.
RunningThreads& running_threads() {
    static RunningThreads* const running = new RunningThreads;
    return *running;
}

// How long the end of the process waits for control threads still closing their streams.
constexpr std::chrono::seconds EXIT_LIMIT{10};

// A thread still closing its streams when the process ends must not meet the statics of the
// libraries it calls destroyed under it.
void wait_at_exit() {
    (void)StreamLifeThread::wait_for_all(EXIT_LIMIT);
}

}  // namespace

std::shared_ptr<StreamLifeThread> StreamLifeThread::start(std::shared_ptr<AudioEngine> engine,
                                                          Timing timing) {
    static const bool registered = std::atexit(&wait_at_exit) == 0;
    (void)registered;
    auto life = std::make_shared<StreamLifeThread>(std::move(engine), timing);
    {
        RunningThreads& running = running_threads();
        const std::lock_guard lock(running.mutex);
        ++running.count;
    }
    // Detached: nothing waits for it but the end of the process. It holds the object until it
    // has closed every stream, then lets go of it first and counts itself out last.
    std::thread([life]() mutable {
        life->run();
        life.reset();
        RunningThreads& running = running_threads();
        const std::lock_guard lock(running.mutex);
        --running.count;
        running.ended.notify_all();
    }).detach();
    return life;
}

StreamLifeThread::StreamLifeThread(std::shared_ptr<AudioEngine> engine, Timing timing)
    : engine_owner_(std::move(engine)), engine_(*engine_owner_), timing_(timing) {}

void StreamLifeThread::retire() {
    {
        const std::lock_guard lock(notify_mutex_);
        notify_ = nullptr;
    }
    {
        RunningThreads& running = running_threads();
        const std::lock_guard lock(running.mutex);
        if (!retired_) ++running.retired_holding;
        retired_ = true;
    }
    running_threads().ended.notify_all();
    {
        const std::lock_guard lock(mutex_);
        going_ = true;
    }
    wake_.notify_all();
    settled_.notify_all();
}

bool StreamLifeThread::wait_for_all(std::chrono::milliseconds limit) {
    RunningThreads& running = running_threads();
    std::unique_lock lock(running.mutex);
    return running.ended.wait_for(lock, limit, [&] { return running.count == 0; });
}

std::uint64_t StreamLifeThread::scan() {
    return submit({Command::Kind::scan, 0, {}, {}});
}

std::uint64_t StreamLifeThread::start_preview(const WantedDevice& input) {
    return submit({Command::Kind::start_preview, 0, input, {}});
}

std::uint64_t StreamLifeThread::stop_preview() {
    return submit({Command::Kind::stop_preview, 0, {}, {}});
}

std::uint64_t StreamLifeThread::start_engine(const WantedDevice& input,
                                             const WantedDevice& output) {
    return submit({Command::Kind::start_engine, 0, input, output});
}

std::uint64_t StreamLifeThread::stop_engine() {
    return submit({Command::Kind::stop_engine, 0, {}, {}});
}

std::uint64_t StreamLifeThread::submit(Command command) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(mutex_);
        number = ++submitted_;
        command.number = number;
        commands_.push_back(std::move(command));
    }
    wake_.notify_all();
    return number;
}

void StreamLifeThread::set_notify(std::function<void()> notify) {
    const std::lock_guard lock(notify_mutex_);
    notify_ = std::move(notify);
}

void StreamLifeThread::tell_window() {
    const std::lock_guard lock(notify_mutex_);
    if (notify_) notify_();
}

std::vector<StreamLifeEvent> StreamLifeThread::take_events() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

bool StreamLifeThread::settled() const {
    const std::lock_guard lock(mutex_);
    return carried_out_ == submitted_ && !reopen_pending_;
}

void StreamLifeThread::wait_until_settled() const {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return (carried_out_ == submitted_ && !reopen_pending_) || going_; });
}

StreamLifeThread::State StreamLifeThread::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

std::uint64_t StreamLifeThread::searches() const {
    const std::lock_guard lock(mutex_);
    return searches_;
}

OpenStreams StreamLifeThread::open_streams() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

void StreamLifeThread::post(StreamLifeEvent event) {
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    tell_window();
}

void StreamLifeThread::publish_state() {
    State state = State::idle;
    if (engine_wanted()) {
        state = engine_waiting() ? State::waiting : State::running;
    } else if (preview_waiting_) {
        state = State::waiting;
    } else if (preview_.stream) {
        state = State::previewing;
    }
    const auto rate = [](const Watched& watched) {
        return watched.stream ? watched.stream->actual_sample_rate() : 0.0;
    };
    const std::lock_guard lock(mutex_);
    state_ = state;
    open_ = {capture_.stream.has_value(),
             output_.stream.has_value(),
             preview_.stream.has_value(),
             rate(capture_),
             rate(output_),
             rate(preview_)};
}

void StreamLifeThread::set_reopen_due(bool due) {
    reopen_due_ = due;
    {
        const std::lock_guard lock(mutex_);
        reopen_pending_ = due;
    }
    if (!due) settled_.notify_all();
}

bool StreamLifeThread::engine_waiting() const {
    return engine_wanted() && (!capture_.stream || !output_.stream);
}

bool StreamLifeThread::any_stream_open() const {
    return capture_.stream || output_.stream || preview_.stream;
}

void StreamLifeThread::begin_wait(Clock::time_point now) {
    wait_began_ = now;
    next_try_ = now;
}

// ---- the control thread ----

void StreamLifeThread::run() {
    for (;;) {
        bool going = false;
        {
            // Released while waiting, so that another window's control thread gets its turn.
            std::unique_lock calls(portaudio_calls());
            wait_for_retired_threads(calls);
            going = !run_step();
        }
        if (going) break;
        std::unique_lock lock(mutex_);
        if (going_) break;
        if (reopen_due_) continue;
        // Nothing happens to a stream between its blocks that a look could see before it is
        // silent for `stall`: the thread sleeps until then (about once a second while both
        // streams run), or until a command.
        const auto asked = [&] { return going_ || !commands_.empty(); };
        const Clock::time_point now = Clock::now();
        if (const auto look = next_look(now)) {
            wake_.wait_until(lock, WatchdogClock::now() + (*look - now), asked);
        } else {
            wake_.wait(lock, asked);
        }
        if (going_) break;
    }
    const std::lock_guard calls(portaudio_calls());
    close_preview();
    close_engine();
    session_.reset();
    {
        RunningThreads& running = running_threads();
        const std::lock_guard lock(running.mutex);
        --running.retired_holding;
    }
    running_threads().ended.notify_all();
}

void StreamLifeThread::wait_for_retired_threads(std::unique_lock<std::mutex>& calls) {
    // PortAudio stays initialised while any session lives: beside the session of a window that
    // has gone, a start of PortAudio here would start nothing, and the devices listed would be
    // those it saw when it started for that window (a device pulled out since then still listed).
    // The gone window's thread needs the PortAudio calls to close its streams, so they are let go
    // meanwhile.
    RunningThreads& running = running_threads();
    for (;;) {
        {
            std::unique_lock lock(running.mutex);
            const auto others = [&] { return running.retired_holding - (retired_ ? 1 : 0); };
            if (others() <= 0) return;
            calls.unlock();
            running.ended.wait(lock, [&] { return others() <= 0; });
        }
        calls.lock();
    }
}

bool StreamLifeThread::run_step() {
    if (!drain_commands()) return false;
    if (reopen_due_) {
        reopen_wanted();
        publish_state();
        set_reopen_due(false);
    }
    watch();
    heal();
    publish_state();
    return true;
}

bool StreamLifeThread::drain_commands() {
    for (;;) {
        Command command;
        {
            const std::lock_guard lock(mutex_);
            if (going_) return false;
            if (commands_.empty()) return true;
            command = std::move(commands_.front());
            commands_.pop_front();
        }
        carry_out(command);
        publish_state();
        {
            const std::lock_guard lock(mutex_);
            ++carried_out_;
        }
        settled_.notify_all();
        tell_window();
    }
}

void StreamLifeThread::carry_out(const Command& command) {
    const bool stopping =
        command.kind == Command::Kind::stop_preview || command.kind == Command::Kind::stop_engine;
    const bool first_start = !session_ && !stopping;
    if (first_start) rescan(true);
    const Clock::time_point now = Clock::now();
    const bool was_waiting = engine_waiting() || preview_waiting_;
    switch (command.kind) {
        case Command::Kind::scan:
            // The engine's streams that deliver keep delivering: ending PortAudio would end them.
            if (first_start || capture_.stream || output_.stream) return;
            close_preview();
            close_engine();
            // The meters show nothing while no stream delivers, rather than the last block.
            zero_levels();
            rescan(true);
            set_reopen_due(true);
            return;

        case Command::Kind::start_preview: {
            close_preview();
            preview_waiting_ = false;
            preview_told_.clear();
            preview_command_ = command.number;
            preview_input_.reset();
            const DeviceInfo* device = find(command.input, true);
            if (device == nullptr) {
                // A chosen device that is not connected: wait for it as for a lost one.
                preview_input_ = command.input.key();
                preview_waiting_ = true;
                preview_told_ = told(command.input.name, {});
                post({.kind = Kind::preview_waiting,
                      .command = command.number,
                      .text = command.input.name});
                if (!was_waiting) begin_wait(now);
                return;
            }
            if (!open_preview(*device).empty()) {
                post({.kind = Kind::preview_failed, .command = command.number});
                return;
            }
            preview_input_ = key_of(catalogue_, device->index, true);
            post({.kind = Kind::preview_started, .command = command.number});
            return;
        }

        case Command::Kind::stop_preview:
            close_preview();
            preview_input_.reset();
            preview_waiting_ = false;
            preview_command_ = command.number;
            return;

        case Command::Kind::start_engine: {
            close_engine();
            engine_input_.reset();
            engine_output_.reset();
            engine_told_.clear();
            engine_command_ = command.number;
            // Blocks left from the last run must never play, whatever happens next.
            engine_.audio_queue.clear();
            // Each run's health is its own.
            engine_.health.reset();
            const DeviceInfo* input = find(command.input, true);
            const DeviceInfo* output = find(command.output, false);
            if (input == nullptr || output == nullptr) {
                post({.kind = Kind::engine_failed,
                      .command = command.number,
                      .text = Pa_GetErrorText(paInvalidDevice)});
                return;
            }
            int rate = 0;
            const std::string error = open_engine(*input, *output, false, &rate);
            if (!error.empty()) {
                post({.kind = Kind::engine_failed, .command = command.number, .text = error});
                return;
            }
            engine_input_ = key_of(catalogue_, input->index, true);
            engine_output_ = key_of(catalogue_, output->index, false);
            engine_rate_ = rate;
            post({.kind = Kind::engine_started, .command = command.number, .sample_rate = rate});
            return;
        }

        case Command::Kind::stop_engine:
            close_engine();
            engine_input_.reset();
            engine_output_.reset();
            engine_told_.clear();
            engine_command_ = command.number;
            return;
    }
}

void StreamLifeThread::rescan(bool always_report) {
    // PortAudio learns of devices only when it starts, so it is ended (once no stream of ours
    // holds it) and started again.
    {
        const std::lock_guard lock(mutex_);
        ++searches_;
    }
    session_.reset();
    session_ = std::make_unique<PortAudioSession>();
    DeviceEnumeration fresh;
    if (session_->ok()) {
        fresh = enumerate_devices();
    } else {
        fresh.error = session_->error();
    }
    // The same devices keep their generation, so that nothing the window holds goes stale, and
    // the lists are not rebuilt for nothing while a device is waited for.
    const bool changed = generation_ == 0 || !same_devices(fresh, catalogue_);
    catalogue_ = std::move(fresh);
    if (changed) ++generation_;
    if (!changed && !always_report) return;
    post({.kind = Kind::catalogue, .command = 0, .generation = generation_, .devices = catalogue_});
}

void StreamLifeThread::watch() {
    const Clock::time_point now = Clock::now();
    const bool was_waiting = engine_waiting() || preview_waiting_;
    if (engine_wanted()) {
        bool capture_dead = dead(capture_, now);
        bool output_dead = dead(output_, now);
        // One fault (the sound server gone) silences both sides within a block of each other,
        // and each is looked at when it could be dead: the side that would be dead within a
        // look's period goes with the other, so that the fault is one outage, not two.
        if (capture_dead != output_dead) {
            const Clock::time_point soon = now + timing_.watchdog;
            capture_dead = capture_dead || dead(capture_, soon);
            output_dead = output_dead || dead(output_, soon);
        }
        // Only the side that died closes; its meter falls to 0 rather than freezing on the last
        // block, and the other side goes on.
        if (capture_dead) {
            capture_.stream.reset();
            engine_.mic_level.store(0);
        }
        if (output_dead) {
            output_.stream.reset();
            engine_.out_level.store(0);
        }
        if (capture_dead || output_dead) {
            // The voice's breaks since the device went silent are this outage's.
            engine_.health.outage_began();
            tell_engine_wait({}, false, false);
            if (!was_waiting) begin_wait(now);
        }
    }
    if (preview_.stream && dead(preview_, now)) {
        close_preview();
        preview_waiting_ = true;
        if (!capture_.stream) engine_.mic_level.store(0);
        const std::string name = preview_input_ ? preview_input_->name : std::string();
        preview_told_ = told(name, {});
        post({.kind = Kind::preview_waiting, .command = preview_command_, .text = name});
        if (!was_waiting) begin_wait(now);
    }
}

bool StreamLifeThread::dead(const Watched& watched, Clock::time_point now) const {
    if (!watched.stream) return false;
    if (watched.stream->finished() || !watched.stream->is_active()) return true;
    return now >= silent_from(watched);
}

StreamLifeThread::Clock::time_point StreamLifeThread::silent_from(const Watched& watched) const {
    // A stall that ends is no loss: only a silence longer than any such stall is.
    const auto last_block = watched.stream->last_block_time();
    return last_block ? *last_block + timing_.stall : watched.opened + timing_.first_callback;
}

std::optional<StreamLifeThread::Clock::time_point> StreamLifeThread::next_look(
    Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point at) {
        if (!next || at < *next) next = at;
    };
    for (const Watched* watched : {&capture_, &output_, &preview_}) {
        if (!watched->stream) continue;
        consider(silent_from(*watched));
        // Before its first block a stream is looked at often: one that dies right after its first
        // block is then told `stall` after it, not `first_callback` after the opening.
        if (!watched->stream->last_block_time()) consider(now + timing_.watchdog);
    }
    if (engine_waiting() || preview_waiting_) consider(next_try_);
    return next;
}

void StreamLifeThread::tell_engine_wait(const std::string& reason, bool input_listed,
                                        bool output_listed) {
    // The closed sides, but of two closed sides only those not listed when one of them is:
    // the listed one waits only because both reopen together.
    const bool both = !capture_.stream && !output_.stream;
    const bool only_unlisted = both && reason.empty() && (input_listed != output_listed);
    std::vector<std::string> names;
    if (!capture_.stream && !(only_unlisted && input_listed)) names.push_back(engine_input_->name);
    if (!output_.stream && !(only_unlisted && output_listed)) names.push_back(engine_output_->name);
    const std::string text = joined(names);
    if (told(text, reason) == engine_told_) return;
    engine_told_ = told(text, reason);
    post({.kind = Kind::engine_waiting,
          .command = engine_command_,
          .text = text,
          .reason = reason,
          .capture_lost = !capture_.stream,
          .output_lost = !output_.stream});
}

void StreamLifeThread::heal() {
    if (!engine_waiting() && !preview_waiting_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_try_) return;
    next_try_ =
        now + (now - wait_began_ < timing_.slow_after ? timing_.rescan : timing_.rescan_slow);
    if (any_stream_open()) {
        // A stream still delivers: try the lost side on the devices PortAudio knows.
        reopen_wanted();
        return;
    }
    zero_levels();
    rescan(false);
    // Reopening waits until commands given meanwhile (a stop) have been carried out.
    set_reopen_due(true);
}

void StreamLifeThread::reopen_wanted() {
    reopen_engine();
    reopen_preview();
}

void StreamLifeThread::reopen_engine() {
    if (!engine_waiting()) return;
    const bool capture_lost = !capture_.stream;
    const bool output_lost = !output_.stream;
    const DeviceInfo* input =
        capture_lost ? find_device(catalogue_, *engine_input_, true) : nullptr;
    const DeviceInfo* output =
        output_lost ? find_device(catalogue_, *engine_output_, false) : nullptr;
    std::string reason;
    if (capture_lost && output_lost) {
        int rate = 0;
        if (input != nullptr && output != nullptr) {
            reason = open_engine(*input, *output, true, &rate);
            if (reason.empty()) engine_rate_ = rate;
        }
    } else if (capture_lost) {
        if (input != nullptr) reason = open_capture(*input);
    } else if (output != nullptr) {
        reason = open_output(*output, &engine_rate_, true);
    }
    if (engine_waiting()) {
        tell_engine_wait(reason, input != nullptr, output != nullptr);
        return;
    }
    engine_told_.clear();
    post({.kind = Kind::engine_flowing, .command = engine_command_, .sample_rate = engine_rate_});
}

void StreamLifeThread::reopen_preview() {
    if (!preview_input_ || preview_.stream) return;
    const DeviceInfo* input = find_device(catalogue_, *preview_input_, true);
    std::string reason;
    if (input != nullptr) {
        reason = open_preview(*input);
        if (reason.empty()) {
            preview_waiting_ = false;
            preview_told_.clear();
            post({.kind = Kind::preview_started, .command = preview_command_});
            return;
        }
    }
    preview_waiting_ = true;
    if (told(preview_input_->name, reason) == preview_told_) return;
    preview_told_ = told(preview_input_->name, reason);
    post({.kind = Kind::preview_waiting,
          .command = preview_command_,
          .text = preview_input_->name,
          .reason = reason});
}

const DeviceInfo* StreamLifeThread::find(const WantedDevice& wanted, bool input) const {
    if (wanted.generation == generation_ && wanted.index >= 0) {
        for (const DeviceInfo& device : catalogue_.devices) {
            const int channels = input ? device.max_input_channels : device.max_output_channels;
            if (device.index == wanted.index && device.name == wanted.name && channels > 0)
                return &device;
        }
    }
    return find_device(catalogue_, wanted.key(), input);
}

namespace {

// A stream at the rate rule's rate where its device takes it, else at the device's own default
// (a microphone fixed at one rate beside an output whose default is another): the voice is
// resampled between the two. `rate` is the one it opened at.
StreamOpening open_at_rate(AudioEngine& engine, StreamRole role, const DeviceInfo& device,
                           int channels, int wanted, int* rate) {
    *rate = wanted;
    auto opening = AudioStream::open(engine, role, {device.index, channels, wanted});
    const int own = stream_rate({device.default_sample_rate});
    if (opening.stream || own == wanted) return opening;
    auto at_own = AudioStream::open(engine, role, {device.index, channels, own});
    if (!at_own.stream) return opening;  // the first refusal says why
    *rate = own;
    return at_own;
}

}  // namespace

std::string StreamLifeThread::open_engine(const DeviceInfo& input, const DeviceInfo& output,
                                          bool fade_in, int* rate) {
    const int wanted = stream_rate({input.default_sample_rate, output.default_sample_rate});
    engine_.audio_queue.clear();
    int capture_rate = 0;
    auto capture = open_at_rate(engine_, StreamRole::capture, input, input.max_input_channels,
                                wanted, &capture_rate);
    if (!capture.stream) return capture.error;
    auto playback = open_at_rate(engine_, StreamRole::output, output, 2, wanted, rate);
    if (!playback.stream) return playback.error;
    // Neither stream runs yet: the voice learns both rates before any callback.
    capture_rate_ = capture_rate;
    engine_.set_stream_rates(capture_rate, *rate);
    // The output starts first. Capture blocks queued before the output's first take would stand
    // in the queue, each one block more between the lips and the voice, until the engine gives
    // the surplus back seconds later; an output that starts first plays carrier and offset alone
    // until the first block arrives.
    if (fade_in) engine_.fade_in_next_output(BLOCK_FRAMES);
    if (auto error = playback.stream->start()) return *error;
    if (auto error = capture.stream->start()) return *error;
    const Clock::time_point now = Clock::now();
    capture_ = {std::move(capture.stream), now};
    output_ = {std::move(playback.stream), now};
    return {};
}

std::string StreamLifeThread::open_capture(const DeviceInfo& input) {
    // The output plays on meanwhile, resampling from the rate the capture had: it comes back at
    // that rate or not at all. The voice joins the output at the next block.
    auto capture = AudioStream::open(engine_, StreamRole::capture,
                                     {input.index, input.max_input_channels, capture_rate_});
    if (!capture.stream) return capture.error;
    if (auto error = capture.stream->start()) return *error;
    capture_ = {std::move(capture.stream), Clock::now()};
    return {};
}

std::string StreamLifeThread::open_output(const DeviceInfo& output, int* rate, bool fade_in) {
    auto playback = open_at_rate(engine_, StreamRole::output, output, 2, *rate, rate);
    if (!playback.stream) return playback.error;
    // No output stream runs: the voice may learn the rate this one opened at.
    engine_.set_stream_rates(capture_rate_, *rate);
    // The blocks the microphone queued while no output took them would stand as delay.
    engine_.audio_queue.clear();
    if (fade_in) engine_.fade_in_next_output(BLOCK_FRAMES);
    if (auto error = playback.stream->start()) return *error;
    output_ = {std::move(playback.stream), Clock::now()};
    return {};
}

std::string StreamLifeThread::open_preview(const DeviceInfo& input) {
    auto opening = AudioStream::open(
        engine_, StreamRole::preview,
        {input.index, input.max_input_channels, stream_rate({input.default_sample_rate})});
    if (!opening.stream) return opening.error;
    if (auto error = opening.stream->start()) return *error;
    preview_ = {std::move(opening.stream), Clock::now()};
    return {};
}

void StreamLifeThread::close_engine() {
    // Input first, then output; each stops before it closes, so no callback runs afterwards.
    capture_.stream.reset();
    output_.stream.reset();
}

void StreamLifeThread::close_preview() {
    preview_.stream.reset();
}

void StreamLifeThread::zero_levels() {
    engine_.mic_level.store(0);
    engine_.out_level.store(0);
}

}  // namespace zavlo::audio
