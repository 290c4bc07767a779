// tests/support/free_port.h: a port of 127.0.0.1 that nobody holds right now, for a far side the
// test or the radio program listens on.
//
// The port is drawn below the kernel's ephemeral range: a port the kernel handed out for a bind to
// port 0 and took back can be handed to another test's socket a moment later, before this test's
// far side binds it. Below the range only another test drawing the same number can take it; the
// draw mixes the process and a counter, and a port some socket holds is drawn again.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/types.h"

// The kernel's ephemeral range's first port (32768 where it cannot be read).
inline unsigned ephemeral_low() {
    unsigned low = 32768;
    unsigned high = 0;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u %u", &low, &high) != 2) {
            low = 32768;
        }
        std::fclose(f);
    }
    return low;
}

// True when a socket of type could bind 127.0.0.1:port now.
inline bool loopback_port_free(int type, u16 port) {
    const int s = socket(AF_INET, type, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

inline u16 free_loopback_port(int type) {
    static std::atomic<unsigned> drawn{0};
    const unsigned low = 20000;
    const unsigned high = ephemeral_low() > low + 1000 ? ephemeral_low() : 32768;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned x = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec);
    for (int tries = 0; tries < 1000; ++tries) {
        x = x * 1103515245u + 12345u + drawn.fetch_add(1);
        const u16 port = static_cast<u16>(low + (x >> 8) % (high - low));
        if (loopback_port_free(type, port)) {
            return port;
        }
    }
    return 0;
}
inline u16 free_tcp_port() { return free_loopback_port(SOCK_STREAM); }
inline u16 free_udp_port() { return free_loopback_port(SOCK_DGRAM); }
