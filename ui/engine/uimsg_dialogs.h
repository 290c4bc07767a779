// ui/engine/uimsg_dialogs.h: layouts of the UI messages that the screens' request, setting,
// progress and information dialogs read (offsets from the message's start; words big-endian).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"

// 0x1CD2, the radio's setting value for dialog 42 (28 bytes).
namespace uimsg_1cd2 {
constexpr MessageId ID = 0x1CD2;
constexpr u32 BYTES = 28;
constexpr u32 WHICH = 12;    // u32: 0 names the value of dialog 42
constexpr u32 VALID = 16;    // u8: 0 no value can be set
constexpr u32 CURRENT = 18;  // u16
constexpr u32 MINIMUM = 20;  // u16
constexpr u32 MAXIMUM = 22;  // u16
constexpr u32 STEP = 24;     // u16
constexpr UimsgField FIELDS[] = {{WHICH, 4, true},   {VALID, 1},         {CURRENT, 2, true},
                                 {MINIMUM, 2, true}, {MAXIMUM, 2, true}, {STEP, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cd2

// 0x1C1D, the radio's answer to a request (16 bytes).
namespace uimsg_1c1d {
constexpr MessageId ID = 0x1C1D;
constexpr u32 BYTES = 16;
constexpr u32 SUCCESS = 12;  // u8: not 0 the request succeeded
constexpr UimsgField FIELDS[] = {{SUCCESS, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c1d

// The request fields of a call status 0x1C13 (its call record from offset 12).
namespace uimsg_1c13_request {
constexpr u32 FLAGS = uimsg_1c13::RECORD + UI_CALL_AT_FLAGS;  // u32: bit 9 no dialog
constexpr u32 STATE = uimsg_1c13::RECORD + UI_CALL_AT_TYPE;   // u32: 8 a request
constexpr u32 REASON = STATE + 4;                             // u32
constexpr u32 FLAGS2 = uimsg_1c13::RECORD + 28;               // u16: bit 5 the second line
constexpr u32 NAME = uimsg_1c13::RECORD + UI_CALL_AT_TALKER + UI_TALKER_NAME;
constexpr u32 NAME_BYTES = UI_CALL_NAME_MAX;
constexpr u32 FLAG_NO_DIALOG = 0x200;
constexpr u32 FLAG2_SECOND_LINE = 0x20;
constexpr u32 STATE_REQUEST = 8;
static_assert(FLAGS == 24 && STATE == 28 && REASON == 32 && FLAGS2 == 40 && NAME == 593);
constexpr UimsgField FIELDS[] = {
    {FLAGS, 4, true}, {STATE, 4, true}, {REASON, 4, true}, {FLAGS2, 2, true}, {NAME, NAME_BYTES}};
static_assert(uimsg_layout_ok(FIELDS, uimsg_1c13::BYTES));
}  // namespace uimsg_1c13_request

// 0x1D90, the radio's progress dialog (16 bytes).
namespace uimsg_1d90 {
constexpr MessageId ID = 0x1D90;
constexpr u32 BYTES = 16;
constexpr u32 CLOSE = 12;  // u32: 1 closes the progress dialog, other values open it
constexpr UimsgField FIELDS[] = {{CLOSE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d90

// 0x1C7D, an identity reply: the item and the text (ui/engine/ui_identity_texts.h builds it).
namespace uimsg_1c7d {
constexpr MessageId ID = 0x1C7D;
constexpr u32 BYTES = 88;
constexpr u32 ITEM = 12;     // u32
constexpr u32 PRESENT = 16;  // u8: item 13 carries a text only when set
constexpr u32 LENGTH = 17;   // u8
constexpr u32 TEXT = 18;     // the text and its terminator
constexpr UimsgField FIELDS[] = {{ITEM, 4, true}, {PRESENT, 1}, {LENGTH, 1}, {TEXT, BYTES - TEXT}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c7d

// 0x1D4A, the menu text the user edited (screens to PERS, 48 bytes).
namespace uimsg_1d4a {
constexpr MessageId ID = 0x1D4A;
constexpr u32 BYTES = 48;
constexpr u32 FLAG = 12;    // u8: 1 the text is cleared
constexpr u32 LENGTH = 13;  // u8: the text's bytes
constexpr u32 TEXT = 14;    // 32 bytes, UTF-8, zero-filled
constexpr u32 TEXT_BYTES = 32;
constexpr UimsgField FIELDS[] = {{FLAG, 1}, {LENGTH, 1}, {TEXT, TEXT_BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d4a

// 0x1D4B, the menu text's answer, is the identity report's layout (uimsg_api.h).
