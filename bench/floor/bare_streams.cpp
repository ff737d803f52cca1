// The floor under the running program's CPU: its two streams alone (bare_stream_pair.h) and no
// window. Whatever this costs, any program that runs a callback stream on each of the two devices
// pays on the same machine; the running program's CPU beyond it is the voice's and the window's.
//
// Usage: bare_streams MICROPHONE SPEAKER   (with the audio rig's environment)
// Prints "running" once both streams run, then runs until its standard input closes.
#include <cstdio>

#include "bare_stream_pair.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_streams MICROPHONE SPEAKER\n");
        return 2;
    }
    zavlo::bench::BareStreamPair streams;
    if (!streams.start(argv[1], argv[2])) return 1;
    std::puts("running");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
