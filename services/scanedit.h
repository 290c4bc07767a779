// services/scanedit.h: scan-list editing from the user interface. The UI adds a channel to a scan
// list (0x1CAC) and asks what it may do with a list (0x1D4E); an accepted addition goes to call
// control's scan engine, one at a time, and the requester is answered with 0x1CAD; the list
// information is answered with 0x1CAF.
//
// UI messages (big-endian; bytes 8 and 9 of a request: the requester's node and sub-address):
//   0x1CAC  +12 u16 list, +14 u16 channel key, +16 u32 client word (the edit operation of the
//           scan engine), +20 u8 check flag
//   0x1D4E  +12 u16 list, +14 u8 extra
//   0x1CAD  +12 u16 list, +16 u32 result, +20 u32 client word
//   0x1CAF  24 bytes: +12 u16 list, +14 editable, +15 mode not 2, +16 room left, +17 removable,
//           +18 field 7 is 3, +19 field 8 is 3, +20 field 10 is 0, +21 extra (u8 each)
//
// An addition waits for the scan engine's answer; a second addition to the same list meanwhile
// is answered busy (8) and leaves the waiting one untouched, which is answered to its own
// requester. 100 ms after an addition the pending state ends; a successful addition to the list
// being scanned then selects that list again for the requester.
//
// Calls: the PERS task; the scan engine's answer and the timer only post deferred calls to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId SCANEDIT_MSG_ADD = 0x1CAC;
constexpr MessageId SCANEDIT_MSG_INFO = 0x1D4E;
constexpr MessageId SCANEDIT_MSG_INFO_ANSWER = 0x1CAF;
constexpr u32 SCANEDIT_INFO_BYTES = 24;
constexpr u32 SCANEDIT_TIMER_MS = 100;

// Answers of 0x1CAD besides the scan engine's own.
enum : u32 {
    SCANEDIT_BUSY = 8,          // another addition is pending
    SCANEDIT_NO_ENTRY = 9,      // the channel is not in the channel list
    SCANEDIT_NOT_EDITABLE = 13, // the database is closed or the list is not editable
    SCANEDIT_TRUNKED = 14,      // the list cannot take a trunked network's channel
    SCANEDIT_ALREADY = 15,      // the entry is already a member
};

// Scan-list fields (database 1, record 16 by list; record 18 by member).
enum : u32 {
    SCANEDIT_F_MODE = 0x11006,
    SCANEDIT_F_7 = 0x11007,
    SCANEDIT_F_8 = 0x11008,
    SCANEDIT_F_10 = 0x1100A,
    SCANEDIT_F_12 = 0x1100C,
    SCANEDIT_F_FIRST = 0x11019,
    SCANEDIT_F_EDITABLE = 0x11024,
    SCANEDIT_F_MAX = 0x1102C,
    SCANEDIT_F_MEMBER_ENTRY = 0x11201,
    SCANEDIT_F_MEMBER_NEXT = 0x11202,
};

enum : s32 {
    SCANEDIT_EVLOG_FIRST = 7380,      // a list's first member unreadable (list, 0)
    SCANEDIT_EVLOG_RUNNING = 7381,    // an addition asked while one waits (list, entry)
    SCANEDIT_EVLOG_STRAY = 7382,      // a scan-engine answer with none waiting (result, 0)
    SCANEDIT_EVLOG_FIELD = 7383,      // a list field unreadable for 0x1CAF: taken as 0 (list, field)
    SCANEDIT_EVLOG_CHAIN = 7384,      // a member chain that does not close (list, first)
};

void scanedit_add_member(u16 list, u16 channel, u32 client_word, u8 node, u8 sub, u8 check);
void scanedit_list_info(u16 list, u8 node, u8 sub, u8 extra);
u8 scanedit_list_editable(u16 list);
void scanedit_on_result(u32 result);
void scanedit_timeout(void);
// The handlers of 0x1CAC and 0x1D4E.
void scanedit_on_add_request(const TaskMessage *message);
void scanedit_on_info_request(const TaskMessage *message);

// For tests: the pending addition.
struct ScaneditView {
    u8 pending;
    u16 list;
    u16 entry;
    u32 client_word;
    u8 node;
    u8 sub;
    u32 step;
};
ScaneditView scanedit_view(void);
void scanedit_reset(void);
