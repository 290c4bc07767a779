// sockets/net_socket.h: the socket layer of the IP stack as its clients see it: network buffers,
// network clients with their tables of event callbacks, and socket requests.
//
// Requests are posted to the IP stack's task (SISCM_LOW_LATENCY, task 10) and answered through
// the client's NetClientCallbacks, which run in task 10 with a pointer to an event record that
// lives for the call only. Sockets are numbered 0 to 13; NET_SOCKET_NONE (14) means none.
// Clients are numbered 0 to 13; NET_CLIENT_NONE (14) means none.
//
// Network buffers: a buffer holds bytes of one datagram or of a stream segment; buffers chain
// into one packet or stream. A chain is at most 65,535 bytes (its length is u16).
//
// Calls: requests and buffer operations from any task; never from an interrupt handler.
//
// MINIMAL BODY until net is built: an in-process stack without lwIP. Nothing leaves the
// process; the peers are played by tests through the "for tests" block at the end.
#pragma once
#include "platform/types.h"

constexpr u8 NET_SOCKET_MAX = 14;
constexpr u8 NET_SOCKET_NONE = 14;
constexpr u8 NET_CLIENT_MAX = 14;
constexpr u8 NET_CLIENT_NONE = 14;

// Socket types of an open request.
enum : u32 {
    NET_SOCKET_TCP = 0,
    NET_SOCKET_UDP_LITE = 1,
    NET_SOCKET_UDP = 3,
};

// Codes of the status (slot 6) and error (slot 11) events that end a TCP connection.
constexpr u32 NET_STATUS_CONN_LOST = 7;
constexpr u32 NET_ERROR_CONN_ABORTED = 4;
constexpr u32 NET_ERROR_CONN_RESET = 5;
constexpr u32 NET_ERROR_CONN_CLOSED = 6;

struct NetBuf;  // opaque

// ---------------------------------------------------------------------------------------------
// Network buffers.
NetBuf *net_buf_alloc(u16 length);                    // length bytes, or null when none is free
void net_buf_chain(NetBuf *chain, NetBuf *buffer);    // buffer (taken) goes to the chain's end
u16 net_buf_copy_in(NetBuf *buffer, const void *data, u16 length);   // bytes copied
u16 net_buf_copy_out(const NetBuf *buffer, void *out, u16 length);   // bytes copied
void net_buf_free(NetBuf *chain);                     // the whole chain; null is ignored
u16 net_buf_len(const NetBuf *chain);                 // total bytes of the chain; 0 for null
// Copies n bytes from *chain, starting offset bytes into its first buffer, into out; frees every
// buffer fully consumed and leaves *chain at the first buffer with bytes left (null when all
// are consumed) and *offset within it. n beyond what the chain holds is fatal (n, held).
void net_buf_take(NetBuf **chain, void *out, u16 n, u16 *offset);

// ---------------------------------------------------------------------------------------------
// Event records (in memory only; each lives for the callback's call).
struct NetOpenEvent {       // slot 0
    u8 socket;              // NET_SOCKET_NONE when failed
    u8 tag;                 // the open request's tag
    u32 failed;             // 0 = opened
};
struct NetResultEvent {     // slots 1 (bind: value = bound port), 4, 6, 11
    u8 socket;
    u16 value;
    u32 word;               // result, status or error code; 0 = success
};
struct NetAcceptEvent {     // slot 8
    u8 listening;           // the listening socket
    u8 socket;              // the new connection's socket
    u32 failed;             // 0 = accepted
    u32 remote_address;     // the client's IPv4 address and port
    u16 remote_port;
};
struct NetSentEvent {       // slot 9
    u8 socket;
    u16 count;              // bytes the peer acknowledged
};
struct NetReceiveEvent {    // slot 10
    u8 socket;
    NetBuf *buffer;         // taken by the callback; null when the TCP peer closed
    u32 source_address;
    u16 source_port;
};
struct NetCloseEvent {      // the completion of net_socket_close_notify
    u8 socket;
    u32 result;             // 0 = closed
};

