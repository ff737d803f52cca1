// The program's own jack_client_open, jack_on_shutdown, jack_deactivate and jack_client_close:
// the dynamic linker binds them before libjack's for every library of the process, including the
// ALSA plugin that PortAudio's ALSA devices on a JACK server load, and they forward to libjack's.
//
// Why: once libjack has seen a server die (any client's notification thread marks the server gone
// for the whole process), the next jack_client_open of the process first closes and frees every
// JACK client the process still has (JackLibGlobals::Init), whoever holds it. The ALSA plugin
// still holds its client and later closes its PCM with jack_deactivate and jack_client_close on
// freed memory: a segfault in libjack. The watchdog meets exactly that when one side of the
// engine is found dead before the other and the lost side is tried again at once, or when a
// device is opened beside a stream of the dead server.
//
// So a client is opened only while no client opened before the latest server loss is still held:
// until their holders have closed them, an opening fails as if no server answered, and the stream
// is tried again later. Once they are closed, libjack has nothing left to free. PortAudio's own
// JACK client is refused outright: the program lists ALSA's devices alone, and that client would
// stay held as long as PortAudio runs.
#include <dlfcn.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/jack_client_guard.h"

namespace {

// A client opened through jack_client_open below and not yet closed.
struct HeldClient {
    jack_client_t* client = nullptr;
    bool before_loss = false;  // opened before the latest server loss; guarded by held_mutex
    // The holder's own shutdown callback, called on libjack's notification thread.
    std::atomic<JackShutdownCallback> on_shutdown{nullptr};
    std::atomic<void*> on_shutdown_arg{nullptr};
};

std::mutex held_mutex;
std::vector<std::unique_ptr<HeldClient>> held;  // guarded by held_mutex
std::atomic<bool> loss_reported{false};
const char* refused_name = nullptr;  // set before PortAudio starts

template <typename Function>
Function libjack(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// libjack calls this on the client's notification thread after it has marked the server gone.
// It takes no lock: closing a client waits for that thread to end.
void on_server_loss(jack_status_t, const char*, void* arg) {
    loss_reported.store(true);
    const auto* client = static_cast<const HeldClient*>(arg);
    const JackShutdownCallback callback = client->on_shutdown.load();
    if (callback != nullptr) callback(client->on_shutdown_arg.load());
}

// Under held_mutex.
bool clients_of_a_lost_server_held() {
    if (loss_reported.exchange(false)) {
        for (const auto& client : held) client->before_loss = true;
    }
    return std::any_of(held.begin(), held.end(),
                       [](const auto& client) { return client->before_loss; });
}

HeldClient* find_held(jack_client_t* client) {
    const auto found = std::find_if(held.begin(), held.end(),
                                    [client](const auto& each) { return each->client == client; });
    return found == held.end() ? nullptr : found->get();
}

using OpenCall = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
using InfoShutdownCall = void (*)(jack_client_t*, JackInfoShutdownCallback, void*);
using ShutdownCall = void (*)(jack_client_t*, JackShutdownCallback, void*);
using ClientCall = int (*)(jack_client_t*);

// Should libjack's own function not be found, nothing has been done, and that is said out loud
// (a control thread, never an audio callback).
template <typename Function>
bool found(Function real, const char* name) {
    if (real == nullptr) std::fprintf(stderr, "zavlo: libjack's %s was not found\n", name);
    return real != nullptr;
}

}  // namespace

namespace zavlo::audio::jack_client_guard {

void refuse_clients_named(const char* name) {
    refused_name = name;
}

}  // namespace zavlo::audio::jack_client_guard

extern "C" {

jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status,
                                ...) {
    static const auto real = libjack<OpenCall>("jack_client_open");
    static const auto on_info_shutdown = libjack<InfoShutdownCall>("jack_on_info_shutdown");
    jack_status_t unused_status{};
    if (status == nullptr) status = &unused_status;

    // The arguments libjack reads after `status`, in its order, one for each option given.
    const char* more[4] = {};
    int count = 0;
    va_list arguments;
    va_start(arguments, status);
    for (const JackOptions option : {JackServerName, JackLoadName, JackLoadInit, JackSessionID}) {
        if ((options & option) != 0) more[count++] = va_arg(arguments, const char*);
    }
    va_end(arguments);

    const std::lock_guard lock(held_mutex);
    const bool refused =
        refused_name != nullptr && name != nullptr && std::strcmp(name, refused_name) == 0;
    if (refused || clients_of_a_lost_server_held() || !found(real, "jack_client_open")) {
        *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return nullptr;
    }
    jack_client_t* client = real(name, options, status, more[0], more[1], more[2], more[3]);
    if (client == nullptr) return nullptr;
    auto entry = std::make_unique<HeldClient>();
    entry->client = client;
    if (found(on_info_shutdown, "jack_on_info_shutdown")) {
        on_info_shutdown(client, &on_server_loss, entry.get());
    }
    held.push_back(std::move(entry));
    return client;
}

// libjack calls one shutdown callback per client, the info one when there is one: ours, which
// calls the holder's.
void jack_on_shutdown(jack_client_t* client, JackShutdownCallback callback, void* arg) {
    static const auto real = libjack<ShutdownCall>("jack_on_shutdown");
    {
        const std::lock_guard lock(held_mutex);
        if (HeldClient* entry = find_held(client)) {
            entry->on_shutdown_arg.store(arg);
            entry->on_shutdown.store(callback);
            return;
        }
    }
    if (found(real, "jack_on_shutdown")) real(client, callback, arg);
}

// Both report success: libjack stops the client's threads and frees the client whatever a dead
// server answers, and a holder that asserts on the result (PortAudio's JACK host API, were it
// ever to get a client) would otherwise abort the process.
int jack_deactivate(jack_client_t* client) {
    static const auto real = libjack<ClientCall>("jack_deactivate");
    if (!found(real, "jack_deactivate")) return -1;
    real(client);
    return 0;
}

int jack_client_close(jack_client_t* client) {
    static const auto real = libjack<ClientCall>("jack_client_close");
    if (!found(real, "jack_client_close")) return -1;
    const std::lock_guard lock(held_mutex);
    real(client);
    // The client's notification thread has ended: its entry is no longer reached.
    std::erase_if(held, [client](const auto& entry) { return entry->client == client; });
    return 0;
}

}  // extern "C"
