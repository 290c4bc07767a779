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
constexpr u32 REPLY_BYTES = 528;  // as the radio side sends it: room for 64 entries
constexpr u32 NODE = 10;          // u8 the radio side's node code (the head's source)
constexpr u32 KIND = 11;          // u8 2 (the head's source sub-address)
constexpr u32 E_TAG = 2;          // u8 the request's tag, echoed
constexpr UimsgField REPLY_FIELDS[] = {{COUNT, 1}, {ENTRIES, uimsg_1c76::ENTRIES_MAX * ENTRY_BYTES}};
static_assert(uimsg_layout_ok(REPLY_FIELDS, REPLY_BYTES));
}  // namespace uimsg_1c77

// 0x1C78, run a programmed action record or read its label, to the PERS task.
namespace uimsg_1c78 {
constexpr MessageId ID = 0x1C78;
constexpr u32 BYTES = 24;
constexpr u32 KEY = 12;        // u16
constexpr u32 OPERATION = 16;  // u32: 0 run, 1 label
constexpr u32 BYTE = 20;       // u8, handed to the action
constexpr UimsgField FIELDS[] = {{KEY, 2, true}, {OPERATION, 4, true}, {BYTE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c78

// 0x1C79, the result of a record run.
namespace uimsg_1c79 {
constexpr MessageId ID = 0x1C79;
constexpr u32 BYTES = 20;
constexpr u32 NODE = 10;    // u8 the radio side's node code
constexpr u32 KIND = 11;    // u8 2
constexpr u32 KEY = 12;     // u16
constexpr u32 RESULT = 16;  // u32
constexpr UimsgField FIELDS[] = {{KEY, 2, true}, {RESULT, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c79

// 0x1C7A, a record's label.
namespace uimsg_1c7a {
constexpr MessageId ID = 0x1C7A;
constexpr u32 BYTES = 100;
constexpr u32 NODE = 10;
constexpr u32 KIND = 11;     // u8 2
constexpr u32 KEY = 12;      // u16
constexpr u32 LABEL = 14;    // the label and its terminator (at most 80 characters)
constexpr u32 LABEL_ROOM = 81;
constexpr u32 LENGTH = 95;   // u8
constexpr u32 BYTE = 96;     // u8 the request's byte 20
constexpr UimsgField FIELDS[] = {{KEY, 2, true}, {LABEL, LABEL_ROOM}, {LENGTH, 1}, {BYTE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c7a

// 0x1D21, run a function index, to the PERS task (no reply).
namespace uimsg_1d21 {
constexpr MessageId ID = 0x1D21;
constexpr u32 BYTES = 20;
constexpr u32 INDEX = 12;  // u32
constexpr u32 BYTE = 16;   // u8
constexpr UimsgField FIELDS[] = {{INDEX, 4, true}, {BYTE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d21

// 0x1D51, an action the UI asks the user about, and 0x1D52, run a function index with
// parameters (to the PERS task): the same 32 bytes.
namespace uimsg_1d51 {
constexpr MessageId ID = 0x1D51;
constexpr MessageId ANSWER_ID = 0x1D52;
constexpr u32 BYTES = 32;
constexpr u32 CHANNEL = 12;  // u16 (0x1D52: the selection)
constexpr u32 INDEX = 16;    // u32 function index
constexpr u32 BYTE = 20;     // u8
constexpr u32 A = 24;        // u32
constexpr u32 B = 28;        // u32
constexpr UimsgField FIELDS[] = {
    {CHANNEL, 2, true}, {INDEX, 4, true}, {BYTE, 1}, {A, 4, true}, {B, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d51

// 0x1D53, the result of 0x1D52.
namespace uimsg_1d53 {
constexpr MessageId ID = 0x1D53;
constexpr u32 BYTES = 20;
constexpr u32 NODE = 10;
constexpr u32 INDEX = 12;   // u32
constexpr u32 RESULT = 16;  // u32
constexpr UimsgField FIELDS[] = {{INDEX, 4, true}, {RESULT, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d53

// 0x1D5D, an action's done notice.
namespace uimsg_1d5d {
constexpr MessageId ID = 0x1D5D;
constexpr u32 BYTES = 20;
constexpr u32 VALUE = 12;  // u32 1 - flag
constexpr u32 KIND = 16;   // u32
constexpr UimsgField FIELDS[] = {{VALUE, 4, true}, {KIND, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d5d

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
constexpr u32 REPLY_BYTES = 156;  // as the radio side sends it
constexpr u32 SECOND_KEY = 12;    // u8, in the first byte of the key word
constexpr u32 TEXT_ROOM = 129;    // at most 128 characters and the terminator
constexpr UimsgField REPLY_FIELDS[] = {
    {SECOND_KEY, 1}, {VALUE_A, 4, true}, {VALUE_B, 4, true}, {TEXT, TEXT_ROOM}};
static_assert(uimsg_layout_ok(REPLY_FIELDS, REPLY_BYTES));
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
