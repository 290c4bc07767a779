// services/scan_state_rec.h: the scan state record (ScanState) and the scan list glue's own state,
// shared by the scan notices and services (services/scan_state.cpp) and the scan list glue
// (services/scan_glue.cpp). Not for other modules: they use the accessors of scan_state.h.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"

constexpr u32 SCANST_NO_SLOT = 5;
constexpr u16 SCANST_NONE = 0xFFFF;

// The scan state, fields in the record's order.
struct ScanState {
    u32 pending_slot = SCANST_NO_SLOT;  // data request slot of the list being started
    u16 pending_list = 0;
    u32 link_word = 0;                  // the third word of the last 0x0C20
    u32 active_slot = SCANST_NO_SLOT;   // data request slot of the running list
    u32 list_kind = 0;                  // field 10 of the pending list
    u32 requester_node = 0;
    u32 requester_sub = 0;
    u16 current_list = 0;
    u16 second_list_value = 0;  // the entry of the last 0x0C20
    u16 home_value = SCANST_NONE;
    u16 notified_entry = 0;     // the entry of the last 0x0C1C or 0x0C22
    u16 cached_list = SCANST_NONE;
    u16 first_member = SCANST_NONE;
    u16 member_network = SCANST_NONE;
    u32 cached_list_field2 = 0;
    u32 cached_list_mode = 0;
    u32 member_class = 0;  // 0 no members, 1 members without weight, 2 weighted members
    u64 unit_identity = 0;
    u8 entry_trunked = 0;
    u8 on = 0;
    u8 channel_held = 0;
    u8 list_flag3 = 0;
    u8 list_flag11 = 0;
    u8 hold_ready = 0;
    u8 confirmed = 0;
    u8 second_flag = 0;
    u8 call_conflict = 0;
    u16 queued_list = SCANST_NONE;
    u16 queued_value = SCANST_NONE;
    u8 cache_reset = 0;
    u8 held_note = 0;
};

// The glue's own state.
struct ScanGlue {
    u8 entry_confirmed = 0;  // set by a 0x0C20 that brought a change, cleared by 0x0C21
    u8 member_flag = 0;      // the last list started has a member of kind 0 or 2
    u16 first_item_list = SCANST_NONE;  // the first-item cache: the list and its answer
    u8 first_item_answer = 0;
    u8 trunked_scan_read = 0;  // the scan engine's trunked-scan setting, read once
    u8 trunked_scan = 0;
};

ScanState &scanst_rec(void);
ScanGlue &scanst_glue(void);
