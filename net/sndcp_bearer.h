// net/sndcp_bearer.h: the IP bearer of trunked systems: one network link of the IP stack whose
// datagrams travel in an SNDCP context. It registers with SNDCP's service interface, asks for a
// context with the current network's packet-data settings (database 1, instance = network
// index), gives the link the context's address and MTU, hands what the stack sends on the link to
// SNDCP, feeds what SNDCP receives into the stack, and announces the link to over-the-air
// programming when the network says so. A lost context takes the link down and asks for a new one
// at once.
//
// Calls: the five operations in the PERS task (the bearer selection), which owns the bearer's
// record: SNDCP's indications are posted back into it. The link's own operations run in the
// network task (task 10); the record posts them there with copies of what they need, and the
// link's output posts each datagram back to the PERS task.
#pragma once
#include "net/ip_bearer.h"
#include "platform/types.h"

struct NetBuf;

u8 sndcp_bearer_open(u8 slot, const IpBearerEvents *events, u16 network_index);
void sndcp_bearer_close(void);
void sndcp_bearer_connect(void);
void sndcp_bearer_disconnect(void);
void sndcp_bearer_set_default(void);
const IpBearerOps *sndcp_bearer_ops(void);

// The link's output (network task): the packet stays the stack's.
void sndcp_bearer_link_output(NetBuf *packet);

// Settings of the network's packet-data record.
constexpr u32 SNDCP_BEARER_FIELD_DYNAMIC = 0x1C82B;
constexpr u32 SNDCP_BEARER_FIELD_ADDRESS = 0x1C82C;  // 4 octets, first octet first
constexpr u32 SNDCP_BEARER_FIELD_VERSION = 0x1C82D;
constexpr u32 SNDCP_BEARER_FIELD_GUARD = 0x1C82E;
constexpr u32 SNDCP_BEARER_FIELD_FWD_PROFILE = 0x1C835;
constexpr u32 SNDCP_BEARER_FIELD_QUEUE_LIFETIME = 0x1C837;
constexpr u32 SNDCP_BEARER_FIELD_QUEUE_LIMIT = 0x1C838;
constexpr u32 SNDCP_BEARER_FIELD_OTAP = 0x11561;
constexpr u32 SNDCP_BEARER_FIELD_OTAP_PROFILE = 0x11562;

// What the bearer tells over-the-air programming of itself.
constexpr u8 SNDCP_BEARER_OTAP_KIND = 1;
constexpr u32 SNDCP_BEARER_OTAP_RATE = 4800;
constexpr u32 SNDCP_BEARER_OTAP_METRIC = 4;
constexpr u16 SNDCP_BEARER_NO_OTAP = 0xFFFF;

// Event lines (aux1, aux2).
enum : s32 {
    // At the input rate (the programmed configuration, the network's answers):
    SNDCP_BEARER_EVLOG_CONFIG = 12240,    // a setting of the wrong element count (field, count)
    SNDCP_BEARER_EVLOG_HANDLE = 12241,    // an EstCnf or RelCnf for another handle (kind, handle)
    SNDCP_BEARER_EVLOG_NOT_IPV4 = 12242,  // a datagram handed back that is not IPv4 (octet, 0)
    SNDCP_BEARER_EVLOG_SHORT = 12243,     // a datagram handed back too short to read (length, 0)
    SNDCP_BEARER_EVLOG_EST_REQ = 12244,   // an establish request without a record or while one is
                                          // outstanding (record, request state)
    // Our own heap:
    SNDCP_BEARER_EVLOG_NO_BUFFER = 12245,  // no buffer for a datagram (direction, length)
};
