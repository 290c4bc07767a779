// p25sig/pdata/pdch_conn.h: the data connection stage of the packet-data access pipeline
// (pdch.h declares the operations the pipeline calls), what it needs of the radio services above
// this layer, and the trunked data channel machine it drives.
//
// The data connection: state 0 idle, 1 starting, 2 up, 3 stopping. On a conventional channel it
// is served by the data access client of the radio services (the services' dacc_*: the wiring
// fills PdchConnServiceOps and forwards the client's three callbacks to pdch_conn_on_dacc_*); on
// a trunked system by the data channel machine (a data channel request, its grant, the move to
// the data channel) and, when it ends, a cancel-service request. Its outcome reaches the pipeline
// only through the stage tables: access side up (ok) and failed({class, code}); release side
// stopped (done), ended and lost.
//
// Calls: the PERS task.
#pragma once
#include "p25sig/requests/treq.h"
#include "p25sig/rx/sig_msg.h"
#include "platform/types.h"

// What the data connection asks of the radio services (set by the wiring; a missing operation
// reads as 0 and does nothing).
struct PdchConnServiceOps {
    void (*register_client)(void);    // the data access client (its callbacks below)
    void (*unregister_client)(void);
    void (*request)(u8 use_channel, u16 channel);
    void (*release)(void);
    u32 (*trunk_link_ready)(void);    // P25 trunked services are usable now
    u32 (*registration_valid)(void);  // a trunked registration is held
    // The identity services: the protection decision for a protected byte, whether the selected
    // talkgroup is encrypted, and the protected byte of the last data channel grant.
    u32 (*tx_encrypted)(u32 protected_byte);
    u8 (*group_encrypted)(void);
    void (*set_override_pending)(u8 protected_byte);
    // The registration listener of the data channel machine: added (it reports through
    // pdch_chan_post_registration) and removed.
    void (*listen_registration)(void);
    void (*unlisten_registration)(void);
};
void pdch_conn_set_service_ops(const PdchConnServiceOps *ops);  // null: none
const PdchConnServiceOps &pdch_conn_service_ops(void);

// Data is permitted for the current connection (its flag, else the network's data-enabled
// field); a registration is held.
u8 pdch_conn_data_permitted(void);
u32 pdch_conn_registration_valid(void);

// The data access client's callbacks (PERS task).
void pdch_conn_on_dacc_result(u32 busy, u32 code);
void pdch_conn_on_dacc_released(void);
void pdch_conn_on_dacc_ended(void);
// Trunking left the traffic channel: non-zero when the network's call termination ordered it.
void pdch_conn_on_traffic_left(u8 by_network);

// ---- the trunked data channel machine -------------------------------------------------------

struct PdchDataChannelGrant {
    u8 service_options;
    u8 protected_flag;
    P25Channel channel_r;
    u8 explicit_flag;
    P25Channel channel_t;
};
// Kind 0: a grant is in hand; 1 a data channel request; 2 a data reconnect request. Kinds 1 and
// 2 carry the client's three request octets.
struct PdchDataChannelRequest {
    u32 kind;
    u8 octets[3];
    PdchDataChannelGrant grant;
};
// 1 when the request was taken; the machine reports through pdch_conn_channel_up and
// pdch_conn_channel_failed.
u32 pdch_chan_request(const PdchDataChannelRequest *request);
void pdch_chan_stop(void);
u8 pdch_data_service_available(void);
// The signalling subscriptions and the trunking listener.
void pdch_sig_init(void);
void pdch_sig_teardown(void);
// The data access mask the clients set (0 until set).
void pdch_set_data_access_mask(u16 mask);
// The site's data-service state forgotten (the pipeline's reset).
void pdch_site_reset(void);
// The machine's handling of what the signalling subscriptions and the trunking listener post
// (PERS task; public for tests).
void pdch_chan_on_message(const SignallingMessage *message);
void pdch_chan_on_trunk_event(u32 kind);
void pdch_chan_on_trunk_result(u32 kind);
void pdch_chan_on_queue_result(const RequestResult *result);
void pdch_chan_on_timer(void);
u32 pdch_chan_state(void);
// The grant the machine holds (an unsolicited grant becomes a request of kind 0 carrying it).
PdchDataChannelGrant pdch_chan_held_grant(void);

// The registration identity the registration listener reports (event 0, a registration done);
// posted to the PERS task. A change of status, word or system drops the held announcement and
// tells every client.
struct PdchRegistration {
    u16 status;
    u16 registration_word;
    u32 system_id;
    u32 wacn;
    u32 unit_id;
    u32 network_index;
};
void pdch_chan_post_registration(const PdchRegistration *registration);  // any task
void pdch_chan_on_registration(const PdchRegistration *registration);     // PERS task

// The page responder: 0 idle, 1 page received, 2 accepted by the client, 3 response sent.
enum : u32 { PDCH_PAGE_IDLE = 0, PDCH_PAGE_RECEIVED = 1, PDCH_PAGE_ACCEPTED = 2, PDCH_PAGE_SENT = 3 };
constexpr u8 PDCH_PAGE_PROCEED = 0x20;
constexpr u8 PDCH_PAGE_DENY = 0x21;
u32 pdch_page_state(void);
// States of the data channel machine.
enum : u32 {
    PDCH_CHAN_IDLE = 0,
    PDCH_CHAN_RETURNING = 1,
    PDCH_CHAN_REQUESTED = 2,
    PDCH_CHAN_GRANT_CHECK = 3,
    PDCH_CHAN_MOVING = 4,
};
constexpr u32 PDCH_CHAN_RETRY_MS = 60'000;
// The machine's reports to the data connection.
void pdch_conn_channel_up(void);
void pdch_conn_channel_failed(u32 code, u8 cancel_needed, u8 data_channel_request);

// ---- views for tests ----------------------------------------------------------------------------
enum : u32 { PDCH_CONN_IDLE = 0, PDCH_CONN_STARTING = 1, PDCH_CONN_UP = 2, PDCH_CONN_STOPPING = 3 };
struct PdchConnView {
    u32 state;
    u8 open;
    u8 trunked;
    u32 result_kind;
};
PdchConnView pdch_conn_view(void);

// Configuration fields the data connection reads (the current network's, or a channel's).
constexpr u32 PDCH_FIELD_DATA_ENABLED = 0x1C82A;
constexpr u32 PDCH_FIELD_END_SUSPENDS = 0x1C82F;
constexpr u32 PDCH_FIELD_ENTRY_CHANNEL = 0x10701;
constexpr u32 PDCH_FIELD_CHANNEL_NETWORK = 0x10518;

enum : s32 {
    PDCH_EVLOG_CONN_UNEXPECTED = 6410,  // a connection event the state did not expect (state, what)
    PDCH_EVLOG_CONN_NOT_OPEN = 6411,    // a data access request or release while not open (what, 0)
    PDCH_EVLOG_CONN_NO_DATABASE = 6412, // the configuration is not open: packet data off (field, 0)
    PDCH_EVLOG_CHAN_UNEXPECTED = 6413,  // a data channel event the state did not expect (state, what)
    PDCH_EVLOG_CHAN_RESULT = 6414,      // a request queue result of no meaning (result, pending)
    PDCH_EVLOG_PAGE_UNEXPECTED = 6220,  // a page event the state did not expect (state, what)
};
