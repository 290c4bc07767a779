// p25sig/trunking/trunk_site.h: the control channel's status broadcasts, the radio's notion of the
// current site, and the trunking listener service.
//
// The RFSS and network status broadcasts (single-block and their link-control forms) give the
// site identity; the adjacent-site and secondary-control-channel broadcasts feed the site table
// and the hunt. Clients of other subsystems register as trunking listeners to ask for a traffic
// channel and to hear when the radio moves. The current-site UI message 0x1CE9 goes to PERS at
// most once per second.
//
// Calls: the CP task; the listener operations from any task (adding and removing under the
// listener mutex, requests and releases posted to the CP task).
#pragma once
#include "platform/types.h"

struct SignallingMessage;  // p25sig/rx/sig_msg.h

// The site as a status broadcast gives it (all ones until learned).
struct SiteIdentity {
    u32 wacn;
    u16 system_id;
    u16 lra;
    u16 rfss_id;
    u16 site_id;
    u16 service_class;
    u16 connected;       // the broadcast's active network connection bit
    u16 nac;
    u8 explicit_;        // separate transmit and receive channels
    u8 channel_a_id;     // control channel A (receive) and B (transmit), identifier and number
    u16 channel_a_number;
    u8 channel_b_id;
    u16 channel_b_number;
};

// The control-channel type of a service class: bit 8 gives 2, else bit 0 gives 1 or 0.
u32 trunk_cch_type_of(u32 service_class);

void trunk_broadcasts_init(void);

u32 trunk_get_site_wacn(void);
u16 trunk_get_site_system_id(void);
u16 trunk_get_site_lra(void);
u16 trunk_get_site_rfss_id(void);
u16 trunk_get_site_id(void);
u16 trunk_get_site_service_class(void);
u16 trunk_get_site_nac(void);
u32 trunk_site_net_seen(void);
u32 trunk_site_rfss_seen(void);
u8 trunk_get_site_explicit(void);
u16 trunk_get_cc_channel_a(void);  // packed identifier << 12 | number, 0xFFFF none
u16 trunk_get_cc_channel_b(void);
// 1 while the radio is on its site's control channel and both the RFSS and the network status
// broadcasts were heard, else 0.
u32 trunk_site_known(void);
u32 trunk_site_connected(void);
u32 trunk_is_current_site(u32 wacn, u16 system_id, u16 rfss_id, u16 site_id);
const SiteIdentity &trunk_site_identity(void);

using TrunkConnectionObserver = void (*)(const u8 *flag);
void trunk_set_connection_observer(TrunkConnectionObserver callback);
// Clears the three seen bytes (the identity stays); on link state Unknown Channel.
void trunk_clear_site(void);
// UI message 0x1CE8 (the site report, 40 bytes) to PERS, big-endian after the head: u32 known
// (trunk_site_known) at 12, u32 WACN at 16, u16 system id 20, LRA 22, RFSS id 24, site id 26 and
// service class 28 (both with bit 8 cleared), u16 network-connection flag 30, u8 explicit flag
// 32, u16 the DSP's third receive measurement 34; the rest 0. Run in the CP task when asked.
void trunk_post_site_report(void);
// The current-site UI message (0x1CE9, built by the hunt) for the site heard, at most once per
// 1000 ms; the argument is unused (the no-site form is the hunt's own).
void trunk_post_current_site(bool no_site);

// The broadcast handlers, run in the CP task on a copy of the message (registered by
// trunk_broadcasts_init; public for tests and the benchmark).
void trunk_on_rfss_status(const SignallingMessage *m);
void trunk_on_net_status(const SignallingMessage *m);
void trunk_on_adjacent_status(const SignallingMessage *m);
void trunk_on_secondary_cc(const SignallingMessage *m);

// Listeners.
struct TrunkEvent {
    u32 kind;
    u32 code;
    u32 value;
};
struct TrunkResult {
    u32 kind;
    u32 code;
};
struct TrunkListenerOps {
    void (*on_event)(const TrunkEvent *event);
    void (*on_result)(const TrunkResult *result);
    void (*on_traffic_left)(const u8 *return_requested);
};
// A traffic-channel request (16 bytes on the board).
struct TrunkTrafficRequest {
    u8 slot;
    u8 with_tx;
    u16 tx_identifier;
    u16 tx_number;
    u8 tx_explicit;
    u8 rx_identifier;
    u16 rx_number;
    u32 call_kind;
};

u32 trunk_add_listener(const TrunkListenerOps *ops);  // slot 0..7; a ninth is fatal
void trunk_remove_listener(u32 slot);
void trunk_post_traffic_request(const TrunkTrafficRequest *request);
void trunk_post_traffic_release(u32 slot, u32 flag);
void trunk_listeners_init(void);
// Link control's notifications to the listeners.
void trunk_listeners_on_traffic(u32 request_type);
void trunk_listeners_on_control(void);
void trunk_listeners_traffic_left(void);

// PERS-side messages.
constexpr u16 TRUNK_MSG_SITE_REPORT = 0x1CE8;
constexpr u32 TRUNK_SITE_REPORT_LEN = 40;
constexpr u16 TRUNK_MSG_CURRENT_SITE = 0x1CE9;
constexpr u32 TRUNK_CURRENT_SITE_MIN_MS = 1000;

// Event lines (aux1, aux2).
enum : s32 {
    TRUNK_EVLOG_REQUEST_SLOT = 0x10E,   // a traffic request for an unregistered slot (slot, 0)
    TRUNK_EVLOG_RELEASE_SLOT = 0x158,   // a release for an unregistered slot (slot, flag)
    TRUNK_EVLOG_NO_RELEASE = 0x183,     // carrying out a release when none is pending (0, 0)
    TRUNK_EVLOG_REMOVE_SLOT = 6112,     // removing a slot above 7 (slot, 0)
    TRUNK_EVLOG_REGISTER = 6113,        // a failed registration with the registry (key, 0)
};

enum : u32 {
    TRUNK_FATAL_LISTENERS_FULL = 6112,
};

// For tests.
void trunk_site_set_known_for_tests(u32 known);
void trunk_site_set_identity_for_tests(const SiteIdentity &id);
void trunk_site_set_net_seen_for_tests(u32 seen);
void trunk_site_reset_for_tests(void);
u32 trunk_current_site_posts(void);
