// ui/engine/uimsg_panel.h: layouts of the UI messages of the user settings, the head request alert
// and the unit results (offsets from the message's start, words big-endian).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uimsg_head.h"

// 0x1CA1, a setting changed (to the PERS task): the change code.
namespace uimsg_1ca1 {
constexpr MessageId ID = 0x1CA1;
constexpr u32 BYTES = 16;
constexpr u32 CODE = 12;  // u32
constexpr UimsgField FIELDS[] = {{CODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1ca1

// 0x1C6E, the settings report (to the PERS task, addressed to the asking node).
namespace uimsg_1c6e {
constexpr MessageId ID = 0x1C6E;
constexpr u32 BYTES = 32;
constexpr u32 READY = 12;         // u8
constexpr u32 SETTING_91 = 16;    // u32, 0 or 1
constexpr u32 SETTING_92 = 20;    // u8
constexpr u32 SETTING_93 = 24;    // u32, the stored value 0, 1 or 2
constexpr u32 SETTING_A = 28;     // u8
constexpr u32 SETTING_B = 29;     // u8
constexpr u32 KEY24_UP = 30;      // u8
constexpr u32 CURRENT_HEAD = 31;  // u8: the asking node is the current head
constexpr UimsgField FIELDS[] = {{READY, 1},     {SETTING_91, 4, true}, {SETTING_92, 1},
                                 {SETTING_93, 4, true}, {SETTING_A, 1}, {SETTING_B, 1},
                                 {KEY24_UP, 1},  {CURRENT_HEAD, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c6e

// 0x1C75, the radio's own position for the position display (from the PERS task).
namespace uimsg_1c75 {
constexpr MessageId ID = 0x1C75;
constexpr u32 BYTES = 92;
constexpr u32 SHOW = 12;       // u8: 1 the first report of a stream (the home screen opens the display)
constexpr u32 ALT_LABEL = 13;  // u8
constexpr u32 STATUS = 16;     // u32: 0 none, 1 valid, 2 stale, 3 undetermined
constexpr u32 TIME = 20;       // u8 hour, minute, second, two-digit year, month, day
constexpr u32 LAT = 28;        // u16 degrees, minutes, ten-thousandths of a minute
constexpr u32 LAT_CODE = 36;   // u32: 1 north, 2 south
constexpr u32 LON = 40;        // u16 degrees, minutes, ten-thousandths of a minute
constexpr u32 LON_CODE = 48;   // u32: 3 east, else west
constexpr u32 SPEED = 52;      // s16 knots, u16 tenths
constexpr u32 COURSE = 56;     // s16 degrees
constexpr u32 CARRIED58 = 58;  // u16
constexpr u32 ALTITUDE = 68;   // s16 metres, u16 tenths
constexpr u32 CARRIED72 = 72;  // s16, u16 at 74
constexpr u32 CARRIED78 = 78;  // u16
constexpr u32 ERROR = 80;      // u32: 1 the fix was flagged with an error
constexpr u32 COURSE_VALID = 84;
constexpr u32 ALTITUDE_VALID = 85;
constexpr u32 CARRIED88 = 88;  // u32
constexpr UimsgField FIELDS[] = {
    {SHOW, 1},          {ALT_LABEL, 1},       {STATUS, 4, true},   {TIME, 6},
    {LAT, 2, true},     {LAT + 2, 2, true},   {LAT + 4, 2, true},  {LAT_CODE, 4, true},
    {LON, 2, true},     {LON + 2, 2, true},   {LON + 4, 2, true},  {LON_CODE, 4, true},
    {SPEED, 2, true},   {SPEED + 2, 2, true}, {COURSE, 2, true},   {CARRIED58, 2, true},
    {ALTITUDE, 2, true}, {ALTITUDE + 2, 2, true}, {CARRIED72, 2, true}, {CARRIED72 + 2, 2, true},
    {CARRIED78, 2, true}, {ERROR, 4, true},   {COURSE_VALID, 1},   {ALTITUDE_VALID, 1},
    {CARRIED88, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c75

// 0x1CFB, a head's request from another unit (from the PERS task; the head is byte 10).
namespace uimsg_1cfb {
constexpr MessageId ID = 0x1CFB;
constexpr u32 ALIAS_MAX = 32;
constexpr u32 BLOCK_BYTES = 92;
constexpr u32 SUB = 12;           // u32: 0 a new request, 3 the block's update
constexpr u32 UNIT = 16;          // u32
constexpr u32 UNIT_FLAG = 20;     // u8, kept with the head's shown unit
constexpr u32 ALIAS_LENGTH = 21;  // u8, at most ALIAS_MAX
constexpr u32 ALIAS = 22;         // ALIAS_MAX bytes
constexpr u32 BLOCK = 56;         // BLOCK_BYTES
constexpr u32 BYTES = BLOCK + BLOCK_BYTES;
constexpr UimsgField FIELDS[] = {{SUB, 4, true},  {UNIT, 4, true},   {UNIT_FLAG, 1},
                                 {ALIAS_LENGTH, 1}, {ALIAS, ALIAS_MAX}, {BLOCK, BLOCK_BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cfb

// 0x1CFA, the control of a head's request (from the PERS task; the head is byte 10).
namespace uimsg_1cfa {
constexpr MessageId ID = 0x1CFA;
constexpr u32 SUB = 12;           // u32: 0..5
constexpr u32 UNIT2 = 16;         // u32
constexpr u32 ALIAS2_LENGTH = 20;  // u8, at most uimsg_1cfb::ALIAS_MAX
constexpr u32 ALIAS2 = 21;
constexpr u32 BYTES = ALIAS2 + uimsg_1cfb::ALIAS_MAX;
constexpr UimsgField FIELDS[] = {
    {SUB, 4, true}, {UNIT2, 4, true}, {ALIAS2_LENGTH, 1}, {ALIAS2, uimsg_1cfb::ALIAS_MAX}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cfa

// 0x1CFC, the answer to a head's request (to the PERS task).
namespace uimsg_1cfc {
constexpr MessageId ID = 0x1CFC;
constexpr u32 BYTES = 20;
constexpr u32 ANSWER = 12;  // u32: 1 accept, 0 decline
constexpr u32 WORD = 16;    // u32: the request's answer word with an accept, else 0
constexpr UimsgField FIELDS[] = {{ANSWER, 4, true}, {WORD, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cfc

// 0x1CFF, a unit command's result (from the PERS task; the sender's sub-address is byte 9).
namespace uimsg_1cff {
constexpr MessageId ID = 0x1CFF;
constexpr u32 BYTES = 20;
constexpr u32 RESULT = 12;  // u32
constexpr u32 DETAIL = 16;  // u8
constexpr UimsgField FIELDS[] = {{RESULT, 4, true}, {DETAIL, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cff
