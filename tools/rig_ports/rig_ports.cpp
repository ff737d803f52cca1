// The virtual audio rig's loopback, feeder and recorder (tools/audio_rig.sh): a JACK client of
// our own that passes the rig's ports through, plays raw samples into ports or records ports into
// a WAV file.
//
//   zavlo_rig_ports loopback CHANNELS              the rig's loopback ports (below)
//   zavlo_rig_ports play CLIENT PORT...            interleaved 32-bit floats on standard input,
//                                                  one channel a port
//   zavlo_rig_ports record CLIENT SECONDS FILE PORT...
//                                                  a 32-bit float WAV, one channel a port
//
// They stand for hardware, which never loses a period whatever the machine does. A feeder or
// recorder that reaches JACK through ALSA's jack plugin moves its samples between its own thread
// and the plugin's ring buffer; when that thread wakes too late on a busy machine the plugin
// plays a period of stale data or overwrites one unread, and flags nothing. Here the process
// callback itself reads from (or writes to) memory filled before the server starts pulling:
// the feed's first seconds, and all of a short one, are read from standard input before the
// client is activated, and a reader thread stays far ahead of the callback for the rest; the
// recording's buffer is whole before it starts. Nothing a late thread does can lose or repeat a
// period. A feed that runs dry all the same (its input far too slow) is reported and fails.
//
// `record` prints "recording" on standard output once its ports are connected: from then on,
// whatever plays into them is in the file. Both end early, and cleanly, on SIGINT or SIGTERM.
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Far more than any late wake-up of the reader thread: about 21 s of stereo at 48 kHz.
constexpr std::size_t FEED_RING_BYTES = std::size_t(8) << 20;
constexpr std::size_t READ_CHUNK_BYTES = std::size_t(64) << 10;
// Cycles of silence after the last sample before a feed ends, so that its end has passed the
// ports it feeds.
constexpr int CYCLES_AFTER_END = 2;
constexpr int EXIT_STOPPED = 128 + SIGTERM;

int usage() {
    std::fprintf(stderr,
                 "usage: zavlo_rig_ports play CLIENT PORT... < float32 samples\n"
                 "       zavlo_rig_ports record CLIENT SECONDS FILE PORT...\n"
                 "       zavlo_rig_ports loopback CHANNELS\n");
    return 2;
}

std::atomic<bool> server_gone{false};

void on_shutdown(void*) {
    server_gone.store(true);
}

// SIGINT and SIGTERM are blocked in every thread (JACK's threads inherit the mask) and taken by
// the main thread alone, between its looks at the callback's progress.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Waits up to 20 ms for a stop signal; true when one came.
bool stop_signalled(const sigset_t& set) {
    const timespec wait{0, 20'000'000};
    return sigtimedwait(&set, nullptr, &wait) > 0;
}

struct Client {
    jack_client_t* handle = nullptr;
    std::vector<jack_port_t*> ports;

    ~Client() {
        if (handle != nullptr) {
            jack_deactivate(handle);
            jack_client_close(handle);
        }
    }
};

bool open_client(Client& client, const char* name, std::size_t port_count, bool output) {
    jack_status_t status{};
    client.handle = jack_client_open(name, JackNoStartServer, &status);
    if (client.handle == nullptr) {
        std::fprintf(stderr, "zavlo_rig_ports: no JACK server (status 0x%x)\n", unsigned(status));
        return false;
    }
    jack_on_shutdown(client.handle, &on_shutdown, nullptr);
    for (std::size_t i = 0; i < port_count; ++i) {
        const std::string port_name = (output ? "out_" : "in_") + std::to_string(i + 1);
        jack_port_t* port =
            jack_port_register(client.handle, port_name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               output ? JackPortIsOutput : JackPortIsInput, 0);
        if (port == nullptr) {
            std::fprintf(stderr, "zavlo_rig_ports: cannot register %s\n", port_name.c_str());
            return false;
        }
        client.ports.push_back(port);
    }
    return true;
}

bool connect_ports(const Client& client, char** targets, bool output) {
    for (std::size_t i = 0; i < client.ports.size(); ++i) {
        const char* own = jack_port_name(client.ports[i]);
        const int failed = output ? jack_connect(client.handle, own, targets[i])
                                  : jack_connect(client.handle, targets[i], own);
        if (failed != 0 && failed != EEXIST) {
            std::fprintf(stderr, "zavlo_rig_ports: cannot connect %s and %s\n", own, targets[i]);
            return false;
        }
    }
    return true;
}

