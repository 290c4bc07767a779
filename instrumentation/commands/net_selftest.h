// instrumentation/commands/net_selftest.h: the network self-test, command id 190 (console 550).
//
// "550 1" tests the socket layer and the IP stack without a radio link: a loopback network link
// (192.37.4.5/24) sends every packet back with its addresses and ports exchanged, and a UDP
// socket of a client of its own sends a 400-byte pattern (byte i = i mod 256) from port 32 to
// 192.37.4.23:65; the same bytes must come back from there within 3 s. The command answers at
// once (status 0, more to follow) and ends with "\r\nUDP Loopback - Test Successful\r\n" or
// "\r\nUDP Loopback Test Unsuccessful\r\n". "550 2" answers "TCP loopback not yet implemented";
// any other argument status 3.
//
// The test starts the network service again: the links and clients that exist are removed
// first (an event each), and after the test the stack's periodic timers run again and the
// restore hook brings back what the start had set up (the host link's bearer offer).
//
// Calls: the PERS task (the handler and the test's steps); the reflection runs in task 10.
#pragma once
#include "console/cmdarg.h"
#include "platform/types.h"

constexpr u32 NET_SELFTEST_COMMAND = 190;
constexpr u32 NET_SELFTEST_LINK_ADDRESS = 0xC0250405;  // 192.37.4.5
constexpr u32 NET_SELFTEST_NETMASK = 0xFFFFFF00;
constexpr u32 NET_SELFTEST_GATEWAY = 0xC0250400;       // 192.37.4.0
constexpr u32 NET_SELFTEST_PEER = 0xC0250417;          // 192.37.4.23
constexpr u16 NET_SELFTEST_LOCAL_PORT = 32;
constexpr u16 NET_SELFTEST_PEER_PORT = 65;
constexpr u16 NET_SELFTEST_PAYLOAD = 400;
constexpr u16 NET_SELFTEST_MTU = 576;  // the 428-byte datagram fits
constexpr u32 NET_SELFTEST_PAUSE_MS = 100;
constexpr u32 NET_SELFTEST_TIMEOUT_MS = 3000;

enum : s32 {
    NET_SELFTEST_EVLOG_STEP = 5531,     // a record in the wrong state or with a wrong socket,
                                        // tag or result: the test fails (slot, state)
    NET_SELFTEST_EVLOG_CLIENT = 5532,   // a client removed before the test (client, 0)
    NET_SELFTEST_EVLOG_SHORT = 5533,    // a reflected packet copied short (copied, length)
    NET_SELFTEST_EVLOG_BUSY = 5534,     // "550 1" while a test runs: refused (state, 0)
};

void net_selftest_command(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void net_selftest_udp_start(void);
void net_selftest_end(u8 success);
// What the start had set up beyond the service (system wiring): called after the test.
void net_selftest_set_restore(void (*fn)(void));
// For tests: with the reflector off the loopback link drops what it is given.
void net_selftest_set_reflector(bool on);
bool net_selftest_running(void);
