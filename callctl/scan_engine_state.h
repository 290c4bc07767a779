// callctl/scan_engine_state.h: the scan engine's record, shared by the engine
// (callctl/scan_engine.cpp) and its timers and priority look (callctl/scan_timers.cpp) only.
//
// Calls: the CP task; the timer callbacks read the flags they name and set the expired marks.
#pragma once
#include <atomic>

#include "callctl/chan_seq.h"
#include "callctl/scan_list.h"
#include "platform/types.h"
#include "runtime/timer.h"

struct ScanEngine {
    bool initialised;
    u32 state;
    u32 event_in_progress;
    u16 list_index, start_list, start_entry;
    u16 select_entry, select_list;
    ScanMember current, active, active_alt, revert, designated, last_stopped, remembered, service;
    u16 entry_cursor, member_cursor;
    u16 loaded_channel;
    u8 reload_pending;
    ScanTuneBlock loaded_block;  // what the load of loaded_channel staged, for a reload
    u8 loaded_adjust;
    u32 revert_mode, keep_active_member, network_hold_mode;
    u8 qualify_other, qualify_priority, p1_is_selected, p2_is_selected;
    u32 stopped_by_scan, period_by_scan;
    u8 landing;
    u32 pending_activity;
    u8 notify_stop, held, paused, sweeping, service_channel, service_busy, transmit_busy;
    u8 network_hold, look_in_flight, sweep_gate_closed;
    u32 stop_announced;
    void (*stop_callback)(void);
    // Priority look.
    u32 deferred_event;
    u8 gate_at_look, look_ran, look_skipped_stop, look_started_empty;
    // Timers.
    Timer *hang_timer, *interval_timer, *settle_timer;
    u32 hang_state, hang_remaining_ms;
    u8 hang_suspended;
    std::atomic<u8> hang_expired;
    u32 interval_state, interval_remaining_ms, interval_kind;
    std::atomic<u8> interval_expired;
};
enum : u32 { SCAN_TIMER_IDLE = 0, SCAN_TIMER_RUNNING = 1, SCAN_TIMER_PAUSED = 2 };

ScanEngine &scan_eng(void);
// Internal steps the timers and the look share with the engine.
void scan_eng_raise(u32 event);
void scan_eng_raise_deferrable(u32 event);
u32 scan_eng_radio_busy(void);
u8 scan_member_qualify(const ScanMember &m);
bool scan_net_kind6(u16 entry);
u16 scan_eng_entry_channel(u16 entry);
