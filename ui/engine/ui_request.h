// ui/engine/ui_request.h: the head request alert. The radio side announces, per control head, a
// pending request from another unit (0x1CFB): the unit, its alias and a 92-byte block (its first
// word the kind; kind 3 marks an update). The engine keeps one request per head for the configured
// hold time (field 0x22616, seconds), alerts with UI event 188, and sends the answer (0x1CFC). A
// second unit with its alias comes with 0x1CFA sub-command 3. Internal message 0x8060 (one byte 0)
// to task 8 says that a head's request changed or ended.
//
// The requests come from the radio side and other heads: an alias length above 32 is clamped and a
// node that names no head is ignored, each recorded (UI_REQUEST_EVLOG_*, at most once a minute);
// a head index above 1 from a caller is recorded and answered as no request.
//
// Also declared in ui_engine_ops.h: ui_request_message (0x1CFB), ui_request_control (0x1CFA),
// ui_request_active, ui_request_unit_text, ui_request_accept, ui_request_not_update,
// ui_request_clear.
//
// Calls: the UIMMI_ENGINE task only (the hold timers' expiries only post to it).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_engine_ops.h"

constexpr MessageId UI_REQUEST_MSG_CHANGED = 0x8060;
constexpr u32 UI_REQUEST_FIELD_HOLD_S = 0x22616;  // 16 bits

bool ui_request_any_active(void);
void ui_request_unit2_text(u8 index, char *out, u32 size);
void ui_request_decline(void);
// The head's stored block (92 bytes) and unit, for the screens and tests.
const u8 *ui_request_block(u8 index);
u32 ui_request_unit(u8 index);

enum : s32 {
    UI_REQUEST_EVLOG_NO_HEAD = 9652,     // (node, message id): the node names no head
    UI_REQUEST_EVLOG_ALIAS_LENGTH = 9653,  // (length, message id): clamped to 32
    UI_REQUEST_EVLOG_HEAD_INDEX = 9654,  // (index, 0): a head index above 1
    UI_REQUEST_EVLOG_NO_CONFIG = 9659,   // (field, 0): a request without database 2, not taken
};

// For tests: no request on either head; the timers deleted.
void ui_request_reset_for_tests(void);
