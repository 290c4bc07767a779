// callctl/cp_reg.h: trunked registration and affiliation. Two layers in the CP task:
//
// - The registration machine: registers the radio's unit identity with the site, affiliates it
//   with its talkgroup, re-registers its location when it moves to another registration area and
//   de-registers before it leaves. A table of 17 states by 30 events; the trunked site machine
//   drives it (reset, site change, change budget), the signalling client below feeds it result
//   codes, and it reports to the site machine and to the P25 application services.
// - The signalling client: subscribes to the network's answers (unit registration, affiliation,
//   location registration, de-registration, acknowledge, deny, registration command, system
//   service broadcast ...), turns each into a result code for its one client, sends the inbound
//   requests one at a time, and keeps the periodic re-registration timer.
//
// The requests themselves are built and queued by the signalling layer (p25sig/requests/), and
// the answers come from its registry; both lie beside call control, so they are reached through
// CpRegOps, which the system's wiring fills at start. Unset entries are stand-ins that send
// nothing (a request then completes with status 1 at once) and answer 0.
//
// Calls: the CP task; cp_reg_post_* and cp_reg_post_exempt from any task (posted to the CP task).
// Failures: an event other than CONTINUE in the transient states 3 and 15 is fatal (only the
// machine's own entry actions raise events there). Answers from the air that do not fit are
// recorded and ignored.
#pragma once
#include "callctl/chan_ctx.h"      // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

// ---- states and events of the machine --------------------------------------------------------

enum : u32 {
    REG_IDLE = 0,
    REG_BACKOFF = 1,
    REG_REGISTERING = 2,
    REG_ACCEPTED = 3,
    REG_DENIED = 4,
    REG_REFUSED = 5,
    AFF_REQUESTING = 6,
    AFF_RETRY_WAIT = 7,
    AFF_DENIED = 8,
    AFF_REFUSED = 9,
    AFFILIATED = 10,
    AFFILIATED_QUIET = 11,
    AFF_BACKOFF = 12,
    LOC_REGISTERING = 13,
    DEREGISTERING = 14,
    DEREGISTERED = 15,
    REG_FAILED = 16,
    REG_STATE_COUNT = 17,
};
enum : u32 {
    REG_EV_RESET = 0,
    REG_EV_CONTINUE = 1,
    REG_EV_BACKOFF_END = 2,
    REG_EV_REG_ACCEPT = 3,
    REG_EV_REG_FAIL = 4,
    REG_EV_REG_DENY = 5,
    REG_EV_REG_REFUSE = 6,
    REG_EV_AFF_ACCEPT = 7,
    REG_EV_AFF_FAIL = 8,
    REG_EV_AFF_DENY = 9,
    REG_EV_AFF_REFUSE = 10,
    REG_EV_QUIET_END = 11,
    REG_EV_LOC_ACCEPT = 12,
    REG_EV_LOC_FAIL = 13,
    REG_EV_LOC_DENY = 14,
    REG_EV_LOC_REFUSE = 15,
    REG_EV_CHANGE = 16,
    REG_EV_DEREG_ACK = 17,
    REG_EV_DEREG_END = 18,
    REG_EV_REREGISTER = 19,
    REG_EV_EXT_DONE = 20,
    REG_EV_SITE_NEW = 21,
    REG_EV_SITE_LOCATION = 22,
    REG_EV_SITE_TRAFFIC = 23,
    REG_EV_SITE_AFFILIATION = 24,
    REG_EV_SITE_SAME = 25,
    REG_EV_RETRY_END = 26,
    REG_EV_DENY_SERVICE = 27,
    REG_EV_DENY_NO_SERVICE = 28,
    REG_EV_EXEMPT = 29,
    REG_EVENT_COUNT = 30,
};

constexpr u32 REG_BACKOFF_STEP_MS = 50;
constexpr u32 REG_RETRY_MS = 900;
constexpr u32 REG_QUIET_MS = 900;

// ---- the machine (CP task) -------------------------------------------------------------------

