/*
 * Keeps one snapshot of the streams in step with both directions of traffic. Giving a command
 * moves the snapshot ahead at once and, save for a scan, stores the command's number; apply()
 * later folds the answers in and hands back what the snapshot does not hold. The number has to be
 * stored before the answers to that command are applied, or they would be dropped as stale.
 * Nothing here locks, so calls must not overlap.
 */
#include "audio/stream_state.h"

namespace zavlo::audio {

using Engine = StreamSnapshot::Engine;
using Preview = StreamSnapshot::Preview;

std::optional<StreamSnapshot::Wait> StreamSnapshot::told_wait() const {
    // The engine's wait wins over the preview's. An engine still starting is not on, so a waiting
    // preview is told meanwhile.
    if (engine == Engine::waiting) return engine_wait;
    // Beside a running engine the status keeps telling the engine's state.
    if (!engine_on() && preview == Preview::waiting) return preview_wait;
    return std::nullopt;
}

void StreamState::scan_given() {
    // The scan closes a delivering preview and reopens it on its device afterwards; a preview
    // waiting for its device goes on waiting.
    if (snapshot_.preview == Preview::on) snapshot_.preview = Preview::starting;
}

void StreamState::preview_start_given(std::uint64_t command) {
    preview_command_ = command;
    snapshot_.preview = Preview::starting;
    snapshot_.preview_wait = {};
}

void StreamState::preview_stop_given(std::uint64_t command) {
    preview_command_ = command;
    snapshot_.preview = Preview::off;
    snapshot_.preview_wait = {};
}

void StreamState::engine_start_given(std::uint64_t command) {
    engine_command_ = command;
    snapshot_.engine = Engine::starting;
}

void StreamState::engine_stop_given(std::uint64_t command) {
    engine_command_ = command;
    // Also ends any waiting for a lost device at once: nothing is reopened afterwards.
    if (snapshot_.engine_on()) snapshot_.stopped_after_run = true;
    // Has to follow the engine_on() test above, which reads this field. A start stopped before its
    // answer therefore does not count as a run.
    snapshot_.engine = Engine::idle;
    snapshot_.rate = 0;
    snapshot_.capture_lost = false;
    snapshot_.output_lost = false;
    snapshot_.engine_wait = {};
}

StreamNews StreamState::apply(const std::vector<StreamLifeEvent>& events) {
    StreamNews news;
    for (const StreamLifeEvent& event : events) apply(event, news);
    return news;
}

void StreamState::apply(const StreamLifeEvent& event, StreamNews& news) {
    using Kind = StreamLifeEvent::Kind;
    StreamSnapshot& s = snapshot_;
    // For example, start 5, then stop 6: a late engine_started for 5 no longer matches, and the
    // engine stays idle.
    const bool engine_news = event.command == engine_command_;
    const bool preview_news = event.command == preview_command_;
    switch (event.kind) {
        case Kind::catalogue:
            // Not tied to any command. With catalogues 3 and 4 in one batch, both go into the news
            // and the snapshot ends at 4.
            s.generation = event.generation;
            news.catalogues.push_back(event.devices);
            return;
        case Kind::engine_started:
            if (!engine_news || s.engine != Engine::starting) return;
            s.engine = Engine::running;
            s.rate = event.sample_rate;
            return;
        case Kind::engine_failed:
            if (!engine_news || s.engine != Engine::starting) return;
            s.engine = Engine::idle;
            news.start_failure = event.text;
            return;
        case Kind::engine_waiting:
            // Accepted while already waiting too, so a second lost device updates the sides and
            // the text.
            if (!engine_news || !s.engine_on()) return;
            s.engine = Engine::waiting;
            s.capture_lost = event.capture_lost;
            s.output_lost = event.output_lost;
            s.engine_wait = {event.text, event.reason};
            return;
        case Kind::engine_flowing:
            if (!engine_news || !s.engine_on()) return;
            s.engine = Engine::running;
            s.rate = event.sample_rate;
            s.capture_lost = false;
            s.output_lost = false;
            s.engine_wait = {};
            return;
        case Kind::preview_started:
            // Any state but off will do: a reopening after a scan or a wait is answered under the
            // original start's number.
            if (!preview_news || s.preview == Preview::off) return;
            s.preview = Preview::on;
            s.preview_wait = {};
            return;
        case Kind::preview_failed:
            // Fails silently: its meter shows 0.
            if (!preview_news || s.preview == Preview::off) return;
            s.preview = Preview::off;
            return;
        case Kind::preview_waiting:
            if (!preview_news || s.preview == Preview::off) return;
            s.preview = Preview::waiting;
            s.preview_wait = {event.text, event.reason};
            return;
    }
}

}  // namespace zavlo::audio