// A network client's 12 event callbacks, called in task 10; an empty slot is skipped.
struct NetClientCallbacks {
    void (*open_result)(const NetOpenEvent *e);        // 0
    void (*bind_result)(const NetResultEvent *e);      // 1
    void (*connect_result)(const NetResultEvent *e);   // 2
    void (*reserved_3)(const void *e);                 // 3
    void (*sendto_result)(const NetResultEvent *e);    // 4
    void (*reserved_5)(const void *e);                 // 5
    void (*status)(const NetResultEvent *e);           // 6
    void (*connected)(const NetResultEvent *e);        // 7
    void (*accept)(const NetAcceptEvent *e);           // 8
    void (*sent)(const NetSentEvent *e);               // 9
    void (*receive)(const NetReceiveEvent *e);         // 10
    void (*error)(const NetResultEvent *e);            // 11
};
static_assert(sizeof(NetClientCallbacks) == 12 * sizeof(void *));
using NetCloseFn = void (*)(const NetCloseEvent *e);

// Registers a client (the table is kept until unregistered; flags non-zero) and returns its
// index 0 to 13. A null table or a full client table is fatal (0, 0).
u8 net_client_register(const NetClientCallbacks *table, u32 flags);
void net_client_unregister(u8 client);

// ---------------------------------------------------------------------------------------------
// Socket requests (borrowed records, copied before the call returns).
struct NetOpenRequest {
    u8 client;
    u8 tag;                 // returned in the open result
    u32 type;               // NET_SOCKET_TCP, _UDP_LITE or _UDP
};
struct NetBindRequest {
    u8 socket;
    u32 address;            // IPv4; 0 binds to any address
    u16 port;
};
struct NetSendToRequest {
    u8 socket;
    NetBuf *buffer;         // taken: one datagram, freed by the socket layer
    u32 address;
    u16 port;
};
struct NetRecvedRequest {
    u8 socket;
    u16 length;             // received bytes the client has consumed
};

void net_socket_open(const NetOpenRequest *request);     // result: slot 0
void net_socket_bind(const NetBindRequest *request);     // result: slot 1
void net_socket_listen(u8 socket);                       // connections: slot 8
void net_socket_close(u8 socket);                        // no result
void net_socket_close_notify(u8 socket, NetCloseFn completion);  // completion in task 10
void net_socket_recved(const NetRecvedRequest *request);
void net_socket_sendto(const NetSendToRequest *request); // result: slot 4
// TCP write of data (kept: it must stay unchanged until the peer acknowledges it, slot 9).
void net_socket_write(u8 socket, const u8 *data, u16 length);

// ---------------------------------------------------------------------------------------------
// For tests: the far side of the in-process stack. Called by the test's controller while the
// kernel is idle; events reach the clients through task 10 like the stack's own.

constexpr u32 NET_TEST_CAPTURE_BYTES = 8192;  // bytes a TCP connection keeps for the test
constexpr u32 NET_TEST_DATAGRAMS = 32;        // datagrams the stack keeps for the test

// A client connects to the TCP socket listening on local_port: the new socket, or
// NET_SOCKET_NONE when nothing listens there.
u8 net_test_connect(u16 local_port, u32 remote_address, u16 remote_port);
// Bytes arrive on socket from address:port (data null: a null buffer, the peer closed).
void net_test_receive(u8 socket, const void *data, u16 length, u32 address, u16 port);
// Bytes from a connection's own peer.
void net_test_send(u8 socket, const void *data, u16 length);
// A datagram to the UDP socket bound to local_port; false when none is bound there.
bool net_test_datagram(u16 local_port, u32 source_address, u16 source_port, const void *data,
                       u16 length);
// A status (slot 6) or error (slot 11) event with a code.
void net_test_status(u8 socket, u32 code);
void net_test_error(u8 socket, u32 code);
// Takes what the radio wrote on a TCP socket since the last take (at most max bytes).
u32 net_test_take_written(u8 socket, u8 *out, u32 max);
u32 net_test_unacked(u8 socket);             // bytes written and not acknowledged
void net_test_ack(u8 socket, u16 count);     // the peer acknowledges count bytes (slot 9)
u32 net_test_recved(u8 socket);              // bytes the client reported consumed, in total
// Datagrams the radio sent, oldest first: false when none waits.
struct NetTestDatagram {
    u8 socket;
    u32 address;
    u16 port;
    u16 length;
};
bool net_test_take_datagram(NetTestDatagram *out, u8 *data, u16 max);
// The socket bound to local_port (TCP: the listening one), or NET_SOCKET_NONE.
u8 net_test_socket_at(u16 local_port);
bool net_test_socket_in_use(u8 socket);
u32 net_test_clients(void);                  // registered clients
void net_test_fail_allocs(u32 count);        // the next count net_buf_alloc calls return null
