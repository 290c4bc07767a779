// location/locrep_udp.h: the one UDP socket of the sentence route to the report server: opened
// with the configured destination (database 1 record 0x45: address 0x14520, port 0x14521) and
// bound to the configured local port (0x14522); one datagram in flight at a time with a 10 s
// time-out; the server's datagrams handed to a receive operation.
//
// A send completes when the link reports the datagram sent (the bearer's completion report); a
// failed send-to, an error or completion report for another socket, a report while not ready,
// the time-out or a missing packet buffer complete it with 1. A closed configuration database
// leaves the sender closed with an event.
//
// Calls: the PERS task; the socket events arrive there through deferred calls.
#pragma once
#include "platform/types.h"

struct ByteBuffer;

enum : u32 {
    LOCREP_UDP_CLOSED = 0,
    LOCREP_UDP_OPENING = 1,
    LOCREP_UDP_BINDING = 3,
    LOCREP_UDP_READY = 7,
};
enum : u32 {
    LOCREP_UDP_SENT = 0,
    LOCREP_UDP_FAILED = 1,
    LOCREP_UDP_BUSY = 2,
};
constexpr u32 LOCREP_UDP_SEND_TIMEOUT_MS = 10000;
constexpr u32 LOCREP_UDP_DEFAULT_ADDRESS = 0xAC100000;  // 172.16.0.0
constexpr u16 LOCREP_UDP_CLOSED_PORT = 64420;
constexpr u32 LOCREP_FIELD_UDP_ON = 0x1451F;
constexpr u32 LOCREP_FIELD_UDP_ADDRESS = 0x14520;
constexpr u32 LOCREP_FIELD_UDP_PORT = 0x14521;
constexpr u32 LOCREP_FIELD_UDP_LOCAL_PORT = 0x14522;

using LocrepUdpReadyFn = void (*)(u32 ready);
using LocrepUdpDoneFn = void (*)(u32 result);
// The datagram (taken: the receiver frees it) from address:port.
using LocrepUdpReceiveFn = void (*)(u32 address, u16 port, ByteBuffer *datagram);

// 1 when the open was posted; 0 when UDP reporting is off (0x1451F clear), the sender is not
// closed, or the configuration database is not open (recorded).
u32 locrep_udp_open(u32 task, LocrepUdpReadyFn on_ready, LocrepUdpDoneFn on_done,
                    LocrepUdpReceiveFn on_receive);
void locrep_udp_close(void);
// Sends the buffer's unread bytes (the buffer stays the caller's). Address and port both given:
// that destination; otherwise the configured one.
void locrep_udp_send(ByteBuffer *buffer, u32 address, u16 port);
u32 locrep_udp_state(void);
// The configured destination (0 and LOCREP_UDP_CLOSED_PORT while closed).
u32 locrep_udp_destination_address(void);
u16 locrep_udp_destination_port(void);

enum : s32 {
    LOCREP_UDP_EVLOG_DONE_MISSING = 131,  // a send completed without on_done (result, 0)
    LOCREP_UDP_EVLOG_BIND_SOCKET = 223,   // a bind result for another socket (socket, ours)
    LOCREP_UDP_EVLOG_BIND_FAILED = 224,   // a bind failure (result, port)
    LOCREP_UDP_EVLOG_ERROR_SOCKET = 263,  // an error report for another socket (socket, ours)
    LOCREP_UDP_EVLOG_ERROR_STATE = 275,   // an error report while not ready (state, result)
    LOCREP_UDP_EVLOG_DONE_SOCKET = 297,   // a completion report for another socket (socket, ours)
    LOCREP_UDP_EVLOG_DONE_STATE = 312,    // a completion report while not ready (state, result)
    LOCREP_UDP_EVLOG_NO_BUFFER = 537,     // no packet buffer for the datagram (length, 0)
    LOCREP_UDP_EVLOG_NO_DATABASE = 538,   // open or bind with the configuration closed (state, 0)
};

// For tests: closed, tag 0, the client forgotten (after the network layer was set up again).
void locrep_udp_reset_for_tests(void);
