// ui/engine/uimsg_keys.h: layouts of the UI messages of the programmable keys, their lamps and
// the head lock, shared by the engine and by every test or injector that builds them. Offsets
// count from the start of the message (head included); words are big-endian.
#pragma once
#include "ui/engine/uimsg_head.h"

// 0x1C76, the request of the radio-assigned key functions, to the PERS task.
namespace uimsg_1c76 {
constexpr MessageId ID = 0x1C76;
constexpr u32 BYTES = 272;
constexpr u32 COUNT = 12;         // u8, at most ENTRIES_MAX
constexpr u32 ENTRIES = 14;       // ENTRY_BYTES each
constexpr u32 ENTRY_BYTES = 4;    // u16 assignment id, u8 head type, one byte not used
constexpr u32 ENTRIES_MAX = 64;
constexpr UimsgField FIELDS[] = {{COUNT, 1}, {ENTRIES, ENTRIES_MAX * ENTRY_BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c76

// 0x1C77, the radio side's key functions for one head.
namespace uimsg_1c77 {
constexpr MessageId ID = 0x1C77;
constexpr u32 BYTES = 14;         // the count's entries follow
constexpr u32 COUNT = 12;         // u8
constexpr u32 ENTRIES = 14;
constexpr u32 ENTRY_BYTES = 8;
constexpr u32 E_ID = 0;           // u16 assignment id
constexpr u32 E_FEATURE = 3;      // u8 feature number
constexpr u32 E_PARAM1 = 4;       // u16
constexpr u32 E_PARAM2 = 6;       // u8
constexpr UimsgField FIELDS[] = {{COUNT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c77

// 0x1D88, sent twice after a key table is loaded.
namespace uimsg_1d88 {
constexpr MessageId ID = 0x1D88;
constexpr u32 BYTES = 16;
constexpr u32 STEP = 12;       // u8: 2, then 3
constexpr u32 HEAD_TYPE = 13;  // u8
constexpr UimsgField FIELDS[] = {{STEP, 1}, {HEAD_TYPE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d88

// 0x1D89, a key's text and its two values.
namespace uimsg_1d89 {
constexpr MessageId ID = 0x1D89;
constexpr u32 BYTES = 41;
constexpr u32 KEY = 12;      // u32
constexpr u32 VALUE_A = 16;  // u32
constexpr u32 VALUE_B = 20;  // u32
constexpr u32 TEXT = 25;     // at most TEXT_MAX bytes are taken
constexpr u32 TEXT_MAX = 16;
constexpr UimsgField FIELDS[] = {
    {KEY, 4, true}, {VALUE_A, 4, true}, {VALUE_B, 4, true}, {TEXT, TEXT_MAX}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d89

// 0x1C9B, the state of a key with a radio-side text.
namespace uimsg_1c9b {
constexpr MessageId ID = 0x1C9B;
constexpr u32 BYTES = 55;
constexpr u32 SUB = 12;       // u32: 13, 14, 15, 16, 48, 49 select keys 0 to 5
constexpr u32 ACT = 16;       // u8: 0 = show only
constexpr u32 LIT = 17;       // u8
constexpr u32 B18 = 18;       // u8
constexpr u32 B19 = 19;       // u8
constexpr u32 ALERT = 20;     // u8: the lamp change sounds
constexpr u32 TEXT = 21;      // TEXT_MAX bytes
constexpr u32 TEXT_MAX = 33;
constexpr u32 TAKE = 54;      // u8: take the text
constexpr UimsgField FIELDS[] = {{SUB, 4, true}, {ACT, 1},  {LIT, 1},          {B18, 1},
                                 {B19, 1},       {ALERT, 1}, {TEXT, TEXT_MAX}, {TAKE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c9b

// 0x1C5D, a lock step, to the PERS task.
namespace uimsg_1c5d {
constexpr MessageId ID = 0x1C5D;
constexpr u32 BYTES = 16;
constexpr u32 STEP = 12;  // u32
constexpr UimsgField FIELDS[] = {{STEP, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c5d

// 0x1C5E, engage or release the lock, to the PERS task.
namespace uimsg_1c5e {
constexpr MessageId ID = 0x1C5E;
constexpr u32 BYTES = 20;
constexpr u32 ENGAGE = 12;  // u8: 1 engage, 0 release
constexpr u32 VALUE = 16;   // u32
constexpr UimsgField FIELDS[] = {{ENGAGE, 1}, {VALUE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c5e

// 0x1C60, a lock event from the radio side.
namespace uimsg_1c60 {
constexpr MessageId ID = 0x1C60;
constexpr u32 BYTES = 20;
constexpr u32 VALUE = 12;   // u32
constexpr u32 REASON = 16;  // u32
constexpr UimsgField FIELDS[] = {{VALUE, 4, true}, {REASON, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c60

// 0x1C62, the lock state from the radio side.
namespace uimsg_1c62 {
constexpr MessageId ID = 0x1C62;
constexpr u32 BYTES = 16;
constexpr u32 STATE = 12;  // u32
constexpr UimsgField FIELDS[] = {{STATE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c62

// 0x1C63, the lock's details from the radio side (kept per head).
namespace uimsg_1c63 {
constexpr MessageId ID = 0x1C63;
constexpr u32 BYTES = 36;
constexpr u32 A = 12;      // u32: the lock is configured
constexpr u32 MODE = 16;   // u32
constexpr u32 B = 20;      // u32: the source kind
constexpr u32 F = 24;      // u32: the period in ms
constexpr u32 D = 28;      // u8
constexpr u32 C = 29;      // u8: enabled
constexpr u32 E = 30;      // u8
constexpr u32 STATE = 32;  // u32: the state word
constexpr UimsgField FIELDS[] = {{A, 4, true}, {MODE, 4, true}, {B, 4, true}, {F, 4, true},
                                 {D, 1},       {C, 1},          {E, 1},       {STATE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c63
