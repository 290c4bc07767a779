// otap/transfer/otap_bearer.h: the UDP bearer of over-the-air programming: the list of IP bearers
// the packet-data links report and the preferred one, the UDP socket configured on it from the
// bearer profile (database 1 record 0xF6), the paced send queue, the bearer parameters the
// transfer engines use, and the peer address table (peer 0 is the programming server).
//
// Calls: everything from the FS_CLIENT task (task 3), except the socket layer's callbacks, which
// run in task 10 and only post their events to FS_CLIENT. Only datagrams whose source is a peer
// of the table reach the entity; any other sender is dropped and counted.
#pragma once
#include "platform/types.h"

struct OtapBuffer;

// A UDP address: IPv4 with the first octet in the most significant byte, port in host order.
struct OtapAddress {
    u32 ip;
    u16 port;
};

// One bearer of the list (copied in).
struct OtapBearerEntry {
    u32 bearer_id;  // the bearer's own IPv4 address
    u8 link_kind;
    u16 mtu;
    u32 link_rate;  // bit/s
    u32 metric;     // lower is preferred
    u16 profile;    // instance of record 0xF6; 0xFFFF: none
};

constexpr u32 OTAP_PEER_SERVER = 0;
constexpr u32 OTAP_PEER_NONE = 0xFFFFFFFF;  // the peer id of an address no entry carries
constexpr u32 OTAP_PEER_MAX = 10;
constexpr u32 OTAP_TXQ_SLOTS = 8;
constexpr u32 OTAP_UDP_OVERHEAD = 28;   // IPv4 and UDP headers
constexpr u32 OTAP_TX_MIN_SPACING_MS = 25;
constexpr u32 OTAP_RX_BACKLOG_PAUSE = 10;   // above this many waiting datagrams data is refused
constexpr u32 OTAP_RX_BACKLOG_RESUME = 5;

// Configuration fields of the bearer profile (database 1, record 0xF6, instance = profile).
constexpr u32 OTAP_FIELD_SERVER_ADDRESS = 0x1F602;   // 4-byte array
constexpr u32 OTAP_FIELD_PORT = 0x1F603;
constexpr u32 OTAP_FIELD_SERVER_ADDRESS2 = 0x1F604;  // 4-byte array
constexpr u32 OTAP_FIELD_PORT2 = 0x1F605;
constexpr u32 OTAP_FIELD_REOFFER_S = 0x1F606;
constexpr u32 OTAP_FIELD_WINDOW_FACTOR = 0x1F607;
constexpr u32 OTAP_FIELD_MIN_TIMEOUT_S = 0x1F608;
constexpr u32 OTAP_FIELD_REGISTRATION = 0x1F609;

// Bearer states.
enum : u32 {
    OTAP_BEARER_CLOSED = 0,
    OTAP_BEARER_OPEN_REQUESTED = 1,
    OTAP_BEARER_OPEN = 2,
    OTAP_BEARER_BIND_REQUESTED = 3,
    OTAP_BEARER_CONNECTED = 4,
};

// ---- bearer list and selection
void otap_bearer_list_init(void);                       // FS_CLIENT start-up; twice is fatal
const OtapBearerEntry *otap_bearer_list_enable(void);   // entity start; the preferred bearer
const OtapBearerEntry *otap_bearer_list_put(const OtapBearerEntry *entry);
const OtapBearerEntry *otap_bearer_list_remove(u32 bearer_id);
void otap_bearer_list_fini(void);                        // entity stop: closes the bearer
// The preferred bearer: metric ascending, then link rate descending; null when none or while
// selection is disabled. The pointer is valid until the list next changes.
const OtapBearerEntry *otap_bearer_preferred(void);

// ---- socket life cycle
// 1 when the socket open was requested (or the bearer is already configured), 0 when refused:
// an MTU whose payload cannot carry the smallest datagram, profile 0xFFFF, no bind address.
int otap_udp_bearer_config(u32 entity_id, u32 bearer_id, u16 profile, u8 link_kind, u16 mtu,
                           u32 link_rate);
void otap_udp_bearer_close(void);
u32 otap_bearer_state(void);

// ---- sending and receiving
// The queue's completion: 1 after the datagram was handed to the socket layer, 0 after a failure.
using OtapSendDone = void (*)(u32 sent);
// Queues a copy of the datagram for the address; 1 when queued, 0 when 8 wait or no copy could
// be made (the caller keeps its datagram).
int otap_txq_put(const OtapAddress *address, const OtapBuffer *datagram, OtapSendDone done);
void otap_txq_init(void);
void otap_txq_clear(void);
u32 otap_txq_count(void);
// Hands one datagram to the socket; 1 when the whole datagram was handed over.
int otap_bearer_send(const OtapAddress *address, const u8 *data, u16 length);

// ---- parameters of the configured bearer
u16 otap_bearer_payload_size(void);          // MTU - 28, 0 below 28
u16 otap_bearer_air_time_ms(u32 length);     // (length + 28) * 1000 / byte rate
u16 otap_bearer_full_air_time_ms(void);
u8 otap_bearer_window_factor(void);          // never 0 (a configured 0 reads as 1)
u8 otap_bearer_link_kind(void);
u32 otap_bearer_min_timeout_ms(void);
u32 otap_bearer_reoffer_ms(void);
u8 otap_bearer_registration_flag(void);

// ---- peers and addresses
int otap_peer_set(u32 peer_id, const OtapAddress *first, const OtapAddress *second);
const OtapAddress *otap_peer_first_address(u32 peer_id);   // null: no entry
const OtapAddress *otap_peer_second_address(u32 peer_id);
// The id of the first entry whose first address equals the address; OTAP_PEER_NONE when none.
u32 otap_peer_id_of(const OtapAddress *address);
void otap_peer_clear_all(void);
bool otap_addr_equal(const OtapAddress *a, const OtapAddress *b);
const char *otap_addr_text(const OtapAddress *address);  // "%u.%u.%u.%u:%u", static buffer

// ---- figures
struct OtapBearerCounters {
    u32 rx_datagrams;       // handed to the entity
    u32 rx_foreign;         // dropped: the sender is no peer of the table
    u32 rx_dropped;         // dropped: wrong state or socket, empty, no memory
    u32 tx_datagrams;       // handed to the socket layer
    u32 tx_refused;         // otap_txq_put refused (queue full, no copy)
    u32 open_failures;      // socket opens that failed (retried on the next bearer event or timer)
};
OtapBearerCounters otap_bearer_counters(void);

// Event lines.
enum : s32 {
    OTAP_EVLOG_BEARER_STATE = 3701,     // an event in the wrong state (state, what)
    OTAP_EVLOG_BEARER_SOCKET = 3702,    // a result for another socket (socket, ours)
    OTAP_EVLOG_BEARER_BIND = 3703,      // a failed bind (result, port)
    OTAP_EVLOG_BEARER_OPEN = 3704,      // a failed open: retried (result, tag)
    OTAP_EVLOG_BEARER_FIELD = 3705,     // an address array without 4 elements (field, count)
    OTAP_EVLOG_BEARER_FOREIGN = 3706,   // first datagram of a run from an unknown sender (ip, port)
    OTAP_EVLOG_BEARER_NO_ADDRESS = 3707,// a close without a bind address (state, 0)
    OTAP_EVLOG_BEARER_RATE = 3708,      // a link rate below 8 bit/s taken as 8 (rate, 0)
};
