// otap/transfer/otap_entity.h: the radio's over-the-air programming entity: its start, start
// retries and stop, the IP bearers it follows, its registration with the programming server, the
// queue of activation and rollback outcomes for the server, the entry of every received datagram
// and the reports of file-transfer events.
//
// Calls: the otap_post_* entry points from any task (they post to FS_CLIENT); everything else in
// the FS_CLIENT task (task 3).
#pragma once
#include <cstddef>

#include "platform/types.h"

struct OtapAddress;
struct OtapBearerEntry;
struct OtapPdu;

constexpr u32 OTAP_FIELD_ENABLED = 0x1F500;
constexpr u32 OTAP_FIELD_ENTITY_ADDRESS = 0x1F501;

// The bearer descriptor as the packet-data links report it (16 bytes).
struct OtapBearerDesc {
    u8 link_kind;
    u8 reserved;
    u16 mtu;
    u32 link_rate;  // bit/s
    u32 metric;     // lower is preferred
    u16 profile;    // instance of the bearer profile record
    u16 reserved2;
};
static_assert(sizeof(OtapBearerDesc) == 16 && offsetof(OtapBearerDesc, mtu) == 2 &&
              offsetof(OtapBearerDesc, link_rate) == 4 && offsetof(OtapBearerDesc, metric) == 8 &&
              offsetof(OtapBearerDesc, profile) == 12);

// Registration's defaults, as the bearer starts it.
constexpr u32 OTAP_REG_INITIAL_MS = 10000;
constexpr u32 OTAP_REG_MAXIMUM_MS = 43200000;  // 12 hours
constexpr u8 OTAP_REG_RESET_COUNT = 5;

// A transfer event as the engines raise it.
struct OtapTransferEventRecord {
    u32 event;
    u32 sufi;
    u32 block_count;
    u16 block_size;
    u32 holes_left;
    u32 manifest_sufi;
};

// Progress codes reported to the serial command interface.
enum : u32 {
    OTAP_PROGRESS_SENDING = 0,
    OTAP_PROGRESS_SENT = 1,
    OTAP_PROGRESS_SEND_FAILED = 2,
    OTAP_PROGRESS_RECEIVING = 3,
    OTAP_PROGRESS_RECEIVED = 4,
    OTAP_PROGRESS_RECEIVE_FAILED = 5,
};

// ---- life
void otap_post_entity_start(void);
void otap_entity_start(void);
void otap_post_entity_stop(void);
void otap_entity_stop(void);
bool otap_enabled(void);            // field 0x1F500 non-zero
bool otap_update_permitted(void);   // battery known and >= 10 %, not permanently inhibited
bool otap_entity_running(void);

// ---- bearers
void otap_post_bearer_up(u32 bearer_id, const OtapBearerDesc *descriptor);
void otap_post_bearer_down(u32 bearer_id);
void otap_bearer_up(u32 bearer_id, const OtapBearerDesc *descriptor);
void otap_bearer_down(u32 bearer_id);
void otap_bearer_active(const OtapBearerEntry *preferred);
u32 otap_active_bearer_id(void);    // 0: none

// ---- registration
void otap_registration_start(u32 entity_address, u32 initial_ms, u32 maximum_ms, u8 reset_count,
                             u8 required);
void otap_registration_stop(void);
void otap_registration_on_pdu(const OtapAddress *source, const OtapPdu *pdu);
void otap_registration_set_interval(u32 ms);
u8 otap_is_registered(void);
u32 otap_registration_interval_ms(void);   // the current retry interval

// ---- responses to the server (types 13 ACTIVATE_RESPONSE, 14 ROLLBACK_RESPONSE)
// Up to two outcomes wait for the NV store; a third while two wait is dropped with an event.
void otap_response_queue(u32 result, u32 sufi, u32 type);

// ---- datagrams and transfer events
void otap_receive(const OtapAddress *source, const u8 *bytes, u16 length);
void otap_transfer_event(const OtapTransferEventRecord *record);

// ---- platform identity (manifest verification)
bool otap_platform_type_matches(u32 type);
const char *otap_platform_text(u32 platform_code, u32 kind);

// Event lines.
enum : s32 {
    OTAP_EVLOG_ENTITY_ADDRESS = 3711,   // the entity address could not be read (0, 0)
    OTAP_EVLOG_BEARER_CONFIG = 3712,    // the preferred bearer could not be configured (id, kept)
    OTAP_EVLOG_REG_ARGS = 3713,         // registration started with no address or interval
    OTAP_EVLOG_REG_NO_SERVER = 3714,    // registration without a server address or PDU
    OTAP_EVLOG_REG_NULL_PDU = 3715,     // a null PDU handed to registration
    OTAP_EVLOG_RESPONSE_DROPPED = 3716, // an outcome dropped: two wait already (type, SUFI)
    OTAP_EVLOG_RX_TOO_LONG = 3717,      // a datagram longer than the bearer's payload (length, max)
};
