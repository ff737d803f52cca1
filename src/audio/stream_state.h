#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/stream_life.h"

namespace zavlo::audio {

// What the window shows of the streams, as one value: the run button, the status line and the
// meters are drawn from it and from nothing else.
struct StreamSnapshot {
    enum class Engine {
        idle,
        starting,  // a start given and not yet answered
        running,   // at `rate`
        waiting,   // running, but a device is missing (see `capture_lost`, `output_lost`)
    };
    enum class Preview {
        off,
        starting,  // asked for (or reopening after a scan), not yet delivering
        on,
        waiting,  // its device is missing
    };
    // A wait for devices: which ones, and why they do not open (empty when they are not listed).
    struct Wait {
        std::string devices;
        std::string reason;
        bool operator==(const Wait&) const = default;
    };

    Engine engine = Engine::idle;
    int rate = 0;
    bool capture_lost = false;
    bool output_lost = false;
    Wait engine_wait;
    Preview preview = Preview::off;
    Wait preview_wait;
    // An engine has run and been stopped: the idle status says "ready" rather than "ready, waiting
    // for a command".
    bool stopped_after_run = false;
    // The catalogue that the window's device indices belong to.
    std::uint64_t generation = 0;

    // Running or waiting: the run button stops, the lists do not scan.
    bool engine_on() const { return engine == Engine::running || engine == Engine::waiting; }
    bool previewing() const { return preview == Preview::on; }
    // Which meters show the level the callbacks measure; every other meter shows 0.
    bool input_level_live() const {
        return (engine_on() && !capture_lost) || preview == Preview::on;
    }
    bool output_level_live() const { return engine_on() && !output_lost; }
    // The wait the status line tells: the engine's, or with no engine on, the preview's.
    std::optional<Wait> told_wait() const;

    bool operator==(const StreamSnapshot&) const = default;
};

// What one batch of events brought besides the new snapshot.
struct StreamNews {
    std::vector<DeviceEnumeration> catalogues;  // in the order they were reported
    std::optional<std::string> start_failure;   // the audio library's text
};

// The window's side of the stream state: the commands it gave and the events the control thread
// answered with, reduced to a snapshot. Events answering a command since overtaken (a start
// answered after a stop) change nothing. Free of Qt and of threads.
class StreamState {
  public:
    void scan_given();
    void preview_start_given(std::uint64_t command);
    void preview_stop_given(std::uint64_t command);
    void engine_start_given(std::uint64_t command);
    void engine_stop_given(std::uint64_t command);

    StreamNews apply(const std::vector<StreamLifeEvent>& events);
    const StreamSnapshot& snapshot() const { return snapshot_; }

  private:
    void apply(const StreamLifeEvent& event, StreamNews& news);

    StreamSnapshot snapshot_;
    std::uint64_t engine_command_ = 0;
    std::uint64_t preview_command_ = 0;
};

}  // namespace zavlo::audio
