// services/p25app_reg.h: the last unit registration and group affiliation that call control
// reported on a trunked P25 network, as the PERS task keeps them: which unit id the radio uses,
// on which system it is registered, with which talkgroup it is affiliated, and with which system
// id and WACN a talkgroup is addressed. Up to six listeners hear every change; a channel change
// off the trunked network waits until they have released what they hold there; a registration
// status record is published for the status display and the system-management log.
//
// Call control posts (p25app_post_*), each a deferred call to the PERS task with a copy of its
// record. The getters read one consistent copy (a sequence-counted snapshot the PERS task
// publishes), so the request builders may call them from any task.
//
// Calls: posts from any task; listeners, status publication and handlers in the PERS task;
// getters from any task.
// Failures: a seventh listener and a release confirmation for a slot above 5 are fatal (only our
// own components add listeners and confirm releases).
#pragma once
#include "callctl/chan_ctx.h"      // P25GroupAddress
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

struct RegistrationRecord {
    u16 status;             // the registration status word (0: none)
    u16 registration_word;
    u16 system_id;
    u32 wacn;
    u32 assigned_unit_id;   // the working unit id the network assigned
    P25Address unit_address;
    u16 network_index;
    u32 system_class;       // 0: the channel's own system
};
static_assert(sizeof(RegistrationRecord) == 36);

struct GroupAffiliationRecord {
    u16 talkgroup;          // 0: none
    u16 secondary_group;
    P25GroupAddress group_address;
};
static_assert(sizeof(GroupAffiliationRecord) == 12);

// ---- listeners (PERS task) --------------------------------------------------------------------

enum : u32 {
    P25APP_REG_REGISTERED = 0,
    P25APP_REG_ENDED = 1,
    P25APP_REG_ENDED_CLEARED = 2,
};
enum : u32 {
    P25APP_AFF_AFFILIATED = 0,
    P25APP_AFF_CLEARED = 1,
    P25APP_AFF_FAILED = 2,
};
// A listener's record, owned by the listener; the table holds a pointer to it. Any callback may
// be null.
struct RegistrationListener {
    void (*on_registration)(u32 event, u32 network_index);
    void (*on_affiliation)(u32 event);
    // Asked to release what the listener holds on the network before a channel change; it
    // answers later with p25app_post_release_done(its slot).
    void (*on_release_request)(void);
};
constexpr u32 P25APP_REG_LISTENERS = 6;

// The first free slot (0 to 5); the new listener is told the current state by a deferred call.
u8 p25app_add_reg_listener(const RegistrationListener *listener);
void p25app_remove_reg_listener(u32 index);  // above 5: ignored
void p25app_clear_reg_listeners(void);       // start: every slot free
u32 p25app_listener_count(void);
// Before the radio leaves the trunked network: asks every listener with a release operation;
// true when at least one was asked (the channel change then waits for their answers).
bool p25app_request_release(void);
void p25app_post_release_done(u8 slot);  // any task

// ---- posts from call control and trunking (any task) ------------------------------------------

void p25app_post_registration(const RegistrationRecord &record);
void p25app_post_deregistration(u8 clear);
void p25app_post_affiliation(const GroupAffiliationRecord &record);
void p25app_post_affiliation_clear(void);
void p25app_post_affiliation_failed(void);
void p25app_post_link_lost(void);
void p25app_post_service_flags(u8 enabled, u32 value);
void p25app_post_site_word(u8 flag, u16 word);

// ---- getters (any task) -----------------------------------------------------------------------

bool p25app_registration_valid(void);
// The registration-assigned identity is in use: a valid registration on a trunked network.
bool p25app_use_assigned_id(void);
u16 p25app_get_registration_status(void);
u16 p25app_get_registration_word(void);
u16 p25app_get_reg_system_id(void);
u32 p25app_get_reg_wacn(void);
u32 p25app_get_reg_system_class(void);
P25Address p25app_get_registered_address(void);
u16 p25app_get_unit_address_system_id(void);
u32 p25app_get_unit_address_wacn(void);
u32 p25app_get_working_unit_id(void);
u16 p25app_get_working_talkgroup(void);
// Registered, and affiliated or with no group selection pending.
bool p25app_registration_needed(void);
// A data request must still wait for the registration: on a trunked network and not yet
// p25app_registration_needed.
int p25app_registration_pending(void);
u16 p25app_get_affiliated_talkgroup(void);
u16 p25app_get_secondary_group(void);
P25GroupAddress p25app_get_affiliated_group_address(void);
bool p25app_reg_fresh(void);
bool p25app_reg_held(void);
u32 p25app_touch_registration(u32 x);  // PERS task

