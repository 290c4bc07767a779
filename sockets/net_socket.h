// sockets/net_socket.h: the network service layer, the only way the firmware uses the IP stack
// (lwIP): packet buffers, network clients with their tables of event callbacks, socket requests,
// the stack's timers and the IP forwarding switch.
//
// The stack and this layer live in task 10 (SISCM_LOW_LATENCY). Every request copies its
// arguments into a deferred call to task 10 and returns at once; its outcome reaches the client
// through its NetClientCallbacks, called in task 10 with records that live for the call only
// (a client copies what it needs, in practice into a deferred call to its own task). Sockets are
// numbered 0 to 13; NET_SOCKET_NONE (14) means none. Clients are numbered 0 to 13.
//
// Addresses are u32 with the first octet of the dotted form in the most significant byte
// (192.168.1.2 is 0xC0A80102); ports are u16 in host order.
//
// Packet buffers are the stack's buffer chains (pbufs): a chain is at most 65,535 bytes. Buffer
// operations may be called from any task; the stack's allocator is guarded by the scheduler
// lock. The stack's memory is its own bounded heap and pools: running out gives a null buffer
// or a dropped packet, counted (net_stack_alloc_failures), never a stop.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct ByteBuffer;

constexpr u8 NET_SOCKET_MAX = 14;
constexpr u8 NET_SOCKET_NONE = 14;
constexpr u8 NET_CLIENT_MAX = 14;
constexpr u8 NET_CLIENT_NONE = 14;

// Socket kinds of an open request.
enum : u32 {
    NET_SOCKET_TCP = 0,
    NET_SOCKET_UDP_LITE = 1,      // UDP-Lite
    NET_SOCKET_UDP_NOCHKSUM = 2,  // UDP sent without a checksum
    NET_SOCKET_UDP = 3,
    NET_SOCKET_FREE = 4,          // a free socket entry
};

// Results in the event records. 14 is never produced.
enum NetResult : u32 {
    NET_OK = 0,
    NET_ERR_NO_SOCKET = 1,      // open: no free socket entry, or the stack has no pcb left
    NET_ERR_MEM = 2,
    NET_ERR_BUF = 3,
    NET_ERR_ABORTED = 4,        // also: any request on a socket that has lost its connection
    NET_ERR_RESET = 5,
    NET_ERR_CLOSED = 6,
    NET_ERR_NOT_CONNECTED = 7,  // also: sending from a local address no interface that is up has
    NET_ERR_VALUE = 8,
    NET_ERR_ARGUMENT = 9,
    NET_ERR_ROUTE = 10,
    NET_ERR_IN_USE = 11,
    NET_ERR_INTERFACE = 12,     // also: a datagram the link failed to send (slot 5)
    NET_ERR_IS_CONNECTED = 13,
    NET_ERR_OTHER = 15,         // any other stack code
};

// The stack's error code (lwIP err_t) as a NetResult, by the code's name.
NetResult net_result_from_stack(s32 stack_code);

struct NetBuf;  // the stack's buffer chain

// Event lines recorded by the layer.
enum : s32 {
    NET_EVLOG_BUF_SHORT_COPY = 1210,  // a byte-buffer conversion copied less (copied, length)
    NET_EVLOG_CLIENT_GONE = 1211,     // an event for a socket whose client left: dropped
                                      // (socket, slot)
};

// ---------------------------------------------------------------------------------------------
// Packet buffers. Every operation checks the chain it is given (each segment has its payload and
// its chain length is its own length plus the rest's); a damaged chain is fatal. Null passes.
NetBuf *net_buf_alloc(u16 length);                    // one RAM buffer; null when out of memory
void net_buf_free(NetBuf *chain);                     // the whole chain; null is ignored
u16 net_buf_len(const NetBuf *chain);                 // total bytes; 0 for null
u16 net_buf_copy_out(const NetBuf *chain, void *out, u16 length);   // bytes copied
u16 net_buf_copy_in(NetBuf *chain, const void *data, u16 length);   // bytes copied
NetBuf *net_buf_copy(const NetBuf *chain);            // one segment with the whole chain; or null
void net_buf_cat(NetBuf *head, NetBuf *tail);         // tail (taken) goes to head's end
void net_buf_check(const NetBuf *chain);              // fatal when the chain is damaged
// Copies length bytes from *holder, starting offset bytes into its first segment, into out;
// frees every segment fully passed and leaves *holder at the segment where reading stopped
// (the next one, offset 0, when a segment ended exactly; null after the last) and *offset
// inside it. A null holder, destination or chain, or offset + length beyond the chain, is fatal.
void net_buf_consume(NetBuf **holder, void *out, u16 length, u16 *offset);
// Heap block (mem_alloc) with the chain's bytes, its length in *length; null for an empty chain.
u8 *net_buf_to_heap(const NetBuf *chain, u16 *length);
ByteBuffer *net_buf_to_bytebuf(const NetBuf *chain);  // over a new heap block with the bytes
ByteBuffer *net_buf_take_to_bytebuf(NetBuf *chain);   // the same, then frees the chain
NetBuf *net_buf_from_bytebuf(ByteBuffer *bytes);      // the unread bytes (from the read position)
NetBuf *net_buf_take_from_bytebuf(ByteBuffer *bytes); // the same, then frees the byte buffer
// Buffers and packets the stack could not allocate since start (its heap and pools are bounded).
u32 net_stack_alloc_failures(void);