// ---- play ----

struct Feed {
    Client client;
    jack_ringbuffer_t* ring = nullptr;
    std::size_t channels = 0;
    std::vector<float> frames;  // one cycle, interleaved, sized before activation
    sem_t space;                // posted by the callback when it has made room
    std::atomic<bool> started{false};
    std::atomic<bool> input_ended{false};
    std::atomic<int> cycles_after_end{0};
    std::atomic<long> dry_cycles{0};
};

int play_process(jack_nframes_t nframes, void* arg) {
    auto& feed = *static_cast<Feed*>(arg);
    const std::size_t frame_bytes = feed.channels * sizeof(float);
    std::size_t done = 0;
    if (feed.started.load(std::memory_order_acquire)) {
        // Read before looking at the ring, so that an input which ended meanwhile is seen dry.
        const bool ended = feed.input_ended.load(std::memory_order_acquire);
        const std::size_t capacity_frames = feed.frames.size() / feed.channels;
        const std::size_t wanted = std::min<std::size_t>(nframes, capacity_frames);
        const std::size_t available = jack_ringbuffer_read_space(feed.ring) / frame_bytes;
        done = std::min(wanted, available);
        jack_ringbuffer_read(feed.ring, reinterpret_cast<char*>(feed.frames.data()),
                             done * frame_bytes);
        if (done > 0) sem_post(&feed.space);
        if (done < nframes) {
            if (ended)
                feed.cycles_after_end.fetch_add(1, std::memory_order_release);
            else
                feed.dry_cycles.fetch_add(1, std::memory_order_relaxed);
        }
    }
    for (std::size_t c = 0; c < feed.channels; ++c) {
        auto* out = static_cast<float*>(jack_port_get_buffer(feed.client.ports[c], nframes));
        for (std::size_t n = 0; n < done; ++n) out[n] = feed.frames[n * feed.channels + c];
        std::fill(out + done, out + nframes, 0.0f);
    }
    return 0;
}

