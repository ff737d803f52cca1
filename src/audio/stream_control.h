#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "audio/stream_life.h"
#include "audio/stream_state.h"

namespace zavlo::audio {

class AudioEngine;

// The window's one handle on its streams: commands go to the StreamLife's control thread and are
// noted in the StreamState, and the news taken back is reduced to a new snapshot there.
class StreamControl {
  public:
    explicit StreamControl(std::shared_ptr<AudioEngine> engine) : life_(std::move(engine)) {}

    void scan() {
        life_.scan();
        state_.scan_given();
    }
    void start_preview(const WantedDevice& input) {
        state_.preview_start_given(life_.start_preview(input));
    }
    void stop_preview() { state_.preview_stop_given(life_.stop_preview()); }
    void start_engine(const WantedDevice& input, const WantedDevice& output) {
        state_.engine_start_given(life_.start_engine(input, output));
    }
    void stop_engine() { state_.engine_stop_given(life_.stop_engine()); }

    // Called on the control thread after it queued news; must only hand the news over.
    void set_notify(std::function<void()> notify) { life_.set_notify(std::move(notify)); }
    StreamNews take_news() { return state_.apply(life_.take_events()); }
    const StreamSnapshot& snapshot() const { return state_.snapshot(); }

    bool settled() const { return life_.settled(); }
    void wait_until_settled() const { life_.wait_until_settled(); }
    // The streams themselves, for tests and benches.
    const StreamLife& life() const { return life_; }

  private:
    StreamLife life_;
    StreamState state_;
};

}  // namespace zavlo::audio
