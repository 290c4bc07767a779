// services/home_sel.h: the home selection, what the radio serves when no other request holds
// the channel: a channel-list entry (a type 0 base request) or a scan list (a type 1 base
// request). It is kept across power cycles in NV items 68 to 71, restored at start, announced to
// the radio-state services, and it supplies the callbacks of the home entry's data request.
//
// NV items (big-endian): 68 (1 byte) 1 while the home is a scan list; 69 (2 bytes, default
// 0xFFFF) the last home entry; 70 (2 bytes) the last home scan list; 71 (2 bytes) the value the
// restore uses after a start of radio class 1, 2, 6 or 7.
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 NV_ITEM_HOME_SCAN_FLAG = 68;
constexpr u32 NV_ITEM_HOME_ENTRY = 69;
constexpr u32 NV_ITEM_HOME_LIST = 70;
constexpr u32 NV_ITEM_HOME_CLASS_VALUE = 71;

constexpr MessageId PERS_MSG_RESTORE_HOME = 0x2814;
constexpr MessageId PERS_MSG_VOTE_ENTRY = 0x0C22;      // 12: +8 u16 entry
constexpr MessageId PERS_MSG_HOME_SELECTED = 0x2C1B;   // 16: +8 u16 0x0402, +12 u16 entry
constexpr MessageId PERS_MSG_HOME_CHANGED = 0x2C1C;    // 16: +8 u16 0x0402, +12 u16 entry
constexpr u16 HOME_NOTICE_CODE = 0x0402;

// Event lines.
enum : s32 {
    HOME_EVLOG_NV_CLOSED = 3201,  // the NV store could not be opened for item 68 or 70 (item, 0)
    HOME_EVLOG_SHORT = 3202,      // 0x0C22 shorter than 12 bytes (length, 0)
    HOME_EVLOG_NO_DEFAULT = 3203, // nothing to restore and no default selection programmed
                                  // (item, target): the radio starts without a home
};

// Persistence.
void sreq_store_home_entry(u16 entry);
int sreq_read_home_entry(u16 *entry);
u16 sreq_home_entry_or_stored(void);
void scan_store_scan_flag(u8 flag);
void scan_store_scan_list(u16 list);
int scan_read_scan_flag(u8 *flag);
int scan_read_scan_list(u16 *list);
void sreq_init_home_state(void);

// Restore at start.
int sreq_restore_home_quick(void);
void sreq_restore_home(u8 quick);

// Home value.
void sreq_set_selected_entry(u16 entry);
u16 sreq_get_selected_value(void);
void sreq_on_vote_entry(TaskMessage *message);  // 0x0C22

// The home data request's callbacks.
void sreq_home_started(u32 slot, u32 word1, u32 word2);
void sreq_home_started_flagged(u32 slot, u32 word1, u32 word2);
void sreq_home_failed(u32 slot, u32 reason, u32 word1, u32 word2);
void sreq_home_resumed(u32 slot, u32 word1, u32 word2);
