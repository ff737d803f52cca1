#include "audio/stream_life.h"

#include <portaudio.h>

#include <utility>

#include "audio/audio_engine.h"
#include "audio/portaudio_session.h"
#include "audio/stream_rate.h"

namespace zavlo::audio {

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

const DeviceInfo* first_named(const DeviceEnumeration& catalogue, const std::string& name,
                              bool input) {
    for (const DeviceInfo& device : catalogue.devices) {
        const int channels = input ? device.max_input_channels : device.max_output_channels;
        if (channels > 0 && device.name == name) return &device;
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += "、";
        text += name;
    }
    return text;
}

}  // namespace

StreamLife::StreamLife(AudioEngine& engine, Timing timing)
    : engine_(engine), timing_(timing), thread_([this] { run(); }) {}

StreamLife::~StreamLife() {
    {
        const std::lock_guard lock(mutex_);
        going_ = true;
    }
    wake_.notify_all();
    settled_.notify_all();
    thread_.join();
}

std::uint64_t StreamLife::scan() {
    return submit({Command::Kind::scan, 0, {}, {}});
}

std::uint64_t StreamLife::start_preview(const WantedDevice& input) {
    return submit({Command::Kind::start_preview, 0, input, {}});
}

std::uint64_t StreamLife::stop_preview() {
    return submit({Command::Kind::stop_preview, 0, {}, {}});
}

std::uint64_t StreamLife::start_engine(const WantedDevice& input, const WantedDevice& output) {
    return submit({Command::Kind::start_engine, 0, input, output});
}

std::uint64_t StreamLife::stop_engine() {
    return submit({Command::Kind::stop_engine, 0, {}, {}});
}

std::uint64_t StreamLife::submit(Command command) {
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

void StreamLife::set_notify(std::function<void()> notify) {
    const std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

std::vector<StreamLifeEvent> StreamLife::take_events() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

bool StreamLife::settled() const {
    const std::lock_guard lock(mutex_);
    return carried_out_ == submitted_;
}

void StreamLife::wait_until_settled() const {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return carried_out_ == submitted_ || going_; });
}

StreamLife::State StreamLife::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

OpenStreams StreamLife::open_streams() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

void StreamLife::post(StreamLifeEvent event) {
    std::function<void()> notify;
    {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        notify = notify_;
    }
    if (notify) notify();
}