// ---------------------------------------------------------------------------------------------
// Event records (each lives for the callback's call only).
struct NetOpenEvent {       // slot 0
    u8 socket;              // NET_SOCKET_NONE when no socket was made
    u8 tag;                 // the open request's tag
    u32 result;             // NetResult
};
struct NetBindEvent {       // slot 1
    u8 socket;
    u16 port;               // the bound local port (the stack's choice when 0 was asked)
    u32 result;
};
struct NetSocketEvent {     // slots 2, 3, 4, 11 and the close completion
    u8 socket;
    u32 result;
};
struct NetReportEvent {     // slot 5
    u8 reserved;            // not set
    u8 socket;
    u32 result;             // NET_OK, or NET_ERR_INTERFACE when the link failed to send it
};
struct NetReceiveEvent {    // slot 10
    u8 socket;
    NetBuf *buffer;         // taken by the callback; TCP: null when the peer closed its side
    u32 remote_address;
    u16 remote_port;
};

// A client's 12 event callbacks, called in task 10. Slot 5 may be empty; slots 6 to 9 are
// called for TCP sockets only, so a client of UDP sockets only may leave them empty; any other
// slot must be set when its event occurs.
struct NetClientCallbacks {
    void (*open_result)(const NetOpenEvent *e);                    // 0
    void (*bind_result)(const NetBindEvent *e);                    // 1
    void (*connect_result)(const NetSocketEvent *e);               // 2
    void (*send_result)(const NetSocketEvent *e);                  // 3 (connected UDP)
    void (*sendto_result)(const NetSocketEvent *e);                // 4
    void (*sent_notice)(const NetReportEvent *e);                  // 5 (the link sent it)
    void (*write_result)(u8 socket, u16 length, u32 result);       // 6
    void (*connected)(u8 socket);                                  // 7
    void (*accepted)(u8 listening, u8 socket);                     // 8
    void (*acked)(u8 socket, u16 length);                          // 9
    void (*receive)(const NetReceiveEvent *e);                     // 10
    void (*error)(const NetSocketEvent *e);                        // 11
};
static_assert(sizeof(NetClientCallbacks) == 12 * sizeof(void *));
using NetCloseFn = void (*)(const NetSocketEvent *e);

// ---------------------------------------------------------------------------------------------
// Start-up, clients and helpers (these run in the caller).

// Once from the PERS start hook (timers on, forwarding on), before any client registers; again
// by the network self-test (timers off). Sets up the tables, the stack and its timers (250 ms
// TCP, 5,000 ms ARP), whose work runs in task 10.
void net_service_init(u8 start_timers, u8 forwarding);
void net_stack_timers_stop(void);
void net_stack_timers_start(void);     // (again) the 250 ms and 5,000 ms timers
bool net_stack_timers_running(void);
bool net_client_in_use(u8 client);     // a table is registered at that index
// The client index is still registered with this table (an owner's registration was not removed
// by the network self-test, nor its index given to another owner since).
bool net_client_holds(u8 client, const NetClientCallbacks *table);
// Registers a client's table (kept by pointer) and returns its index 0 to 13. A null table, a
// full client table or a call before net_service_init is fatal.
u8 net_client_register(const NetClientCallbacks *table);
// Removes the client and closes its sockets without completion notice.
void net_client_unregister(u8 client);
// "%u.%u.%u.%u" into text; the snprintf result.
int net_format_ipv4(u32 address, char *text, size_t size);
void ip_forward_set(u8 on);
u8 ip_forward_get(void);

