// callctl/scan_control.h: scan control in the CP task: the scan control messages, routed to the
// scan engine or, while a voting list runs, to the vote scan; the scan notifications to the PERS
// task; the tune hints and the scan-load flag the scan side leaves for the channel manager; and the
// edits of the programmed scan lists.
//
// Layouts (native byte order, as every task message): 0x1822 and 0x1823 {+8 u16 list, +10 u16
// entry}; 0x1825 {+8 u32 entry}; 0x1826 {+8 u32 list}; 0x1028 {+8 u32 0}; 0x1076 {+8 u32 entry,
// +12 u8 result, +16 s32 level, +20 u32 channel kind}. Notices: see ScanNotice below.
//
// Calls: the CP task (scan_post_* and scan_list_post_edit from any task: they post).
// Failures: a message shorter than its payload is recorded (SCAN_EVLOG_SHORT) and dropped.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Scan notices to the PERS task (one offset table for every sender and reader):
//   +0 u16 length, +2 u16 id, +4 u32 0, then by id:
//   0x0C17 (16): +8 u16 list, +10 u16 revert entry, +12 u16 start entry
//   0x0C18 (16): +8 u32 list, +12 u32 reason
//   0x0C19, 0x0C1A, 0x0C1B (12): +8 u32 list
//   0x0C1C (16): +8 u16 entry, +12 u32 value
//   0x0C1E, 0x0C21 (8)
//   0x0C1F (12): +8 u32 reason
//   0x0C20 (24): +8 u16 entry, +12 u32 rank, +16 u32 flag, +20 u8 1
enum : MessageId {
    SCAN_NOTE_STARTED = 0x0C17,
    SCAN_NOTE_START_FAILED = 0x0C18,
    SCAN_NOTE_STOPPED = 0x0C19,
    SCAN_NOTE_PAUSED = 0x0C1A,
    SCAN_NOTE_RESUMED = 0x0C1B,
    SCAN_NOTE_SELECTED = 0x0C1C,
    SCAN_NOTE_VALUE = 0x0C1D,
    SCAN_NOTE_DELETED = 0x0C1E,
    SCAN_NOTE_DELETE_REFUSED = 0x0C1F,
    SCAN_NOTE_STOPPED_ON = 0x0C20,
    SCAN_NOTE_LEFT = 0x0C21,
    SCAN_NOTE_VOTE_ENTRY = 0x0C22,
    SCAN_NOTE_VOTE_END = 0x0C23,
};
namespace scan_notice {
constexpr u32 kWord = 8;        // u32 list, reason or value of the word notices
constexpr u32 kEntry = 8;       // u16 entry
constexpr u32 kStartedRevert = 10;
constexpr u32 kStartedEntry = 12;
constexpr u32 kFailedReason = 12;
constexpr u32 kEntryValue = 12;
constexpr u32 kRank = 12;
constexpr u32 kFlag = 16;
constexpr u32 kOne = 20;
}  // namespace scan_notice

// Scan control messages to the CP task.
enum : MessageId {
    SCAN_MSG_HANG_SUSPEND = 0x1820,
    SCAN_MSG_HANG_UNSUSPEND = 0x1821,
    SCAN_MSG_START_RESUME = 0x1822,
    SCAN_MSG_START_HELD = 0x1823,
    SCAN_MSG_STOP = 0x1824,
    SCAN_MSG_SELECT_ENTRY = 0x1825,
    SCAN_MSG_SELECT_LIST = 0x1826,
    SCAN_MSG_NUISANCE = 0x1827,
    SCAN_MSG_HOLD = 0x1828,
    SCAN_MSG_RELEASE = 0x1829,
    SCAN_MSG_RELEASE_FORCED = 0x182A,
    SCAN_MSG_PAUSE = 0x182B,
    SCAN_MSG_RESUME = 0x182C,
    SCAN_MSG_REVERT_RELEASE = 0x182D,
    SCAN_MSG_ACTIVITY = 0x1013,
    SCAN_MSG_NO_ACTIVITY = 0x1014,
    SCAN_MSG_HANG_EXPIRED = 0x1017,
    SCAN_MSG_INTERVAL_EXPIRED = 0x1018,
    SCAN_MSG_SETTLED = 0x1019,
    SCAN_MSG_SAMPLE = 0x1076,
};
constexpr u32 SCAN_SAMPLE_LENGTH = 24;

// Notification senders.
void scan_notify_word(MessageId id, u32 value);
void scan_notify_started(u16 list, u16 revert, u16 start);
void scan_notify_start_failed(u32 list, u32 reason);
void scan_notify_plain(MessageId id);
void scan_notify_delete_refused(u32 reason);
void scan_notify_entry_word(MessageId id, u16 entry, u32 value);
void scan_notify_stopped_on(u16 entry, u32 rank, u32 flag);

// Tune hints and the scan-load flag.
struct ScanHints {
    u8 a_valid, b_valid;
    u32 a, b;
};
void scan_hint_a_set(u32 v);
void scan_hint_a_clear(void);
void scan_hint_b_set(u32 v);
void scan_hint_b_clear(void);
void scan_hints_take(ScanHints *out);
void scan_hints_clear(void);
void scan_load_flag_set(u8 v);
void scan_load_flag_take(u8 *out);

void scan_reset_side(void);
void scan_reset_on_idle(void);
void scan_control_init(void);

// 1 when message is a scan control message or a scan report (taken), 0 otherwise.
u32 scan_control_handle(TaskMessage *message);

// Posts to the CP task.
void scan_post_service_channel(u16 entry);
void scan_post_service_active(u16 entry);
