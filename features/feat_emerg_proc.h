// features/feat_emerg_proc.h: the emergency's start procedure, its cleanup sequence and its end
// sequence. The start procedure resolves the target and the emergency profile, posts the start
// status, clears the channel (0x1805 through the operation registry) and applies the profile:
// emergency mode on (0x1802), the call-control setting (15, 1) when the profile asks for it, the
// transmit sources suspended. The cleanup sequence stops the running phases one after the other
// and ends with 0x1415; the end sequence takes the radio out of emergency operation, reports
// status 2 and, 1000 ms later, turns emergency mode off.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

enum : u32 {
    FEAT_EMERG_END_TIMER_MS = 1000,
    FEAT_EMERG_TGSEL_WAIT_MS = 2500,    // the talkgroup selection's idle wait
    FEAT_EMERG_QUERY_LIMIT_MS = 600,    // the supplementary-service query's own limit
    FEAT_EMERG_QUERY_GUARD_MS = 630,    // call control answers the query within this (watchdog)
    FEAT_EMERG_LOCATION_WAIT_MS = 1100,
    FEAT_EMERG_SERVICE_WAIT_MS = 6000,  // the network grants the emergency service within this
    // A cleanup that waits on a start procedure (its group request, the location side, the
    // trunking answer) ends after this at the latest.
    FEAT_EMERG_CLEANUP_WAIT_MS = 8000,
    FEAT_EMERG_SERVICE_KIND = 31,
};

enum : s32 {
    FEAT_EMERG_EVLOG_IDLE_STEP = 647,     // the talkgroup selection's idle call in another step
    FEAT_EMERG_EVLOG_TGSEL_LATE = 1004,   // the talkgroup selection stayed busy: the start goes on
    FEAT_EMERG_EVLOG_STEP = 1016,         // an answer or expiry in another step (step, expected)
    FEAT_EMERG_EVLOG_CLEANUP_FORCED = 594, // a cleanup's wait ran out: forced to its end (step)
};

// The client record of the emergency service request (16 bytes on the heap; the service-request
// manager owns it).
struct FeatEmergServiceClient {
    u16 target_channel;
    u16 unused;
    u32 unused2;
    u32 requester_node;
    u32 requester_sub;
};
static_assert(sizeof(FeatEmergServiceClient) == 16);

using FeatEmergCallback = void (*)(void);
using FeatEmergByteCallback = void (*)(u8 value);

// What the configuration and the board offer the procedure (system/ wires it; missing entries:
// the value named).
struct FeatEmergProcOps {
    u16 (*active_selection)(void);                // 0xFFFF
    u8 (*target_allowed)(u16 channel);            // 1: the channel's network allows emergencies
    u16 (*target_profile)(u16 channel);           // the emergency profile, 0xFFFF none
    u8 (*profile_flag)(u16 profile, u32 field);   // a boolean profile field (0x135xx); 0
    u16 (*profile_value)(u16 profile, u32 field); // a u16 profile field; 0
    void (*emerg_output_hold)(void);              // the lines' emergency output; nothing
    void (*emerg_output_off_release)(void);       // nothing
    u8 (*held_request_start)(void);               // 0: the service client holds nothing
    u8 (*end_active_request)(u32 event);          // 1 when a request was ended; 0
    void (*p25_emergency_stop)(void);             // nothing
    // The network side of the start procedure.
    u8 (*tgsel_busy)(void);                                  // 0: the talkgroup selection is idle
    void (*tgsel_call_when_idle)(FeatEmergCallback fn);      // nothing
    // The supplementary-service query (answered within its limit through fn, from call control);
    // missing: answered at once with 0.
    void (*status_query_start)(u32 limit_ms, FeatEmergByteCallback fn);
    void (*status_query_cancel)(void);                       // nothing
    u8 (*group_or_link_usable)(void);                        // 0
    u16 (*selected_value)(void);                             // 0xFFFF
    u16 (*selected_extra)(void);                             // 0
    // The service side's group request for the requester (service kind 46); its answer calls
    // feat_emerg_proc_group_done. Missing: answered at once.
    void (*group_request)(u32 node, u32 sub);
    u16 (*current_network)(void);                            // 0xFFFF: none
    // The location side calls fn once it is ready (at once when it is not busy); missing: at once.
    void (*location_when_ready)(FeatEmergCallback fn);
    // The trunking listener: registers fn as its answer and posts the listener's request to call
    // control; answers the slot. Missing: answered at once (slot 0xFF).
    u8 (*trunk_listen)(FeatEmergCallback fn);
    void (*trunk_remove)(u8 slot);                           // nothing
    // Submits the emergency service request (kind 31) with its client record (taken). 0 when
    // the manager refused it at once. Missing: the service counts as granted on the target.
    u8 (*submit_service)(FeatEmergServiceClient *client);
    // The end sequence's request to the packet-data channel access (c, b as the profile's end
    // behaviour gives them); done is called once it has finished. Missing: done at once.
    void (*packet_data_end)(u8 c, u8 b, FeatEmergCallback done);
};
void feat_emerg_proc_set_ops(const FeatEmergProcOps *ops);

// Start procedure.
void feat_emerg_proc_reset(void);
void feat_emerg_proc_enter(void);
void feat_emerg_proc_abort(u32 value);
void feat_emerg_proc_fail(u32 value);
void feat_emerg_proc_channel_ready(void);
void feat_emerg_proc_query_done(u8 result);
void feat_emerg_proc_group_done(void);
// The emergency service request's operations (the service-request manager calls them in the PERS
// task): granted (the client record), refused, and the two event questions.
void feat_emerg_service_granted(const FeatEmergServiceClient *client);
void feat_emerg_service_refused(void);
u32 feat_emerg_service_filter_event(u32 event);
u32 feat_emerg_service_consult(u32 event);
bool feat_emerg_resolve_target(u16 *out);
bool feat_emerg_check_target(u16 *out);  // out may be null
bool feat_emerg_net_allowed(u16 channel);
u8 feat_emerg_post_start_status(u16 profile);
void feat_emerg_on_grant(void);
u32 feat_emerg_proc_step(void);
// For tests: the steps the procedure entered (the last 32, oldest first), and a fresh start.
u32 feat_emerg_proc_trace_for_tests(u8 *steps, u32 max);
void feat_emerg_proc_trace_clear_for_tests(void);

// Cleanup (4 states x 4 events) and end (7 states x 7 events) sequences.
void feat_emerg_cleanup_reset(void);
void feat_emerg_end_reset(void);
void feat_emerg_cleanup_feed(u32 event);
void feat_emerg_end_feed(u32 event);
u32 feat_emerg_end_state(void);
// End flag A of the end sequence (the alarm cycle's transmission started or it resumed).
void feat_emerg_end_set_flag_a(void);
// End flag B (the acknowledged alarm had its answer).
void feat_emerg_end_set_flag_b(void);
// A u16 field of the emergency profile (0x135xx); 0 for no profile.
u32 feat_emerg_profile_value(u16 profile, u32 field);