// The first call initialises the machine (REG_IDLE's entry); later calls deliver RESET.
void cp_reg_reset(void);
void cp_reg_site_changed(const P25GroupAddress &affiliation);
void cp_reg_change(u32 budget_ms);
void cp_reg_event(u32 event);
// Getters.
u32 cp_reg_state(void);
u32 cp_reg_get_unit(void);  // the registered unit, 0 when not registered
u32 cp_reg_is_registered(void);
u16 cp_get_call_talkgroup(void);
u16 cp_reg_get_announcement(void);
P25GroupAddress cp_reg_get_affiliation(void);
// The registration-exempt flag (NV item 16, one byte).
constexpr u32 NV_ITEM_REG_EXEMPT = 16;
void cp_reg_post_exempt(u8 flag);
void cp_reg_load_exempt(void);
u8 cp_reg_get_exempt(void);
u32 cp_reg_exempt_loads(void);  // for tests and diagnostics: loads since the start

// ---- the signalling client (CP task) ---------------------------------------------------------

// Result codes delivered to the client.
enum : u32 {
    REG_RC_REG_ACCEPT = 0,
    REG_RC_REG_FAIL = 1,
    REG_RC_REG_REFUSE = 2,  // response value 3 (and authentication)
    REG_RC_REG_DENY = 3,    // response value 2
    REG_RC_AFF_ACCEPT = 4,
    REG_RC_AFF_FAIL = 5,
    REG_RC_AFF_REFUSE = 6,
    REG_RC_AFF_DENY = 7,
    REG_RC_LOC_ACCEPT = 8,
    REG_RC_LOC_FAIL = 9,
    REG_RC_LOC_REFUSE = 10,
    REG_RC_LOC_DENY = 11,
    REG_RC_REREGISTER = 12,
    REG_RC_DEREG_ACK = 13,
    REG_RC_QUERY_ACK = 14,
    REG_RC_AFF_QUERY = 15,
    REG_RC_DENY_60 = 16,
    REG_RC_DENY_MAKER = 17,
    REG_RC_DENY_SERVICE = 19,
    REG_RC_DENY_NO_SERVICE = 20,
    REG_RC_EXT_DONE = 21,
};
struct CpRegResult {
    u32 code;
    u32 value;
};
using CpRegClient = void (*)(const CpRegResult *result);
// Request kinds and their completion (kind, 0 sent / 2 given up / 1 not sent or refused).
enum : u32 {
    REG_KIND_UNIT = 0,
    REG_KIND_AFFILIATION = 1,
    REG_KIND_QUERY_RESPONSE = 2,
    REG_KIND_LOCATION = 3,
    REG_KIND_DEREGISTRATION = 4,
    REG_KIND_EXT_FUNCTION = 5,
    REG_KIND_NONE = 0xFF,
};
using CpRegDone = void (*)(u32 kind, u32 status);

void cp_reg_attach(CpRegClient client);
void cp_reg_detach(void);
void cp_reg_send_unit_registration(CpRegDone done, const P25Address &own);
void cp_reg_send_affiliation(CpRegDone done, u32 unit, const P25GroupAddress &group);
void cp_reg_send_query_response(CpRegDone done, u32 unit, u16 talkgroup, u16 announcement);
void cp_reg_send_location_registration(CpRegDone done, const P25Address &own, u32 unit,
                                       u16 talkgroup, u16 lra, u16 previous_lra, u32 out_of_area);
void cp_reg_send_deregistration(CpRegDone done, const P25Address &own);
u32 cp_reg_finish_pending(void);