// ---------------------------------------------------------------------------------------------
// Socket requests (the records are copied before the call returns).
struct NetOpenRequest {
    u8 client;
    u8 tag;                 // echoed in the open result
    u32 kind;               // NET_SOCKET_TCP .. NET_SOCKET_UDP
};
struct NetAddressRequest {  // bind and connect
    u8 socket;
    u32 address;            // 0: any address
    u16 port;               // 0: any port
};
struct NetSendToRequest {
    u8 socket;
    NetBuf *buffer;         // taken: one datagram, freed by the layer
    u32 address;
    u16 port;
};
struct NetRecvedRequest {
    u8 socket;
    u16 length;             // received bytes the client has consumed
};
struct NetReportSentRequest {
    u16 local_port;         // the datagram's source port
    u32 result;             // NET_OK or NET_ERR_INTERFACE
};

void net_socket_open(const NetOpenRequest *request);     // slot 0
void net_socket_bind(const NetAddressRequest *request);  // slot 1
void net_socket_connect(const NetAddressRequest *request);  // slot 2; TCP: then slot 7 or 11
void net_socket_listen(u8 socket);                       // slot 8 per connection; 11 on failure
void net_socket_close(u8 socket);                        // no result
void net_socket_close_notify(u8 socket, NetCloseFn completion);  // completion {socket, 0}
void net_socket_send(u8 socket, NetBuf *buffer);         // connected UDP; slot 3
void net_socket_sendto(const NetSendToRequest *request); // slot 4
// TCP write: the stack copies the data in task 10, so it must stay valid and unchanged until
// the request has run there. Slot 6, later slot 9 as the peer acknowledges.
void net_socket_write(u8 socket, const u8 *data, u16 length);
void net_socket_recved(const NetRecvedRequest *request);
void net_socket_report_sent(const NetReportSentRequest *request);  // slot 5 of that port's sockets
// In task 10 only (inside a callback): the remote end of a connected socket; false without one.
bool net_socket_remote(u8 socket, u32 *address, u16 *port);
// In task 10 only, inside a UDP receive callback: the datagram's source address is on the subnet
// of the interface it arrived on (not that interface's own address, nor the subnet's network or
// broadcast address). False outside the stack's input (a datagram the layer hands over itself).
bool net_socket_source_on_link(u32 address);

// ---------------------------------------------------------------------------------------------
// For tests: peers on the far side, played inside the stack on interfaces of their own. Called
// by the test's controller while the kernel is idle; the stack's events reach the clients as
// they would from the network.

constexpr u32 NET_TEST_CAPTURE_BYTES = 8192;  // bytes a TCP peer keeps for the test
constexpr u32 NET_TEST_DATAGRAMS = 32;        // datagrams kept for the test

// An interface that carries address (a loopback one: what is sent to it comes back in), so a
// socket can bind to an address a link would carry. Idempotent.
void net_test_add_address(u32 address);
// A peer at remote_address:remote_port connects to the TCP socket listening on local_port: the
// radio's new socket, or NET_SOCKET_NONE when nothing accepted it.
u8 net_test_connect(u16 local_port, u32 remote_address, u16 remote_port);
// A receive event on socket from address:port as the stack would hand it over (data null: a
// TCP socket's peer closes its side).
void net_test_receive(u8 socket, const void *data, u16 length, u32 address, u16 port);
// Bytes from a connection's peer.
void net_test_send(u8 socket, const void *data, u16 length);
// A datagram from source_address:source_port to the UDP socket bound to local_port; false when
// none is bound there.
bool net_test_datagram(u16 local_port, u32 source_address, u16 source_port, const void *data,
                       u16 length);
// A TCP write result (slot 6) or an error (slot 11) with a code; an error that ends a connection
// (aborted, reset, closed) drops it as the stack would.
void net_test_status(u8 socket, u32 code);
void net_test_error(u8 socket, u32 code);
// Takes what the radio wrote on a TCP socket since the last take (at most max bytes).
u32 net_test_take_written(u8 socket, u8 *out, u32 max);
u32 net_test_unacked(u8 socket);             // bytes written and not acknowledged
// The peer acknowledges at once all it has received and opens its window again (slot 9); until
// then it holds its acknowledgements (at most until the stack's next 250 ms timer).
void net_test_ack(u8 socket);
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
u32 net_test_udp_bound_address(u8 socket);   // a UDP socket's bound address (0: any, or none)
u32 net_test_clients(void);                  // registered clients
void net_test_fail_allocs(u32 count);        // the next count net_buf_alloc calls return null