void StreamLife::publish_state() {
    State state = State::idle;
    if (engine_input_) {
        state = engine_waiting_ ? State::waiting : State::running;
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

// ---- the control thread ----

void StreamLife::run() {
    for (;;) {
        if (!drain_commands()) break;
        if (reopen_due_) {
            reopen_due_ = false;
            reopen_wanted();
            publish_state();
        }
        watch();
        heal();
        publish_state();
        std::unique_lock lock(mutex_);
        if (going_) break;
        if (reopen_due_) continue;
        wake_.wait_until(lock, WatchdogClock::now() + timing_.watchdog,
                         [&] { return going_ || !commands_.empty(); });
        if (going_) break;
    }
    close_preview();
    close_engine();
    session_.reset();
}

bool StreamLife::drain_commands() {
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
        std::function<void()> notify;
        {
            const std::lock_guard lock(mutex_);
            ++carried_out_;
            notify = notify_;
        }
        settled_.notify_all();
        if (notify) notify();
    }
}

void StreamLife::carry_out(const Command& command) {
    const bool stopping =
        command.kind == Command::Kind::stop_preview || command.kind == Command::Kind::stop_engine;
    const bool first_start = !session_ && !stopping;
    if (first_start) rescan();
    switch (command.kind) {
        case Command::Kind::scan:
            // A running engine keeps its streams: ending PortAudio would break them.
            if (first_start || (engine_input_ && !engine_waiting_)) return;
            close_preview();
            close_engine();
            // The meters show nothing while no stream delivers, rather than the last block.
            zero_levels();
            rescan();
            reopen_due_ = true;
            return;

        case Command::Kind::start_preview: {
            close_preview();
            preview_waiting_ = false;
            preview_command_ = command.number;
            preview_input_.reset();
            const DeviceInfo* device = find(command.input, true);
            if (device == nullptr) {
                // A chosen device that is not connected: wait for it as for a lost one.
                preview_input_ = command.input.name;
                preview_waiting_ = true;
                post({StreamLifeEvent::Kind::preview_waiting,
                      command.number,
                      0,
                      0,
                      command.input.name,
                      {}});
                next_rescan_ = Clock::now() + timing_.rescan;
                return;
            }
            if (!open_preview(*device)) {
                post({StreamLifeEvent::Kind::preview_failed, command.number, 0, 0, {}, {}});
                return;
            }
            preview_input_ = device->name;
            post({StreamLifeEvent::Kind::preview_started, command.number, 0, 0, {}, {}});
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
            engine_waiting_ = false;
            engine_command_ = command.number;
            // Blocks left from the last run must never play, whatever happens next.
            engine_.audio_queue.clear();
            const DeviceInfo* input = find(command.input, true);
            const DeviceInfo* output = find(command.output, false);
            if (input == nullptr || output == nullptr) {
                post({StreamLifeEvent::Kind::engine_failed,
                      command.number,
                      0,
                      0,
                      Pa_GetErrorText(paInvalidDevice),
                      {}});
                return;
            }
            int rate = 0;
            const std::string error = open_engine(*input, *output, false, &rate);
            if (!error.empty()) {
                post({StreamLifeEvent::Kind::engine_failed, command.number, 0, 0, error, {}});
                return;
            }
            engine_input_ = input->name;
            engine_output_ = output->name;
            post({StreamLifeEvent::Kind::engine_started, command.number, 0, rate, {}, {}});
            return;
        }

        case Command::Kind::stop_engine:
            close_engine();
            engine_input_.reset();
            engine_output_.reset();
            engine_waiting_ = false;
            engine_command_ = command.number;
            return;
    }
}

void StreamLife::rescan() {
    // PortAudio learns of devices only when it starts, so it is ended (once no stream of ours
    // holds it) and started again.
    session_.reset();
    session_ = std::make_unique<PortAudioSession>();
    ++generation_;
    if (session_->ok()) {
        catalogue_ = enumerate_devices();
    } else {
        catalogue_ = {};
        catalogue_.error = session_->error();
    }
    post({StreamLifeEvent::Kind::catalogue, 0, generation_, 0, {}, catalogue_});
}

void StreamLife::watch() {
    const Clock::time_point now = Clock::now();
    if (engine_input_ && !engine_waiting_) {
        const bool input_dead = dead(capture_, now);
        const bool output_dead = dead(output_, now);
        if (input_dead || output_dead) {
            std::vector<std::string> names;
            if (input_dead) names.push_back(*engine_input_);
            if (output_dead) names.push_back(*engine_output_);
            close_engine();
            engine_waiting_ = true;
            engine_missing_ = joined(names);
            // Both meters fall to 0 at once rather than freezing on the last block.
            zero_levels();
            post({StreamLifeEvent::Kind::engine_waiting,
                  engine_command_,
                  0,
                  0,
                  engine_missing_,
                  {}});
            next_rescan_ = now;
        }
    }
    if (preview_.stream && dead(preview_, now)) {
        close_preview();
        preview_waiting_ = true;
        if (!engine_input_ || engine_waiting_) engine_.mic_level.store(0);
        post({StreamLifeEvent::Kind::preview_waiting,
              preview_command_,
              0,
              0,
              preview_input_.value_or(std::string()),
              {}});
        next_rescan_ = now;
    }
}

bool StreamLife::dead(Watched& watched, Clock::time_point now) const {
    if (!watched.stream) return false;
    if (watched.stream->finished() || !watched.stream->is_active()) return true;
    const std::uint64_t count = watched.stream->callback_count();
    if (count != watched.last_count) {
        watched.last_count = count;
        watched.last_progress = now;
        return false;
    }
    return now - watched.last_progress > timing_.stall;
}

void StreamLife::heal() {
    // A running engine's streams would break: a lost preview beside it waits for the engine.
    const bool engine_flowing = engine_input_ && !engine_waiting_;
    const bool searching = engine_waiting_ || (preview_waiting_ && !engine_flowing);
    if (!searching) return;
    const Clock::time_point now = Clock::now();
    if (now < next_rescan_) return;
    next_rescan_ = now + timing_.rescan;
    close_preview();
    close_engine();
    zero_levels();
    rescan();
    // Reopening waits until commands given meanwhile (a stop) have been carried out.
    reopen_due_ = true;
}

void StreamLife::reopen_wanted() {
    if (engine_input_ && !capture_.stream) {
        const DeviceInfo* input = first_named(catalogue_, *engine_input_, true);
        const DeviceInfo* output = first_named(catalogue_, *engine_output_, false);
        std::vector<std::string> missing;
        if (input == nullptr) missing.push_back(*engine_input_);
        if (output == nullptr) missing.push_back(*engine_output_);
        int rate = 0;
        if (missing.empty() && open_engine(*input, *output, true, &rate).empty()) {
            engine_waiting_ = false;
            post({StreamLifeEvent::Kind::engine_flowing, engine_command_, 0, rate, {}, {}});
        } else {
            engine_waiting_ = true;
            // A device that is listed but does not open yet is still the one waited for.
            if (missing.empty()) missing = {*engine_input_, *engine_output_};
            if (joined(missing) != engine_missing_) {
                engine_missing_ = joined(missing);
                post({StreamLifeEvent::Kind::engine_waiting,
                      engine_command_,
                      0,
                      0,
                      engine_missing_,
                      {}});
            }
        }
    }
    if (preview_input_ && !preview_.stream) {
        const DeviceInfo* input = first_named(catalogue_, *preview_input_, true);
        if (input != nullptr && open_preview(*input)) {
            preview_waiting_ = false;
            post({StreamLifeEvent::Kind::preview_started, preview_command_, 0, 0, {}, {}});
        } else if (!preview_waiting_) {
            preview_waiting_ = true;
            post({StreamLifeEvent::Kind::preview_waiting,
                  preview_command_,
                  0,
                  0,
                  *preview_input_,
                  {}});
        }
    }
}

const DeviceInfo* StreamLife::find(const WantedDevice& wanted, bool input) const {
    if (wanted.generation == generation_ && wanted.index >= 0 &&
        static_cast<std::size_t>(wanted.index) < catalogue_.devices.size()) {
        const DeviceInfo& device = catalogue_.devices[static_cast<std::size_t>(wanted.index)];
        const int channels = input ? device.max_input_channels : device.max_output_channels;
        if (device.name == wanted.name && channels > 0) return &device;
    }
    return first_named(catalogue_, wanted.name, input);
}

std::string StreamLife::open_engine(const DeviceInfo& input, const DeviceInfo& output, bool fade_in,
                                    int* rate) {
    *rate = stream_rate({input.default_sample_rate, output.default_sample_rate});
    engine_.audio_queue.clear();
    auto capture = AudioStream::open(engine_, StreamRole::capture,
                                     {input.index, input.max_input_channels, *rate});
    if (!capture.stream) return capture.error;
    auto playback = AudioStream::open(engine_, StreamRole::output, {output.index, 2, *rate});
    if (!playback.stream) return playback.error;
    // The output starts first. Capture blocks queued before the output's first take would stand
    // in the queue, each one block more between the lips and the voice, until the engine gives
    // the surplus back seconds later; an output that starts first plays carrier and offset alone
    // until the first block arrives.
    if (fade_in) engine_.fade_in_next_output(BLOCK_FRAMES);
    if (auto error = playback.stream->start()) return *error;
    if (auto error = capture.stream->start()) return *error;
    const Clock::time_point now = Clock::now();
    capture_ = {std::move(capture.stream), 0, now};
    output_ = {std::move(playback.stream), 0, now};
    return {};
}

bool StreamLife::open_preview(const DeviceInfo& input) {
    auto opening = AudioStream::open(
        engine_, StreamRole::preview,
        {input.index, input.max_input_channels, stream_rate({input.default_sample_rate})});
    if (!opening.stream || opening.stream->start()) return false;
    preview_ = {std::move(opening.stream), 0, Clock::now()};
    return true;
}

void StreamLife::close_engine() {
    // Input first, then output; each stops before it closes, so no callback runs afterwards.
    capture_.stream.reset();
    output_.stream.reset();
}

void StreamLife::close_preview() {
    preview_.stream.reset();
}

void StreamLife::zero_levels() {
    engine_.mic_level.store(0);
    engine_.out_level.store(0);
}

}  // namespace zavlo::audio
