// ui/engine/uimsg_lists.h: the radio side's replies to the screens' list requests, and the
// screens' list request 0x1CAC (the user-function messages 0x1C59 to 0x1C5B, which the choice
// lists also send, are in uimsg_head.h). One layout per id, used by the screens, the radio side
// and the tests. Offsets count from the start of the message (head of uimsg_head.h included); words are
// big-endian.
#pragma once
#include "platform/types.h"
#include "ui/engine/uimsg_head.h"

// 0x1CAC, a list's request (screens to PERS), 24 bytes.
namespace uimsg_1cac {
constexpr MessageId ID = 0x1CAC;
constexpr u32 BYTES = 24;
constexpr u32 NUMBER = 12;  // u16: the list number
constexpr u32 SECOND = 14;  // u16
constexpr u32 MODE = 16;    // u32: by the screen's list kind
constexpr u32 BYTE = 20;    // u8: 0
constexpr UimsgField FIELDS[] = {{NUMBER, 2, true}, {SECOND, 2, true}, {MODE, 4, true}, {BYTE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cac

// 0x1CAD, the result of a list request (radio to screens), 24 bytes.
namespace uimsg_1cad {
constexpr MessageId ID = 0x1CAD;
constexpr u32 BYTES = 24;
constexpr u32 NUMBER = 12;  // u16
constexpr u32 RESULT = 16;  // u32: the notice by result
constexpr u32 KIND = 20;    // u32: which results count as success
constexpr UimsgField FIELDS[] = {{NUMBER, 2, true}, {RESULT, 4, true}, {KIND, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cad

// 0x1CAF, a list request's reply flags (radio to screens), 24 bytes.
namespace uimsg_1caf {
constexpr MessageId ID = 0x1CAF;
constexpr u32 BYTES = 24;
constexpr u32 NUMBER = 12;     // u16: the list number (screen 428's argument)
constexpr u32 FLAGS = 14;      // 7 bytes: the kept reply flags 0..6
constexpr u32 FLAG_COUNT = 7;
constexpr u32 DONE = 21;       // u8: 0 opens screen 428
constexpr UimsgField FIELDS[] = {{NUMBER, 2, true}, {FLAGS, FLAG_COUNT}, {DONE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1caf

// 0x1CB0, a list's request word (radio to screens), 20 bytes.
namespace uimsg_1cb0 {
constexpr MessageId ID = 0x1CB0;
constexpr u32 BYTES = 20;
constexpr u32 WORD = 12;    // u32: 0 asks for the list's request
constexpr u32 SECOND = 16;  // u16
constexpr u32 NUMBER = 18;  // u16
constexpr UimsgField FIELDS[] = {{WORD, 4, true}, {SECOND, 2, true}, {NUMBER, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cb0

// 0x1CD2, a choice state report (radio to screens), 20 bytes.
namespace uimsg_1cd2 {
constexpr MessageId ID = 0x1CD2;
constexpr u32 BYTES = 20;
constexpr u32 KIND = 12;  // u32: 2 a choice screen's state, 3 the home screen's notice slot 4
constexpr u32 ON = 16;    // u8
constexpr UimsgField FIELDS[] = {{KIND, 4, true}, {ON, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cd2
