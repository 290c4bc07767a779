// tests/support/free_port.h: a port of 127.0.0.1 that nobody holds right now (taken and given back
// at once), for a far side the test or the radio program listens on.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/types.h"

inline u16 free_loopback_port(int type) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}
inline u16 free_tcp_port() { return free_loopback_port(SOCK_STREAM); }
inline u16 free_udp_port() { return free_loopback_port(SOCK_DGRAM); }
