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
};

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
};
void feat_emerg_proc_set_ops(const FeatEmergProcOps *ops);

// Start procedure.
void feat_emerg_proc_reset(void);
void feat_emerg_proc_enter(void);
void feat_emerg_proc_abort(u32 value);
void feat_emerg_proc_fail(u32 value);
void feat_emerg_proc_channel_ready(void);
bool feat_emerg_resolve_target(u16 *out);
bool feat_emerg_check_target(u16 *out);  // out may be null
bool feat_emerg_net_allowed(u16 channel);
u8 feat_emerg_post_start_status(u16 profile);
void feat_emerg_on_grant(void);
u32 feat_emerg_proc_step(void);

// Cleanup (4 states x 4 events) and end (7 states x 7 events) sequences.
void feat_emerg_cleanup_reset(void);
void feat_emerg_end_reset(void);
void feat_emerg_cleanup_feed(u32 event);
void feat_emerg_end_feed(u32 event);
u32 feat_emerg_end_state(void);
