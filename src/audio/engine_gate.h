#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace zavlo::audio {

class AudioEngine;

// What lets a stream's callback reach the engine, until the stream is cut off from it. A stream
// that PortAudio could not close may still call back afterwards: once cut_off() has returned, no
// callback reaches the engine any more, so the engine may go. The callback's side never waits,
// allocates or makes a system call.
class EngineGate {
  public:
    explicit EngineGate(AudioEngine* engine) noexcept : engine_(engine) {}
    EngineGate(const EngineGate&) = delete;
    EngineGate& operator=(const EngineGate&) = delete;

    // Runs `work(engine)` unless the gate is cut; false when it is. Counting in before reading the
    // engine (both sequentially consistent, as the cut's store and load are) means that either
    // cut_off() sees this callback inside, or this callback sees the cut.
    template <typename Work>
    bool pass(Work&& work) noexcept {
        inside_.fetch_add(1);
        AudioEngine* engine = engine_.load();
        if (engine != nullptr) work(*engine);
        inside_.fetch_sub(1);
        return engine != nullptr;
    }

    // Cuts the gate and returns once no callback that passed it is still inside. The engine's
    // callbacks never block, so one inside always comes out: the wait has no bound (a bound would
    // free the engine under a callback that the system merely holds up for a while). It runs on
    // the streams' control thread, never on the window's.
    void cut_off() noexcept {
        engine_.store(nullptr);
        for (int spins = 0; inside_.load() != 0; ++spins) {
            if (spins < 1000) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }

  private:
    std::atomic<AudioEngine*> engine_;
    std::atomic<int> inside_{0};
};

}  // namespace zavlo::audio
