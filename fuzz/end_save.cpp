// fuzz/end_save.cpp: every fuzz target keeps what led to the end of its boot. The firmware's fatal
// path, a trap or a restart ends the process through the board (board_end_boot) without the crash
// handler libFuzzer knows, so libFuzzer itself saves nothing then. This file sits in front of the
// target's own LLVMFuzzerTestOneInput (the link wraps the name: __wrap_ here, __real_ the
// target's) and installs a board end hook that, before the process ends, writes
//   PREFIX end-NAME-PID        the input being run (enough for a target that keeps no state)
//   PREFIX end-NAME-PID.seq    every input since the process started, as one sequence input
// where PREFIX is libFuzzer's -artifact_prefix= (the working folder without one) and NAME the
// target's. A sequence input is "FUZZSEQ1", then each input as a u32 length (little-endian) and its
// bytes; given to the target in a new process (`NAME_fuzz -runs=1 FILE`) it runs its inputs in
// order, so a target that keeps the radio's state from one input to the next stops again the same
// way. scripts/fuzz_tail cuts such a file down to the shortest tail that still stops the target.
//
// The sequence is kept in memory up to SEQUENCE_MAX bytes; past that it is no longer complete, and
// only the input is written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/hw/board.h"

#ifndef RADIO_FUZZ_NAME
#define RADIO_FUZZ_NAME "fuzz"
#endif

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr char kMagic[8] = {'F', 'U', 'Z', 'Z', 'S', 'E', 'Q', '1'};
constexpr size_t SEQUENCE_MAX = size_t{256} << 20;

std::vector<uint8_t> g_sequence(kMagic, kMagic + sizeof kMagic);
bool g_sequence_whole = true;
const uint8_t *g_input = nullptr;
size_t g_input_size = 0;
std::string g_prefix;

void keep(const uint8_t *data, size_t size) {
    g_input = data;
    g_input_size = size;
    if (!g_sequence_whole) {
        return;
    }
    if (g_sequence.size() + 4 + size > SEQUENCE_MAX) {
        g_sequence_whole = false;
        g_sequence.clear();
        g_sequence.shrink_to_fit();
        return;
    }
    const uint32_t n = static_cast<uint32_t>(size);
    const uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    g_sequence.insert(g_sequence.end(), len, len + 4);
    g_sequence.insert(g_sequence.end(), data, data + size);
}

// libFuzzer's -artifact_prefix= from the command line, read once.
std::string artifact_prefix() {
    const int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0) {
        return {};
    }
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        all.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    static constexpr char kFlag[] = "-artifact_prefix=";
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        const std::string arg = all.substr(at, end == std::string::npos ? end : end - at);
        if (arg.compare(0, sizeof kFlag - 1, kFlag) == 0) {
            return arg.substr(sizeof kFlag - 1);
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

// Plain system calls: the board's end runs with the kernel's interrupts off, on a task's stack.
bool write_file(const std::string &path, const uint8_t *data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) {
            break;
        }
        done += static_cast<size_t>(w);
    }
    close(fd);
    return done == size;
}

void save_on_end(BootEnd why, u32 detail) {
    const std::string base = g_prefix + "end-" RADIO_FUZZ_NAME "-" + std::to_string(getpid());
    std::fprintf(stderr, "==%d== the boot ended %s (detail 0x%x)\n", getpid(), boot_end_name(why),
                 detail);
    if (g_input != nullptr && write_file(base, g_input, g_input_size)) {
        std::fprintf(stderr, "==%d== the input being run (%zu bytes) is in %s\n", getpid(),
                     g_input_size, base.c_str());
    }
    if (!g_sequence_whole) {
        std::fprintf(stderr, "==%d== the inputs since the start outgrew %zu bytes: not kept\n",
                     getpid(), SEQUENCE_MAX);
    } else if (write_file(base + ".seq", g_sequence.data(), g_sequence.size())) {
        std::fprintf(stderr, "==%d== every input since the start (%zu bytes) is in %s.seq\n",
                     getpid(), g_sequence.size(), base.c_str());
    }
}

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool hooked = [] {
        g_prefix = artifact_prefix();
        return true;
    }();
    (void)hooked;
    // Every time: a target may boot a supervisor child or set a hook of its own while it starts.
    board_set_end_hook(save_on_end);
    if (size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0) {
        // A sequence: its inputs in order, each kept as it runs.
        size_t at = sizeof kMagic;
        while (size - at >= 4) {
            const size_t n = data[at] | size_t{data[at + 1]} << 8 | size_t{data[at + 2]} << 16 |
                             size_t{data[at + 3]} << 24;
            at += 4;
            if (n > size - at) {
                break;
            }
            keep(data + at, n);
            __real_LLVMFuzzerTestOneInput(data + at, n);
            at += n;
        }
        return 0;
    }
    keep(data, size);
    return __real_LLVMFuzzerTestOneInput(data, size);
}
