// net/pdnet_gate.h: the send gate of packet data on a conventional P25 channel. Clients sending
// on the P25 data SAPs post their units here; in the network task the gate sends at once while a
// data channel is granted, and otherwise holds the units, asks the packet-data channel access for
// a channel and sends what it holds, in order, when the grant arrives. After a second without
// traffic it gives the channel back. Units that ask for it take the grant's delivery mode (SAP 4)
// and key.
//
// Calls: pdnet_post_sap_send and the pdnet_gate_post_* reports from any task; everything else in
// the network task (task 10).
#pragma once
#include "platform/types.h"

struct ByteBuffer;
struct KeyRecord;

struct PdnetSendItem {
    u32 sap;
    u32 mfid;
    ByteBuffer *unit;  // the gate's until sent or refused
    u32 mode;
    u32 destination_llid;
    const KeyRecord *key;  // null for clear data
    u8 use_grant;
};

// What the gate asks of the packet-data channel access (installed by the composition root).
struct PdnetGateAccessOps {
    u8 (*open)(u8 *slot);        // registers the gate as a client; nonzero on success
    void (*close)(u8 slot);
    void (*request)(u8 slot);    // asks for a data channel
    void (*release)(u8 slot);    // gives the channel back
    void (*answer)(u8 slot);     // answers the question during a request
    u32 (*trunk_link_ready)(void);  // trunked P25 services usable now
};
void pdnet_gate_set_access_ops(const PdnetGateAccessOps *ops);

struct PdnetGrant {
    u32 result;  // 0 granted
    u8 confirmed;
    u8 encryption_required;
    u32 key_reference;  // the key record's storage location, 0 none
};

void pdnet_post_sap_send(const PdnetSendItem *item);
void pdnet_gate_start(void);
void pdnet_gate_stop(void);

// The channel access's reports, posted to the network task.
void pdnet_gate_post_grant(const PdnetGrant *grant);
void pdnet_gate_post_closed(u32 word);
void pdnet_gate_post_question(void);
void pdnet_gate_post_channel_event(u32 code);
void pdnet_gate_post_activity(u32 code);

enum : u32 {
    PDNET_GATE_IDLE = 0,
    PDNET_GATE_STOPPING = 1,
    PDNET_GATE_RELEASING = 2,
    PDNET_GATE_REQUESTING = 3,
    PDNET_GATE_READY = 4,
    PDNET_GATE_GRANTED = 5,
};
constexpr u32 PDNET_GATE_RETRY_MS = 500;
constexpr u32 PDNET_GATE_IDLE_MS = 1000;
constexpr u32 PDNET_CHANNEL_EVENT_TAKEN = 5;  // the radio was taken: no retry

// Event lines (aux1, aux2).
enum : s32 {
    PDNET_EVLOG_GATE_REFUSED = 6420,  // the channel may not be requested now (mode one, trunked)
    PDNET_EVLOG_GATE_NO_VECTOR = 6421,  // a held unit without the vector (sap, 0)
    PDNET_EVLOG_GATE_GRANT = 6422,    // a grant in a state that expects none (state, result)
};

// For tests and diagnostics (network task).
u32 pdnet_gate_state(void);
u32 pdnet_gate_held(void);
void pdnet_gate_reset_for_tests(void);
