#include "audio/block_queue.h"

#include <algorithm>
#include <bit>

namespace zavlo::audio {

namespace {

// Layout of the state word. Buffer numbers take 3 bits each.
//   bits  0..8   queued buffers, oldest first (3 x 3 bits)
//   bits  9..10  number of queued buffers
//   bits 11..13  buffer owned by the pushing side
//   bits 14..16  buffer owned by the taking side
//   bits 17..21  free buffers, one bit each
//   bits 22..31  pushes so far, wrapping: every push changes the word, even onto a full queue
struct QueueState {
    unsigned queued[BlockQueue::CAPACITY];
    unsigned count;
    unsigned pusher;
    unsigned taker;
    unsigned free_mask;
    unsigned pushes;
};

QueueState decode(std::uint32_t word) {
    QueueState s{};
    for (unsigned i = 0; i < BlockQueue::CAPACITY; ++i) s.queued[i] = (word >> (3 * i)) & 7u;
    s.count = (word >> 9) & 3u;
    s.pusher = (word >> 11) & 7u;
    s.taker = (word >> 14) & 7u;
    s.free_mask = (word >> 17) & 31u;
    s.pushes = word >> 22;
    return s;
}

std::uint32_t encode(const QueueState& s) {
    std::uint32_t word = 0;
    for (unsigned i = 0; i < BlockQueue::CAPACITY; ++i) word |= (s.queued[i] & 7u) << (3 * i);
    word |= (s.count & 3u) << 9;
    word |= (s.pusher & 7u) << 11;
    word |= (s.taker & 7u) << 14;
    word |= (s.free_mask & 31u) << 17;
    word |= (s.pushes & 1023u) << 22;
    return word;
}

// Moves the oldest queued buffer out of the queue: to the taker, who frees the one it read last
// time, or straight back to the free ones.
void remove_oldest(QueueState& s, bool to_taker) {
    const unsigned oldest = s.queued[0];
    s.queued[0] = s.queued[1];
    s.queued[1] = s.queued[2];
    --s.count;
    if (to_taker) {
        s.free_mask |= 1u << s.taker;
        s.taker = oldest;
    } else {
        s.free_mask |= 1u << oldest;
    }
}

std::uint32_t initial_state() {
    QueueState s{};
    s.pusher = 0;
    s.taker = 1;
    s.free_mask = 0b11100;  // buffers 2, 3 and 4
    return encode(s);
}

}  // namespace

BlockQueue::BlockQueue(std::size_t max_frames) : max_frames_(max_frames), state_(initial_state()) {
    for (auto& buffer : buffers_) buffer.assign(max_frames_, 0.0f);
}

void BlockQueue::push(const float* samples, std::size_t frames, double captured_at) noexcept {
    // The pusher's buffer is private to this thread until the swap below publishes it.
    const unsigned mine = decode(state_.load(std::memory_order_acquire)).pusher;
    const std::size_t length = std::min(frames, max_frames_);
    if (length > 0) std::copy_n(samples, length, buffers_[mine].data());
    lengths_[mine] = length;
    captured_at_[mine].store(captured_at, std::memory_order_relaxed);

    std::uint32_t expected = state_.load(std::memory_order_relaxed);
    bool full = false;
    for (;;) {
        QueueState s = decode(expected);
        ++s.pushes;
        full = s.count == CAPACITY;
        if (full) {
            // Full: the oldest block is dropped and its buffer becomes the pusher's next one.
            const unsigned dropped = s.queued[0];
            s.queued[0] = s.queued[1];
            s.queued[1] = s.queued[2];
            s.queued[2] = mine;
            s.pusher = dropped;
        } else {
            s.queued[s.count] = mine;
            ++s.count;
            // count + free buffers == CAPACITY here, so a free buffer exists.
            const unsigned next = static_cast<unsigned>(std::countr_zero(s.free_mask));
            s.free_mask &= ~(1u << next);
            s.pusher = next;
        }
        if (state_.compare_exchange_weak(expected, encode(s), std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
            if (full) overflows_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

bool BlockQueue::take(float* out, std::size_t out_capacity, std::size_t* frames_out) noexcept {
    std::uint32_t expected = state_.load(std::memory_order_relaxed);
    for (;;) {
        QueueState s = decode(expected);
        if (s.count == 0) {
            if (frames_out != nullptr) *frames_out = 0;
            return false;
        }
        remove_oldest(s, true);
        if (state_.compare_exchange_weak(expected, encode(s), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            copy_taken(s.taker, out, out_capacity, frames_out);
            return true;
        }
    }
}

void BlockQueue::copy_taken(unsigned taken, float* out, std::size_t out_capacity,
                            std::size_t* frames_out) const noexcept {
    // The taken buffer belongs to this thread alone until the next take.
    const std::size_t length = std::min(lengths_[taken], out_capacity);
    if (length > 0) std::copy_n(buffers_[taken].data(), length, out);
    if (frames_out != nullptr) *frames_out = length;
}

void BlockQueue::clear() noexcept {
    std::uint32_t expected = state_.load(std::memory_order_relaxed);
    for (;;) {
        QueueState s = decode(expected);
        for (unsigned i = 0; i < s.count; ++i) s.free_mask |= 1u << s.queued[i];
        s.count = 0;
        if (state_.compare_exchange_weak(expected, encode(s), std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
            clears_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
    }
}

std::size_t BlockQueue::size() const noexcept {
    return decode(state_.load(std::memory_order_acquire)).count;
}

BlockQueue::Contents BlockQueue::contents() const noexcept {
    const QueueState s = decode(state_.load(std::memory_order_acquire));
    Contents contents{.blocks = s.count, .state = encode(s)};
    if (s.count > 0) {
        contents.newest_captured_at =
            captured_at_[s.queued[s.count - 1]].load(std::memory_order_relaxed);
    }
    return contents;
}

bool BlockQueue::drop_as_counted(const Contents& counted, std::size_t dropped, float* next_out,
                                 std::size_t next_capacity, std::size_t* next_frames) noexcept {
    QueueState s = decode(counted.state);
    const std::size_t removed = dropped + (next_out != nullptr ? 1 : 0);
    if (removed > s.count) return false;
    for (std::size_t i = 0; i < removed; ++i)
        remove_oldest(s, next_out != nullptr && i + 1 == removed);
    std::uint32_t expected = counted.state;
    if (!state_.compare_exchange_strong(expected, encode(s), std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
        return false;
    }
    if (next_out != nullptr) copy_taken(s.taker, next_out, next_capacity, next_frames);
    return true;
}

}  // namespace zavlo::audio