// A network answer as the signalling layer hands it over (the fields the client reads of the
// decoded message; the wiring fills it from the registry's message).
struct CpRegAnswer {
    u8 opcode;          // the message's opcode (standard set)
    u8 response;        // 0x2C, 0x28, 0x2B: the response value
    u8 service_type;    // 0x20, 0x27
    u8 reason;          // 0x27
    u32 unit;           // 0x2C: the assigned working unit id (the message's address)
    u16 group;          // 0x28, 0x2B
    u16 announce_group; // 0x28
    u32 function;       // 0x24
    P25Address source;  // 0x24: the command's source; 0x31: the demand's target
    u8 octet;           // 0x38: the registration period octet
    u8 seed[10];        // 0x31: the random seed
    u8 challenge[5];    // 0x31: the random challenge
};
void cp_reg_on_answer(const CpRegAnswer *answer);
// The machine's result handler (the client it attaches).
void cp_reg_handle_result(const CpRegResult *result);
void cp_reg_post_answer(const CpRegAnswer &answer);           // any task
void cp_reg_post_request_done(u32 sequence, u32 status);      // any task (the queue's result)
void cp_reg_on_request_done(u32 sequence, u32 status);
u32 cp_reg_rereg_period_min(void);                            // 7650: no re-registration

// ---- what the layers need of their neighbours -------------------------------------------------

// The registration report to the P25 application services.
struct CpRegReport {
    u16 site_id;
    u16 rfss_id;
    u16 system_id;
    u32 wacn;
    u32 registered_unit;
    P25Address own;
    u16 network_index;
    u32 visited;
};
// The affiliation record to the P25 application services.
struct CpAffRecord {
    u16 talkgroup;
    u16 announcement;
    P25GroupAddress address;
};
// The current site as the trunking layer knows it.
struct CpRegSite {
    u32 wacn;
    u16 system_id;
    u16 rfss_id;
    u16 site_id;
    u16 lra;
};
struct CpRegOps {
    // The answers: subscribe (1, on first use allocates the registry user), or pause (0).
    void (*subscribe)(u32 enable);
    // The request builders: each answers the queue's sequence number (0 when not sent); the
    // outcome comes back through cp_reg_post_request_done.
    u32 (*send_unit_registration)(const P25Address &own);
    u32 (*send_affiliation)(u32 unit, const P25GroupAddress &group);
    u32 (*send_query_response)(u32 unit, u16 talkgroup, u16 announcement);
    u32 (*send_location_registration)(const P25Address &own, u32 unit, u16 talkgroup, u16 lra,
                                      u16 previous_lra, u32 out_of_area);
    u32 (*send_deregistration)(const P25Address &own);
    u32 (*send_ext_function_response)(const P25Address &target, u16 value);
    void (*request_done)(u32 sequence);
    // The trunking layer.
    CpRegSite (*current_site)(void);
    void (*set_registered_unit)(u32 unit);
    void (*mark_site)(const CpRegSite &site, u32 value);
    void (*mark_site_affiliation)(const CpRegSite &site, u32 value);
    u32 (*reg_mode)(u16 system_id, u32 wacn);       // 0 full, 1 location, 2 location out of area
    u32 (*visited_value)(u16 system_id, u32 wacn);
    // The P25 application services (PERS task).
    void (*app_reg_invalid)(u8 flag);
    void (*app_reg_refresh)(void);
    void (*app_reg_report)(const CpRegReport &report);
    void (*app_affiliating)(void);
    void (*app_affiliation)(const CpAffRecord &record);
    void (*app_affiliation_failed)(void);
};
void cp_reg_set_ops(const CpRegOps &ops);

// Event lines (aux1, aux2).
enum : s32 {
    REG_EVLOG_CELL = 5115,          // a logged cell of the table (state, event)
    REG_EVLOG_RESPONSE = 5126,      // a response value above 3 (opcode, value)
    REG_EVLOG_OPCODE = 5127,        // an answer of an opcode without a case (opcode, 0)
    REG_EVLOG_SUBSCRIBE = 5128,     // the answer handlers could not be registered (0, 0)
    REG_EVLOG_LATE_DONE = 5130,     // a completion for a sequence not pending (sequence, status)
};
// Fatal codes.
enum : u32 { REG_FATAL_CELL = 5115 };

// For tests.
void cp_reg_reset_for_tests(void);
