// location/lip_socket.h: the location protocol's UDP endpoint: one socket of the network service
// layer bound to the configured local port, one datagram sent at a time with a completion callback
// and a time-out, and every received datagram of 4 to 1,024 bytes handed to the service's request
// handler.
//
// States: 0 closed, 1 opening, 3 binding, 4 ready. A failed client registration, open or bind
// (full client or socket tables, a local port already bound) leaves the endpoint closed with an
// event; the service's registration timer tries again.
//
// Calls: the PERS task (task 11). The network layer's events are copied into deferred calls to
// the PERS task and handled there, with the sends, so the send-in-progress guard and the reply
// address are only ever touched by one task.
#pragma once
#include <cstddef>

#include "platform/types.h"

enum : u32 { LIP_SOCKET_CLOSED = 0, LIP_SOCKET_OPENING = 1, LIP_SOCKET_BINDING = 3, LIP_SOCKET_READY = 4 };

constexpr size_t LIP_DATAGRAM_MIN = 4;
constexpr size_t LIP_DATAGRAM_MAX = 1024;

// Event lines.
enum : s32 {
    LIP_EVLOG_NULL_HANDLER = 227,     // (0, 0)
    LIP_EVLOG_NOT_READY = 256,        // a port is known but the endpoint is not ready (state, 0)
    LIP_EVLOG_RX_NOT_READY = 397,     // a datagram while not ready: dropped (state, 1)
    LIP_EVLOG_OPEN_FAILED = 1840,     // the endpoint stays closed (step: 0 client, 1 open, 2 bind;
                                      // the failure word or the bound port)
};

struct LipAddress {
    u32 address;  // IPv4, first octet most significant
    u16 port;
};

using LipSentFn = void (*)(u32 sent);  // 1 sent, 0 failed or timed out
// The handler owns `data` (mem_alloc) and frees it with mem_free.
using LipRequestFn = void (*)(const LipAddress* from, u8* data, size_t length);

void lip_socket_open(u16 port);
void lip_socket_close(void);
bool lip_socket_ready(void);
// Sends one datagram: whether all `length` bytes went into the packet buffer (0 bytes: true).
// on_sent is called once with the outcome when both it and timeout_ms are given.
bool lip_socket_send(const LipAddress* to, const u8* data, size_t length, LipSentFn on_sent, u32 timeout_ms);
void lip_socket_set_handler(LipRequestFn handler);

// What the endpoint asks of the radio services (wired at start; unset: the own address may be used).
struct LipSocketServices {
    bool (*use_assigned_id)(void);  // the radio's own address may be used now
};
void lip_socket_set_services(const LipSocketServices& services);

u32 lip_socket_state(void);
LipAddress lip_socket_reply_address(void);