bool p25app_services_enabled(void);
bool p25app_service_value_set(void);
u32 p25app_service_value(void);
struct P25SiteWord {
    u8 flag;
    u16 word;
};
P25SiteWord p25app_get_site_word(void);
void p25app_set_group_hint(u16 hint);  // PERS task
u16 p25app_get_group_hint(void);

// ---- addresses (PERS task) --------------------------------------------------------------------

P25GroupAddress p25app_group_address_for(u16 talkgroup);
u16 p25app_match_group_address(const P25GroupAddress &address);
bool p25app_affiliation_outdated(void);
bool p25app_affiliation_matches_selection(void);
// Asks call control to affiliate with the selected group unless the affiliation already fits;
// true when it fits. Publishes the status in every case.
bool p25app_request_affiliation(void);

// ---- status publication (PERS task) -----------------------------------------------------------

// Kinds of the published status: 1 not registered, 2 registered, 3 registered and affiliated.
enum : u32 { P25APP_STATUS_NONE = 1, P25APP_STATUS_REGISTERED = 2, P25APP_STATUS_AFFILIATED = 3 };
constexpr u32 P25APP_STATUS_RECORD_BYTES = 140;
constexpr u32 P25APP_STATUS_SHORT_MS = 1000;
constexpr u32 P25APP_STATUS_SERVICE_MS = 17000;
void p25app_publish_registration_status(void);
void p25app_republish_status(void);
void p25app_set_link_status(u32 state);  // 0, 1 or 2 (the traffic-channel follow)
// The traffic-channel follow asks for its target (posted to the PERS task when it starts and
// when its access is granted): the link status goes back to 0; with trunked services ready and
// the follow of configured channels on (0x1D204), the selected profile's group gives the pair
// (0x1CA0B receive, 0x1CA0A transmit, in Hz) to follow_set_target, else follow_decline; both
// answers are posted to the CP task.
void p25app_follow_target(void);
bool p25app_link_status_set(void);
void p25app_set_site_flag(u8 value);      // the trunking callback's byte
u8 p25app_get_site_flag(void);
u32 p25app_status_kind(void);             // the kind last published (0: none yet)

// ---- periodic channel return (PERS task) ------------------------------------------------------
//
// While the trunked network's control channel stays lost, the radio returns after a configured
// time to the channel the selected group names. The timer runs for the network's 0x1E607 minutes
// (0: off) while the follow of configured channels (0x1D204) is off and the current profile's
// group (0x10525) asks for the return (0x1CA08). On expiry, when the link is known again or the
// control-channel hunt has been seen at work, the link status goes back to 0 and the timer runs
// again; otherwise, unless an emergency is active, a change to the selected group record's channel
// (0x1CA09) is submitted to the service-request manager, and the timer runs again only when that
// change fails. The talkgroup selection starts it when the link is lost for good
// (ids_group.h); a hunt state change stops it.

// Starts the timer when the conditions hold and it is not running; stops it otherwise.
void p25app_chan_return_update(void);
bool p25app_chan_return_running(void);
// The control-channel hunt changed state (a band scan began): hunt seen, the timer stopped.
void p25app_post_hunt_changed(void);  // any task
// A site-scan progress report: the hunt-seen flag is cleared.
void p25app_post_scan_progress(void);  // any task

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_EVLOG_AFF_FAILED = 329,  // an affiliation failed while one was held (talkgroup, 0)
};
// Fatal codes (aux: the slot).
enum : u32 {
    P25APP_FATAL_LISTENERS = 6,       // a seventh listener
    P25APP_FATAL_RELEASE_SLOT = 7110, // a release confirmation for a slot above 5
};

// For tests (PERS task): no registration, no affiliation, status state cleared, timers deleted.
void p25app_reg_reset_for_tests(void);