// Moves standard input into the ring while there is room; false at the input's end.
bool read_into_ring(Feed& feed, std::vector<char>& pending, std::size_t& pending_bytes) {
    for (;;) {
        if (pending_bytes == 0) {
            const ssize_t got = read(STDIN_FILENO, pending.data(), pending.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            pending_bytes = static_cast<std::size_t>(got);
        }
        const std::size_t room = jack_ringbuffer_write_space(feed.ring);
        if (room == 0) return true;
        const std::size_t moved = std::min(room, pending_bytes);
        jack_ringbuffer_write(feed.ring, pending.data(), moved);
        std::memmove(pending.data(), pending.data() + moved, pending_bytes - moved);
        pending_bytes -= moved;
    }
}

int play(int argc, char** argv) {
    if (argc < 4) return usage();
    Feed feed;
    feed.channels = static_cast<std::size_t>(argc - 3);
    if (!open_client(feed.client, argv[2], feed.channels, true)) return 1;
    const std::size_t frame_bytes = feed.channels * sizeof(float);
    feed.ring = jack_ringbuffer_create(FEED_RING_BYTES);
    if (feed.ring == nullptr) return 1;
    jack_ringbuffer_mlock(feed.ring);  // best effort: within the user's locked-memory limit
    std::memset(feed.ring->buf, 0, feed.ring->size);  // every page in memory before the callback
    feed.frames.assign(
        std::max<std::size_t>(jack_get_buffer_size(feed.client.handle), 8192) * feed.channels,
        0.0f);
    sem_init(&feed.space, 0, 0);

    // The input may arrive in pieces of frames; the callback reads whole frames alone, so a
    // piece waits in the ring until the rest of its frame follows.
    std::vector<char> pending(READ_CHUNK_BYTES);
    std::size_t pending_bytes = 0;
    const bool more = read_into_ring(feed, pending, pending_bytes);
    if (!more && jack_ringbuffer_read_space(feed.ring) < frame_bytes) {
        std::fprintf(stderr, "zavlo_rig_ports: nothing to play on standard input\n");
        return 1;
    }
    if (!more) feed.input_ended.store(true, std::memory_order_release);
    std::thread reader;
    if (more) {
        reader = std::thread([&] {
            while (read_into_ring(feed, pending, pending_bytes)) {
                if (server_gone.load()) return;
                sem_wait(&feed.space);
            }
            feed.input_ended.store(true, std::memory_order_release);
        });
    }

    int result = 0;
    jack_set_process_callback(feed.client.handle, &play_process, &feed);
    if (jack_activate(feed.client.handle) != 0 || !connect_ports(feed.client, argv + 3, true)) {
        result = 1;
    } else {
        feed.started.store(true, std::memory_order_release);
        const sigset_t set = stop_signals();
        while (feed.cycles_after_end.load(std::memory_order_acquire) < CYCLES_AFTER_END) {
            if (server_gone.load()) {
                std::fprintf(stderr, "zavlo_rig_ports: the JACK server went away\n");
                result = 1;
                break;
            }
            if (stop_signalled(set)) {
                result = EXIT_STOPPED;
                break;
            }
        }
    }
    jack_deactivate(feed.client.handle);
    const long dry = feed.dry_cycles.load();
    if (dry > 0 && result == 0) {
        std::fprintf(stderr, "zavlo_rig_ports: the feed ran dry in %ld cycles\n", dry);
        result = 1;
    }
    if (reader.joinable() && !feed.input_ended.load()) {
        // Stopped early: the reader may wait for room that never comes, and must not touch
        // the ring once it is freed, so the process leaves at once (the server sees the
        // client go as it closes).
        jack_client_close(feed.client.handle);
        std::fflush(stderr);
        _exit(result);
    }
    if (reader.joinable()) reader.join();
    jack_ringbuffer_free(feed.ring);
    return result;
}

// ---- record ----

struct Recording {
    Client client;
    std::size_t channels = 0;
    std::vector<float> samples;  // interleaved, whole before activation
    std::size_t frames = 0;
    std::atomic<bool> armed{false};
    std::atomic<std::size_t> written{0};  // frames
};

int record_process(jack_nframes_t nframes, void* arg) {
    auto& recording = *static_cast<Recording*>(arg);
    if (!recording.armed.load(std::memory_order_acquire)) return 0;
    const std::size_t at = recording.written.load(std::memory_order_relaxed);
    const std::size_t take = std::min<std::size_t>(nframes, recording.frames - at);
    for (std::size_t c = 0; c < recording.channels; ++c) {
        const auto* in =
            static_cast<const float*>(jack_port_get_buffer(recording.client.ports[c], nframes));
        float* to = recording.samples.data() + at * recording.channels + c;
        for (std::size_t n = 0; n < take; ++n) to[n * recording.channels] = in[n];
    }
    recording.written.store(at + take, std::memory_order_release);
    return 0;
}

void put_u16(std::FILE* file, std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

void put_u32(std::FILE* file, std::uint32_t value) {
    put_u16(file, static_cast<std::uint16_t>(value));
    put_u16(file, static_cast<std::uint16_t>(value >> 16));
}

bool write_wav(const char* path, const float* samples, std::size_t frames, std::size_t channels,
               std::uint32_t rate) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const auto data_bytes = static_cast<std::uint32_t>(frames * channels * sizeof(float));
    const auto block = static_cast<std::uint16_t>(channels * sizeof(float));
    std::fwrite("RIFF", 1, 4, file);
    put_u32(file, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put_u32(file, 16);
    put_u16(file, 3);  // IEEE float
    put_u16(file, static_cast<std::uint16_t>(channels));
    put_u32(file, rate);
    put_u32(file, rate * block);
    put_u16(file, block);
    put_u16(file, 32);
    std::fwrite("data", 1, 4, file);
    put_u32(file, data_bytes);
    // Little-endian machines only, as every one this rig runs on.
    const bool whole =
        std::fwrite(samples, sizeof(float), frames * channels, file) == frames * channels;
    return std::fclose(file) == 0 && whole;
}

int record(int argc, char** argv) {
    if (argc < 6) return usage();
    char* end = nullptr;
    const double seconds = std::strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0' || !(seconds > 0.0) || seconds > 3600.0) return usage();
    Recording recording;
    recording.channels = static_cast<std::size_t>(argc - 5);
    if (!open_client(recording.client, argv[2], recording.channels, false)) return 1;
    const jack_nframes_t rate = jack_get_sample_rate(recording.client.handle);
    recording.frames = static_cast<std::size_t>(std::llround(seconds * rate));
    recording.samples.assign(recording.frames * recording.channels, 0.0f);
    jack_set_process_callback(recording.client.handle, &record_process, &recording);
    if (jack_activate(recording.client.handle) != 0 ||
        !connect_ports(recording.client, argv + 5, false))
        return 1;
    recording.armed.store(true, std::memory_order_release);
    std::printf("recording\n");
    std::fflush(stdout);
    const sigset_t set = stop_signals();
    int result = 0;
    while (recording.written.load(std::memory_order_acquire) < recording.frames) {
        if (server_gone.load()) {
            std::fprintf(stderr, "zavlo_rig_ports: the JACK server went away\n");
            result = 1;
            break;
        }
        if (stop_signalled(set)) break;  // what was recorded so far is kept, as sox does
    }
    jack_deactivate(recording.client.handle);
    const std::size_t frames = recording.written.load();
    if (!write_wav(argv[4], recording.samples.data(), frames, recording.channels, rate)) {
        std::fprintf(stderr, "zavlo_rig_ports: cannot write %s\n", argv[4]);
        return 1;
    }
    return result;
}

// ---- loopback ----

// The rig's loopback: what plays into playback_N comes out of capture_N in the same cycle. JACK's
// own loopback driver copies its ports once a cycle, but only after the server has already woken
// the clients that feed it: on a busy machine a feeder or an output that runs before that copy
// has its current period copied instead of the previous one, so that one period is lost and the
// next is heard twice. A client orders itself by its connections, so this copy always comes after
// whatever plays into it and before whatever records from it.
struct Loopback {
    Client client;
    std::size_t channels = 0;
    std::atomic<bool> ports_ready{false};  // the ports are registered after activation
};

int loopback_process(jack_nframes_t nframes, void* arg) {
    auto& loopback = *static_cast<Loopback*>(arg);
    if (!loopback.ports_ready.load(std::memory_order_acquire)) return 0;
    for (std::size_t c = 0; c < loopback.channels; ++c) {
        const auto* in =
            static_cast<const float*>(jack_port_get_buffer(loopback.client.ports[c], nframes));
        auto* out = static_cast<float*>(
            jack_port_get_buffer(loopback.client.ports[loopback.channels + c], nframes));
        std::memcpy(out, in, nframes * sizeof(float));
    }
    return 0;
}

int loopback(int argc, char** argv) {
    if (argc != 3) return usage();
    const int channels = std::atoi(argv[2]);
    if (channels < 1 || channels > 64) return usage();
    Loopback loopback;
    loopback.channels = static_cast<std::size_t>(channels);
    jack_status_t status{};
    loopback.client.handle =
        jack_client_open("loopback", JackOptions(JackNoStartServer | JackUseExactName), &status);
    if (loopback.client.handle == nullptr) {
        std::fprintf(stderr, "zavlo_rig_ports: cannot be the loopback (status 0x%x)\n",
                     unsigned(status));
        return 1;
    }
    jack_on_shutdown(loopback.client.handle, &on_shutdown, nullptr);
    jack_set_process_callback(loopback.client.handle, &loopback_process, &loopback);
    // Active before its ports exist, so that a port seen on the server already carries sound.
    if (jack_activate(loopback.client.handle) != 0) return 1;
    for (const char* kind : {"playback_", "capture_"}) {
        const bool input = kind[0] == 'p';
        for (int i = 1; i <= channels; ++i) {
            const std::string name = kind + std::to_string(i);
            jack_port_t* port =
                jack_port_register(loopback.client.handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                   input ? JackPortIsInput : JackPortIsOutput, 0);
            if (port == nullptr) return 1;
            loopback.client.ports.push_back(port);
        }
    }
    loopback.ports_ready.store(true, std::memory_order_release);
    const sigset_t set = stop_signals();
    while (!server_gone.load() && !stop_signalled(set)) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return play(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0) return record(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "loopback") == 0) return loopback(argc, argv);
    return usage();
}
