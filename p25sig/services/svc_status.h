// p25sig/services/svc_status.h: the status and message services (status update, status query,
// the preset status, message update) and their stop operations.
//
// The status module has one pending request and one result callback: an update (statuses 1 to
// 239; a second one while one waits is refused with 8) or a query waits for the acknowledge or
// deny that names it, for its time-out (at least 500 ms) or for the queue to give it up. A query
// of another unit is answered with the current status when the network allows it; a status answer
// gives the callback 6.
//
// Calls: the PERS task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "p25sig/rx/sig_msg.h"
#include "p25sig/services/svc.h"
#include "platform/types.h"
#include "runtime/message.h"

void svc_send_status_update(const P25Address &target, u16 status, u32 urgent, u32 low_priority,
                            u32 timeout_ms, ServiceCallback callback);
void svc_send_status_query(u32 target_unit, ServiceCallback callback);
void svc_send_preset_status(void);
void svc_send_message_update(const P25Address &target, u16 message, u32 low_priority,
                             u32 timeout_ms, ServiceCallback callback);
// PERS 0x2806 (16 bytes): the nodes at 8 to 11, the chosen list entry's reference (big-endian
// u16) at 12, the view's key at 14.
constexpr u32 SVC_STATUS_SELECT_BYTES = 16;
constexpr u32 SVC_STATUS_SELECT_ENTRY_AT = 12;
u16 svc_status_current(void);
u32 svc_status_current_text(char *buffer, u32 size);
void svc_status_select(const TaskMessage *request);
void svc_status_stop(void);
void svc_msg_stop(void);

constexpr u16 SVC_STATUS_MIN = 1;
constexpr u16 SVC_STATUS_MAX = 239;
constexpr u32 SVC_STATUS_MIN_TIMEOUT_MS = 500;
constexpr u32 SVC_STATUS_PRIORITY = 20;
constexpr u32 SVC_STATUS_ACK_PRIORITY = 8;
constexpr u32 SVC_FIELD_STATUS_ANSWER = 0x1C802;  // per network: queries of other units answered
constexpr u32 SVC_FIELD_STATUS_RECEIVE = 0x11548;  // per network: other units' updates taken
constexpr u32 SVC_FIELD_MESSAGE_RECEIVE = 0x11569; // per network: message updates taken
constexpr u32 SVC_FIELD_MESSAGE_LIST = 0x1156A;    // per network: the message list id
constexpr u32 SVC_FIELD_GROUP_ACK = 0x1C807;       // per network: group updates acknowledged
constexpr u32 SVC_FIELD_PRESET_DEST = 0x11549;     // per network: 0 the talkgroup, 1 the unit
constexpr u32 SVC_FIELD_PRESET_UNIT = 0x1154A;     // per network: the preset unit
constexpr u32 SVC_FIELD_PRESET_STATUS = 0x1C823;   // per network: the preset status (8 bits)

// The preset-status hook: told 0 when the preset status cannot go, 1 when it goes, then 1 or 0
// for its outcome. Posted to the PERS task from any task.
using SvcPresetHook = void (*)(void *context, u32 value);
void svc_status_post_preset_hook(void *context, SvcPresetHook function);

// The message records (database 1, record 0xCE).
constexpr u32 SVC_MSG_RECORD = 0x1CEFF;
constexpr u32 SVC_FIELD_MSG_NUMBER = 0x1CE00;
constexpr u32 SVC_FIELD_MSG_LIST = 0x1CE01;
constexpr u32 SVC_FIELD_MSG_TEXT = 0x1CE02;
constexpr u32 SVC_FIELD_MSG_ACTION = 0x1CE03;
constexpr u32 SVC_FIELD_MSG_KIND = 0x1CE04;
enum : u32 {
    SVC_MSG_KIND_IGNORE = 0,
    SVC_MSG_KIND_SHOW = 1,      // also a number without record
    SVC_MSG_KIND_ACT = 2,
    SVC_MSG_KIND_SHOW_ACT = 3,  // a higher kind is a programming fault: the message is ignored
};
constexpr u16 SVC_MSG_ACTION_FIRST = 10;  // actions 10 to 22 reach the UI as 1 to 13
constexpr u16 SVC_MSG_ACTION_LAST = 22;

// 0x1D5E (68 bytes, big-endian words): a status received from another unit, to the PERS task.
// 12 user status; 16 source unit; 20 the source as decimal text, its length at 36; 38 the
// destination as decimal text, its length at 54; 56 kind 1 unit, 2 group; 60 current profile.
constexpr MessageId SVC_MSG_STATUS_RECEIVED = 0x1D5E;
constexpr u32 SVC_STATUS_RECEIVED_BYTES = 68;
// 0x1D65 (16 bytes): the action a received message orders, 1 to 13 at 12.
constexpr MessageId SVC_MSG_MESSAGE_ACTION = 0x1D65;

// Event lines.
constexpr s32 SVC_EVLOG_MSG_KIND = 6340;  // a message record kind above 3 (message, kind)
constexpr s32 SVC_EVLOG_STATUS_ENTRY = 6341;  // a chosen status entry not of the profile (node)

// Registrations (svc_register_all): keys 0x1A, 0x19 and 0x18; 0x20 and 0x27 on the first send.
void svc_status_register(void);
// The PERS-task handlers of the status keys and of the message key (public for tests).
void svc_status_on_message(const SignallingMessage *message);
void svc_msg_on_message(const SignallingMessage *message);

// The message list of the network (field 0x1156A), loaded at every channel load.
void svc_msg_load_list(void);
u16 svc_msg_find_entry(u16 number);             // the record instance, 0xFFFF none
u32 svc_msg_entry_kind(u16 number, u16 *action);  // kind 1 for a number without record
// The message's programmed text (its record's text id in the texts 0x14900), zero-terminated;
// *length (optional) and the answer its length, 0 for a message without record or text.
u32 svc_msg_entry_text(u16 number, char *buffer, u32 size, u32 *length);
void svc_msg_set_record_count_for_tests(u16 count);  // 0xFFFF: the database's count

// For tests (PERS task).
struct SvcStatusView {
    u32 sequence;
    u8 listening;
    u8 awaiting;
    u8 kind;  // 0x18 update, 0x1A query, 0x19 answering a query, 0x40 idle
};
SvcStatusView svc_status_view(void);
void svc_status_reset_for_tests(void);
