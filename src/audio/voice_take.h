#pragma once

#include <cstddef>

namespace zavlo::audio {

// What one render of the voice did: the whole of what the engine's health counts learn from the
// voice bridge, whatever the bridge does inside. The bridge fills it in for every output block;
// the engine decides what counts as a break (see VoiceHealth).
struct VoiceTake {
    // Frames of voice written from the start of the block; the rest of the block is zeros. A
    // voice that plays on through the block writes all of them, the silence it opens with
    // included.
    std::size_t frames = 0;
    // The voice is open at the end of this render: it opened or played on and did not run dry.
    // False while it waits for its first blocks (at a start, after a stall or a device's return)
    // and once it has run dry.
    bool playing = false;
    // Captured frames the voice skipped over while it played (a jump forward, as a last resort
    // to shed delay). The blocks it discards as it opens are not counted: nothing of them was
    // due to be heard yet.
    std::size_t skipped_frames = 0;
};

}  // namespace zavlo::audio
