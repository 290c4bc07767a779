// ui/engine/uimsg_api.h: layouts of the UI messages between the application interface's
// resource groups and the UI (notifications shown on the display, the network reports the
// radio and network resources follow, the bearer preference answer). Offsets count from the
// start of the message, head included; words are big-endian (uimsg_head.h).
#pragma once
#include "ui/engine/uimsg_head.h"

// 0x1D57, a notification to show, 228 bytes (to the PERS task, which forwards it to the UI).
namespace uimsg_1d57 {
constexpr MessageId ID = 0x1D57;
constexpr u32 BYTES = 228;
constexpr u32 HANDLE = 12;        // u32
constexpr u32 TYPE = 16;          // u32, the display type 0..5
constexpr u32 TITLE = 20;         // 33 bytes, terminated
constexpr u32 TITLE_ROOM = 33;
constexpr u32 TITLE_LENGTH = 53;  // u8
constexpr u32 TEXT = 54;          // 99 bytes, terminated
constexpr u32 TEXT_ROOM = 99;
constexpr u32 TEXT_LENGTH = 153;  // u8
constexpr u32 EXTRA1 = 154;       // 33 bytes, terminated
constexpr u32 EXTRA_ROOM = 33;
constexpr u32 EXTRA1_LENGTH = 187;  // u8
constexpr u32 EXTRA2 = 188;       // 33 bytes, terminated
constexpr u32 EXTRA2_LENGTH = 221;  // u8
constexpr u32 FORCE = 222;        // u8
constexpr u32 SECOND = 223;       // u8
constexpr u32 ALERT = 224;        // u8
constexpr UimsgField FIELDS[] = {{HANDLE, 4, true},   {TYPE, 4, true},         {TITLE, TITLE_ROOM},
                                 {TITLE_LENGTH, 1},   {TEXT, TEXT_ROOM},       {TEXT_LENGTH, 1},
                                 {EXTRA1, EXTRA_ROOM}, {EXTRA1_LENGTH, 1},     {EXTRA2, EXTRA_ROOM},
                                 {EXTRA2_LENGTH, 1},  {FORCE, 1},              {SECOND, 1},
                                 {ALERT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(ALERT + 1 + 3 == BYTES);
}  // namespace uimsg_1d57

// 0x1D58, the UI's event on a notification, 20 bytes.
namespace uimsg_1d58 {
constexpr MessageId ID = 0x1D58;
constexpr u32 BYTES = 20;
constexpr u32 HANDLE = 12;  // u32
constexpr u32 EVENT = 16;   // u32: 0 not shown, 1 shown, 2..4 closed with result 0..2
constexpr UimsgField FIELDS[] = {{HANDLE, 4, true}, {EVENT, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d58

// 0x1D59, the request to close a notification, 20 bytes (to the PERS task).
namespace uimsg_1d59 {
constexpr MessageId ID = 0x1D59;
constexpr u32 BYTES = 20;
constexpr u32 HANDLE = 12;  // u32
constexpr u32 ZERO = 16;    // u32 0
constexpr UimsgField FIELDS[] = {{HANDLE, 4, true}, {ZERO, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d59

// 0x1D5A, the UI's answer to a close request, 24 bytes.
namespace uimsg_1d5a {
constexpr MessageId ID = 0x1D5A;
constexpr u32 BYTES = 24;
constexpr u32 HANDLE = 12;  // u32
constexpr u32 ZERO = 16;    // u32, always 0
constexpr u32 FLAG = 20;    // u32
constexpr UimsgField FIELDS[] = {{HANDLE, 4, true}, {ZERO, 4, true}, {FLAG, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d5a
