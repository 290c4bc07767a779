// net/pdnet_bearer.h: the IP bearer of conventional P25 channels: IP datagrams on data SAP 4 and
// address resolution on SAP 5, with the radio's 24-bit logical link id as hardware address. It
// reads the network's packet-data settings (database 1, record 200, instance = network index),
// makes network link with address, MTU 1500, transmit queue and address resolution, attaches
// address translation and the forwarding rules, and moves packets between the link and the SAPs
// through the send gate.
//
// Calls: pdnet_bearer_open from any task; the other operations post to, and everything else runs
// in, the network task (task 10).
#pragma once
#include "net/ip_bearer.h"
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;
struct NetBuf;
struct NetLinkHwPacket;

u8 pdnet_bearer_open(u8 slot, const IpBearerEvents *events, u16 network_index);
void pdnet_bearer_close(void);
void pdnet_bearer_connect(void);
void pdnet_bearer_disconnect(void);
void pdnet_bearer_set_default(void);
const IpBearerOps *pdnet_bearer_ops(void);

// Network task.
void pdnet_netif_create(void);
void pdnet_ip_receive(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);
void pdnet_arp_receive(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);
void pdnet_ip_sent(ByteBuffer *unit, u32 result);
void pdnet_arp_sent(ByteBuffer *unit, u32 result);
void pdnet_ip_output(const NetLinkHwPacket *packet);
void pdnet_arp_output(const NetLinkHwPacket *packet);
void pdnet_owner_output(NetBuf *packet);

// The undecryptable-unit notice on SAP 29 (MFID 144), sent from the CP task on request of the
// receiving link control's message 0x0C57.
struct TaskMessage;
constexpr u16 PDNET_MSG_NOTICE = 0x0C57;
// Offsets in message 0x0C57 (its first 28 bytes are what the notice reads).
constexpr u32 PDNET_NOTICE_MSG_BYTES = 28;
constexpr u32 PDNET_NOTICE_OFF_WORD8 = 8;       // u32: its low byte is the notice's byte 1
constexpr u32 PDNET_NOTICE_OFF_REQUEST = 12;    // u32: 1 asks for a notice
constexpr u32 PDNET_NOTICE_OFF_HALF16 = 16;     // u16: the notice's bytes 2-3
constexpr u32 PDNET_NOTICE_OFF_BYTE18 = 18;     // u8: the notice's byte 4
constexpr u32 PDNET_NOTICE_OFF_DEST = 20;       // u32: the destination link id
constexpr u32 PDNET_NOTICE_OFF_HAS_DEST = 24;   // u8: nonzero when the destination is given
constexpr u32 PDNET_NOTICE_OFF_SUPPRESS = 25;   // u8: nonzero sends nothing
static_assert(PDNET_NOTICE_OFF_SUPPRESS < PDNET_NOTICE_MSG_BYTES);
constexpr u32 PDNET_SAP_NOTICE = 29;
constexpr u32 PDNET_MFID_NOTICE = 144;
constexpr u16 PDNET_NOTICE_BYTES = 7;

void pdnet_notice_open(void);                        // any task
void pdnet_notice_post(const TaskMessage *message);  // PERS task, message 0x0C57

// Settings of record 200.
constexpr u32 PDNET_FIELD_ENABLED = 0x1C82A;
constexpr u32 PDNET_FIELD_NO_RESOLUTION = 0x1C83B;
constexpr u32 PDNET_FIELD_OWN_LLID = 0x1C801;
constexpr u32 PDNET_FIELD_OWN_ADDRESS = 0x1C82C;
constexpr u32 PDNET_FIELD_FWD_PROFILE = 0x1C835;
constexpr u32 PDNET_FIELD_QUEUE_LIMIT = 0x1C838;
constexpr u32 PDNET_FIELD_QUEUE_LIFETIME = 0x1C837;

constexpr u32 PDNET_SAP_IP = 4;
constexpr u32 PDNET_SAP_ARP = 5;
constexpr u32 PDNET_LLID_ALL = 0xFFFFFF;
constexpr u16 PDNET_MTU = 1500;
constexpr u16 PDNET_ARP_HW_TYPE = 33;
constexpr u8 PDNET_ARP_HW_LEN = 3;
constexpr u16 PDNET_ARP_PROTO = 4;

// Event lines (aux1, aux2).
enum : s32 {
    PDNET_EVLOG_BEARER_ADDRESS = 6430,  // the own address has not 4 elements (network, count)
    PDNET_EVLOG_BEARER_SAP = 6431,      // SAP 4 or 5 could not be opened (sap, 0)
    PDNET_EVLOG_BEARER_NO_BUFFER = 6432,  // no packet buffer for a received unit (sap, length)
    PDNET_EVLOG_BEARER_NULL_UNIT = 6433,  // a send result without a unit (sap, result)
    PDNET_EVLOG_NOTICE_SAP = 6434,        // SAP 29 could not be opened (0, 0)
    PDNET_EVLOG_NOTICE_SHORT = 6435,      // a notice request shorter than 28 bytes (length, 0)
};

// For tests (network task).
struct PdnetBearerView {
    u8 slot;
    u8 configured;
    u16 link;
    u32 address;
    u32 own_llid;
};
PdnetBearerView pdnet_bearer_view(void);
void pdnet_bearer_reset_for_tests(void);
