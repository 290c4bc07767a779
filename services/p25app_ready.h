// services/p25app_ready.h: small services of the P25 application that the call machines, the
// emergency and the P25 data mode rely on: the readiness of trunked P25 services, the talkgroup
// and hang-time rules of the data mode, the scan hold (the scan suspended while the radio holds a
// data-mode channel, resumed after a delay), the data mode's channel access client of the
// service-request manager, a table of the six most recent group addresses, a one-function delay
// timer, and the talkgroup override. The data-mode record is services/p25app_data.h's; the scan
// hold and the data-mode access client are services/p25app_hold.h's.
//
// Calls: the PERS task; p25app_trunk_link_ready from any task (it reads published words).
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "platform/types.h"

// Readiness.
u32 p25app_trunk_link_ready(void);
u32 p25app_data_channel_usable(void);
u32 p25app_data_current_is_trunked(void);
u32 p25app_trunk_unavailable(u32 flag);
u32 p25app_any_trunked_data_network(void);

// Talkgroups and times.
u32 p25app_hang_time(u32 field);  // field 0x11004 after an own call, 0x11005 after a received one
u16 p25app_data_fixed_talkgroup(void);
u16 p25app_override(void);
void p25app_set_override(u16 talkgroup);
u32 p25app_override_set(void);
// With an override and its scan entry found: 1 when the entry's group may be called (0x1CA0C clear).
u32 p25app_override_usable(void);
// 1 when the scan entry of the address has its group's flag 0x1CA0C set.
u32 p25app_talkgroup_blocked(const P25GroupAddress &address);
// The data mode's talkgroup (a scan member, or the current profile outside the mode).
u16 p25app_data_talkgroup(void);
// The talkgroup the radio calls on: the usable override, the working talkgroup outside the mode,
// else that of the data talkgroup's group address.
u16 p25app_data_effective_talkgroup(void);
// The group address of the current profile (trunked) or the pending selection; in the mode that
// of the scan's current channel when it is a trunked entry.
P25GroupAddress p25app_data_group_address(void);
// Tells the scan of the data talkgroup; selects the effective talkgroup when the affiliation is
// not current for a usable channel.
void p25app_refresh_selection(void);
// The first scan member when its priority class meets mask, else the second when its class does,
// else 0xFFFF (only these two are examined).
u16 p25app_scan_member_with(u32 mask);
// The group list entry of an address in the current profile, or the scan entry found for it.
u16 p25app_group_entry(const P25GroupAddress &address);

// The recent group table: six addresses, each kept 400 ms after its last use.
constexpr u32 P25APP_RECENT_ENTRIES = 6;
constexpr u32 P25APP_RECENT_LIFE_MS = 400;
void p25app_recent_clear(void);
void p25app_recent_expire(void);
void p25app_recent_group_note(const P25GroupAddress &address, u16 value);
// The value of a noted address (its time refreshed); 0xFFFF when none.
u16 p25app_recent_group_find(const P25GroupAddress &address);
// As find; an address not in the table is looked for among the scan list's trunked entries (the
// group address of each entry's profile; one without a system takes the registered one), and a
// match is noted.
u16 p25app_recent_group_lookup(const P25GroupAddress &address);

// The delay timer: one stored function. 0 started, 1 restarted for the same function, 2 busy
// with another (nothing done).
using P25AppDelayFn = void (*)(void);
u32 p25app_delay_call(P25AppDelayFn fn, u32 ms);
void p25app_delay_stop(void);
bool p25app_delay_running(void);

// Flags of the scan hold the data mode sets and reads.
void p25app_hold_set_channel_known(u8 flag);
u8 p25app_hold_channel_known(void);
u8 p25app_hold_used(void);
void p25app_hold_set_used(u8 flag);

// Event lines.
enum : s32 {
    P25APP_READY_EVLOG_SELECTION_MODE = 1105,  // a selection mode outside 0..5 read as 2 (mode, record)
};

// For tests (PERS task).
void p25app_ready_reset_for_tests(void);
