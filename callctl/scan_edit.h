// callctl/scan_edit.h: edits of the programmed scan lists (database 1): a channel added, removed
// or toggled, made priority-1, priority-2 or the revert channel. The loaded copy of a list
// (callctl/scan_list.h) changes only when the list is loaded again.
//
// Members are record-18 items chained through their next and previous fields; a member whose
// channel is trunked (network type 3) is usable, any other one unusable, for the checks below.
//
// Calls: scan_list_post_edit from any task (it posts); the edit runs in the CP task and blocks
// it while the database update is written. A failed update changes nothing that counts: the
// requester gets SCAN_EDIT_DB_FAILED with the writer's status, recorded (SCAN_EVLOG_DB_WRITE).
#pragma once
#include "platform/types.h"

enum : u32 {
    SCAN_EDIT_ADD = 0,
    SCAN_EDIT_REMOVE = 1,
    SCAN_EDIT_TOGGLE = 2,
    SCAN_EDIT_PRIORITY_1 = 3,
    SCAN_EDIT_PRIORITY_2 = 4,
    SCAN_EDIT_REVERT = 5,
};
// Results.
enum : u32 {
    SCAN_EDIT_ADDED = 0,
    SCAN_EDIT_REMOVED = 1,
    SCAN_EDIT_REMOVED_KEPT = 2,   // stopped to keep the last member
    SCAN_EDIT_PRIO1_SET = 3,
    SCAN_EDIT_PRIO2_SET = 4,
    SCAN_EDIT_REVERT_SET = 5,
    SCAN_EDIT_FULL = 6,           // the list is full, or no free item
    SCAN_EDIT_TOO_FEW = 7,
    SCAN_EDIT_NOT_MEMBER = 9,
    SCAN_EDIT_IS_PRIO1 = 10,
    SCAN_EDIT_KEPT = 11,          // priority-2 not removable, or the revert channel
    SCAN_EDIT_NOT_REMOVABLE = 12,
    SCAN_EDIT_ADD_REFUSED = 14,
    SCAN_EDIT_REFUSED = 16,
    SCAN_EDIT_DB_FAILED = 0x100,  // | the writer's status
};
// More list fields the edits read.
enum : u32 {
    SCAN_F_ITEM_RANGE_FIRST = 0x11025,
    SCAN_F_PRIO2_REMOVABLE = 0x11029,
    SCAN_F_ITEM_RANGE_COUNT = 0x1102C,
    SCAN_F_TRUNKED_ALLOWED = 0x11031,
    SCAN_F_LIST_OPTION = 0x11104,  // record 17, instance 0
};

using ScanEditCompletion = void (*)(u32 result);
struct ScanEditRequest {
    u16 list;
    u16 entry;  // the channel-list entry
    u32 operation;
    ScanEditCompletion completion;  // in the CP task; may be null
};
void scan_list_post_edit(const ScanEditRequest &request);
// The edit itself, in the CP task: the result.
u32 scan_list_edit(u16 list, u16 entry, u32 operation);

// Where the edits write: database 1's run-time update unless a test installs its own (null:
// database 1). Each answers the writer's status (0 done).
struct ScanEditWriter {
    u32 (*begin)(void);
    u32 (*write)(u32 field, u16 instance, u32 value);
    u32 (*commit)(void);
    void (*abort)(void);
};
void scan_edit_set_writer_for_tests(const ScanEditWriter *writer);
// Whether an entry's channel is trunked (null: the configuration's network type).
void scan_edit_set_trunked_for_tests(bool (*trunked)(u16 entry));
