// sockets/net_socket_internal.h: what the socket layer's own files share (not for clients).
#pragma once
#include <cstddef>

#include "platform/types.h"

// The firmware's checked heap (mem_alloc, mem_free), under names that do not meet lwIP's.
void *net_heap_alloc(size_t size);
void net_heap_free(void *block);

struct tcp_pcb;
struct udp_pcb;

// A socket entry. Task 10 only.
struct NetSocketEntry {
    void *pcb;                         // the tcp_pcb or udp_pcb; null when none
    const struct NetClientCallbacks *table;  // the owner's table when the socket was made
    u8 client;                         // NET_CLIENT_NONE when free
    u32 kind;                          // NET_SOCKET_TCP .. NET_SOCKET_FREE
    bool listening;                    // TCP: pcb is a listening pcb
    u32 recved_total;                  // bytes the client reported consumed (for tests)
};

NetSocketEntry *net_socket_entry(u8 socket);  // null above 13

// Runs the stack's pending loopback deliveries until none is left (task 10, or the test's
// controller while the kernel is idle).
void net_stack_poll(void);

// Events handed to a socket's owner as the stack's callbacks would (task 10, or the test's
// controller while the kernel is idle). An event for a socket whose client left is dropped.
void net_socket_deliver_receive(u8 socket, struct NetBuf *buffer, u32 address, u16 port);
void net_socket_deliver_write(u8 socket, u16 length, u32 result);
void net_socket_deliver_error(u8 socket, u32 result);
