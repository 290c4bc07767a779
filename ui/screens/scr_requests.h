// ui/screens/scr_requests.h: the UI requests the screens send to the PERS task (0x1C3C, 0x1C49,
// 0x1C4D), and the current head's slot table.
//
// Requests carry this unit's node and sub-address at both ends; body words are big-endian.
// 0x1C3C (172 bytes): a u16 at 12, g u32 at 16 (11 stands for the head's dial mode and is
// replaced by it), b u8 at 20, the copied text's length u16 at 22, e u8 at 24, three u16 at 26,
// 28 and 30, f u8 at 32 and the text at 33 (at most 137 bytes of whole UTF-8 characters, the rest
// zero). A text that loses bytes is recorded (both lengths) and sent as copied.
// 0x1C49 (44 bytes): p4 at 12, p3 at 16, p5 at 20, p2 at 24 (u32), the request id u16 at 28, p6
// u16 at 30, the text's length u8 at 32 and at most 8 bytes of text with its terminator at 33.
// 0x1C4D (24 bytes): the request id u16 at 12, b u32 at 16, a u32 at 20.
// 0x1D81 (20 bytes): a u32 at 12, b u32 at 16 (the radio side's timer requests: id, operation).
//
// The slot table: 11 slots of {slot index (11 = empty), value} per head, and the current slot.
// A head's table comes in a message (node byte at 10, pair count u8 at 12, pairs of u32 from 16);
// the count is clamped to 11 and to the pairs the message holds, and a pair naming a slot above
// 10 is refused; both are recorded.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

constexpr MessageId SCR_MSG_DIAL = uimsg_1c3c::ID;
constexpr u32 SCR_DIAL_BYTES = uimsg_1c3c::BYTES;
constexpr u32 SCR_DIAL_TEXT_AT = uimsg_1c3c::TEXT;
constexpr u32 SCR_DIAL_TEXT_BYTES = uimsg_1c3c::TEXT_ROOM;
constexpr u32 SCR_DIAL_KIND_HEAD_MODE = 11;

constexpr MessageId SCR_MSG_REQUEST = 0x1C49;
constexpr u32 SCR_REQUEST_BYTES = 44;
constexpr u32 SCR_REQUEST_TEXT_AT = 33;
constexpr u32 SCR_REQUEST_TEXT_BYTES = 9;  // 8 bytes of text and the terminator
static_assert(SCR_REQUEST_TEXT_AT + SCR_REQUEST_TEXT_BYTES + 2 == SCR_REQUEST_BYTES);

constexpr MessageId SCR_MSG_REQUEST_4D = 0x1C4D;
constexpr u32 SCR_REQUEST_4D_BYTES = 24;

constexpr MessageId SCR_MSG_REQUEST_1D81 = 0x1D81;
constexpr u32 SCR_REQUEST_1D81_BYTES = 20;

constexpr u32 SCR_HEAD_SLOTS = 11;
constexpr u32 SCR_HEAD_SLOT_EMPTY = 11;
constexpr u32 SCR_HEAD_SLOT_RECORD_BYTES = 84;

enum : s32 {
    SCR_REQ_EVLOG_TEXT_CUT = 243,        // a request's text lost bytes (asked, copied)
    SCR_REQ_EVLOG_SLOT_COUNT = 10110,    // a slot table's count clamped (count, pairs held)
    SCR_REQ_EVLOG_SLOT_INDEX = 10111,    // a slot table's pair named a slot above 10 (slot, node)
    SCR_REQ_EVLOG_SLOT_SELECT = 10112,   // a slot above 10 selected: refused (slot)
    SCR_REQ_EVLOG_RECORD_SHORT = 10113,  // an option record message too short (length, 0)
};

void scr_req_send_1c3c(u16 a, u8 b, const char *text, u16 length, u8 e, u16 p26, u16 p28, u16 p30,
                       u8 f, u32 g);
void scr_req_1c3c(u16 a, u8 b, const char *text, u16 length, u8 e, u8 f, u32 g);
void scr_req_send_1c49(u16 id, const char *text, u32 p2, u32 p3, u32 p4, u32 p5, u16 p6);
void scr_req_1c49_short(u16 id, u32 p2, u32 p3, u32 p4);
void scr_req_1c49(u16 id, u32 p2, u32 p3, u32 p4, u32 p5, u16 p6);
void scr_req_send_1c4d(u16 id, u32 a, u32 b);
void scr_send_request_1d81(u32 a, u32 b);

// 0 when no head has the message's node byte.
u32 scr_head_slots_load(const TaskMessage *message);
// The current head's current slot becomes slot, with the value kept there; record (84 bytes)
// becomes the head's selection record.
void scr_head_slot_select(u32 value, u32 slot, const u8 *record);
// The table of a head (by index): slot index and value of slot n (n 0..10), and the current slot.
u32 scr_head_slot_index(u8 head, u32 n);
u32 scr_head_slot_value(u8 head, u32 n);
u32 scr_head_slot_current(u8 head, u32 *value);
const u8 *scr_head_slot_record(u8 head);
void scr_head_slots_reset(void);  // engine start (and tests): every table empty
