// p25sig/services/mfr_data.h: the maker's short data messages on P25 data SAP 50.
//
// A message goes to a unit or a talkgroup in the maker's envelope {version 1, kind (0 message,
// 1 status answer), length u16 little-endian, payload}; a unit message is answered by the
// receiving radio with one status byte (0 delivered, 1 refused, 2 malformed) in the same
// envelope, and the sender waits for it for the packet-data link's response time x its retry
// count. One transaction at a time.
//
// Calls: the PERS task (the SAP client is registered with it).
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"

constexpr u32 MFR_DATA_SAP = 50;
constexpr u8 MFR_DATA_VERSION = 0x01;
constexpr u8 MFR_DATA_KIND_MESSAGE = 0x00;
constexpr u8 MFR_DATA_KIND_STATUS = 0x01;
constexpr u32 MFR_DATA_HEADER_BYTES = 4;
constexpr u32 MFR_DATA_GROUP_BASE = 0xFEF000;   // talkgroup + base: the group's address
constexpr u32 MFR_DATA_LAST_UNIT = 0xFEEFFF;    // above: a group address
constexpr u32 MFR_DATA_ALL_UNITS = 0xFFFFFF;

enum : u8 {
    MFR_STATUS_DELIVERED = 0x00,
    MFR_STATUS_REFUSED = 0x01,    // the receiving radio does not take such messages
    MFR_STATUS_MALFORMED = 0x02,
};

// Failure codes given to the refused and failed entries.
enum : u32 {
    MFR_FAIL_SAP_REFUSED = 1,     // the SAP reported the transfer refused
    MFR_FAIL = 6,                 // not sendable, no answer in time, another failure
    MFR_FAIL_PEER_REFUSED = 10,   // the addressed unit answered status 1
};

// The sender's entries, copied for one transaction and cleared when it ends; any may be null.
struct MfrDataCallbacks {
    void (*sent)(void);                  // the message was handed to the SAP
    void (*refused)(u32 code);           // 6: it cannot be sent at all
    void (*group_delivered)(u32 zero);   // a group message was transmitted
    void (*failed)(u32 code);            // 1, 6 or 10
    void (*unit_delivered)(u32 one);     // the addressed unit answered status 0
};

// A received message as the data services get it.
struct MfrDataMessage {
    const u8 *payload;
    u16 length;
    u32 source;
    u32 destination;
    u8 group;        // the destination is a group address
    u32 time;        // the real-time clock's time
    u32 profile;     // the current profile
};

// What the module reads and tells outside its layer; the start-up wiring fills it. A null entry
// reads as its stand-in.
struct MfrDataOps {
    u32 (*own_unit_id)(void);                  // stand-in 0: none known
    u16 (*working_talkgroup)(void);            // stand-in 0: none
    u32 (*answer_ms)(void);                    // stand-in 13,200 (3300 ms x 4)
    u32 (*inhibited)(void);                    // stand-in 0
    u32 (*messages_enabled)(void);             // the network's flag for such messages; stand-in 0
    u32 (*clock_time)(void);                   // stand-in 0
    u32 (*profile)(void);                      // stand-in 0
    void (*message_received)(const MfrDataMessage &message);   // stand-in: dropped
    void (*delivered)(u32 destination, u16 value_a, u16 value_b);  // stand-in: nothing
    // The SAP's send (stand-in: the packet-data SAP on SAP 50 / MAKER_MFID to the destination).
    void (*send)(ByteBuffer *unit, u32 destination, u32 mode, void *context);
};
void mfr_data_set_ops(const MfrDataOps &ops);

// With a null close request: opens the SAP 50 client for the key (a client open for another key
// is closed first; nothing is opened while the radio is inhibited); a non-null close request
// closes an open client.
void mfr_data_open(const void *close_request, u32 key);
void mfr_data_close(void);
// The inhibit listener: an inhibited radio closes the client.
void mfr_data_on_inhibit(u32 inhibited);
// A received message joins the stored received list: the list takes the text over (a heap copy)
// with its addressing; an empty one is dropped.
void mfr_data_store_received(const MfrDataMessage &m);
// While mode is non-zero and context null nothing is sent.
void mfr_data_set_gate(void *context, u8 mode);

// Sends one message. A send while a unit message still awaits its answer is refused with 6 and
// leaves that transaction alone.
void mfr_send_data_message(u32 destination, u8 group, const u8 *data, u16 length,
                           const MfrDataCallbacks *callbacks, u16 value_a, u16 value_b);
// Answers the last sender with a status (never a group-addressed message, never this radio).
void mfr_data_send_status(u8 status);

// The SAP's handlers (PERS task).
void mfr_data_receive(ByteBuffer *unit, u32 source, u32 destination, const struct KeyRecord *key);
void mfr_data_on_sap_event(ByteBuffer *unit, u32 event);
// The answer timer's expiry (PERS task).
void mfr_data_answer_timeout(void);

// For tests and diagnostics.
struct MfrDataView {
    u8 open;
    s32 key;
    u8 awaiting;
    u32 destination;
    u32 answer_to;
};
MfrDataView mfr_data_view(void);
void mfr_data_reset_for_tests(void);
