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

// 0x1C82, a network slot's update, 236 bytes.
namespace uimsg_1c82 {
constexpr MessageId ID = 0x1C82;
constexpr u32 BYTES = 236;
constexpr u32 SLOT = 12;          // u32, 0..3
constexpr u32 TYPE = 16;          // u32, the network type value
constexpr u32 BLOCKED = 172;      // u32, non-zero: blocked
constexpr u32 LINK = 176;         // u8
constexpr u32 HAS_DETAIL = 179;   // u8
constexpr u32 DETAIL = 180;       // 51 bytes, terminated
constexpr u32 DETAIL_ROOM = 51;
constexpr UimsgField FIELDS[] = {{SLOT, 4, true}, {TYPE, 4, true},     {BLOCKED, 4, true},
                                 {LINK, 1},       {HAS_DETAIL, 1},     {DETAIL, DETAIL_ROOM}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c82

// 0x1C83, the radio status, 48 bytes.
namespace uimsg_1c83 {
constexpr MessageId ID = 0x1C83;
constexpr u32 BYTES = 48;
constexpr u32 SOURCE = 12;        // u32
constexpr u32 VALID = 20;         // u8: non-zero, the fields below hold
constexpr u32 RSSI = 22;          // u16, dBm (signed)
constexpr u32 HAS_TEXT = 24;      // u8
constexpr u32 TEXT = 25;          // 11 bytes, at most 10 characters
constexpr u32 TEXT_ROOM = 11;
constexpr u32 SIGNAL = 36;        // u16, percent
constexpr u32 HAS_SIGNAL = 38;    // u8
constexpr u32 RF_FLAG = 45;       // u8
constexpr UimsgField FIELDS[] = {{SOURCE, 4, true}, {VALID, 1},     {RSSI, 2, true},
                                 {HAS_TEXT, 1},     {TEXT, TEXT_ROOM}, {SIGNAL, 2, true},
                                 {HAS_SIGNAL, 1},   {RF_FLAG, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c83

// 0x1C86, a network slot's state, 24 bytes.
namespace uimsg_1c86 {
constexpr MessageId ID = 0x1C86;
constexpr u32 BYTES = 24;
constexpr u32 SLOT = 12;   // u32, 0..3
constexpr u32 STATE = 20;  // u32: 3, 4, 5, 9 or 10 are taken
constexpr UimsgField FIELDS[] = {{SLOT, 4, true}, {STATE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c86

// 0x1D5F, a network selection event, 84 bytes (byte 9: the destination sub-address).
namespace uimsg_1d5f {
constexpr MessageId ID = 0x1D5F;
constexpr u32 BYTES = 84;
constexpr u32 KIND = 12;   // u32
constexpr u32 SLOT = 20;   // u32
constexpr u32 STATE = 24;  // u32
constexpr u32 NAME = 28;   // 51 bytes, at most 50 characters
constexpr u32 NAME_ROOM = 51;
constexpr u32 TYPE = 80;   // u32
constexpr UimsgField FIELDS[] = {{KIND, 4, true}, {SLOT, 4, true}, {STATE, 4, true},
                                 {NAME, NAME_ROOM}, {TYPE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d5f

// 0x1D4B, the identity report, 52 bytes; the menu text's answer reads its first two bytes.
namespace uimsg_1d4b {
constexpr MessageId ID = 0x1D4B;
constexpr u32 BYTES = 52;
constexpr u32 FLAG_A = 12;     // u8: with FLAG_B, non-zero when the report carries an identity
constexpr u32 FLAG_B = 13;     // u8
constexpr u32 KEPT = FLAG_A;   // the menu text: with DONE 0, not 0 shows notice 829, 0 notice 830
constexpr u32 DONE = FLAG_B;   // the menu text: not 0 the menus close
constexpr u32 NAME = 16;       // text, 32 bytes with its terminator
constexpr u32 NAME_ROOM = 32;
constexpr u32 TYPE = 48;       // u32: the identity type
constexpr UimsgField FIELDS[] = {{FLAG_A, 1}, {FLAG_B, 1}, {NAME, NAME_ROOM}, {TYPE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d4b
// 0x1C5C, a UI event, 24 bytes (to the PERS task; destination and source this node,
// sub-address 1).
namespace uimsg_1c5c {
constexpr MessageId ID = 0x1C5C;
constexpr u32 BYTES = 24;
constexpr u32 KIND = 12;    // u32, the event kind
constexpr u32 VALUE = 16;   // u32
constexpr u32 BYTE_A = 20;  // u8
constexpr u32 BYTE_B = 21;  // u8
constexpr UimsgField FIELDS[] = {{KIND, 4, true}, {VALUE, 4, true}, {BYTE_A, 1}, {BYTE_B, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c5c

// 0x1CD6, a zone and workgroup selection, 40 bytes (to the PERS task).
namespace uimsg_1cd6 {
constexpr MessageId ID = 0x1CD6;
constexpr u32 BYTES = 40;
constexpr u32 WHAT = 12;       // u32 7
constexpr u32 HOW = 16;        // u32 2
constexpr u32 BYTE_20 = 20;    // u8 0
constexpr u32 BYTE_21 = 21;    // u8 0
constexpr u32 ZONE = 22;       // u16
constexpr u32 WORKGROUP = 24;  // u16
constexpr u32 WORD_28 = 28;    // u32 1
constexpr u32 BYTE_32 = 32;    // u8 0
constexpr u32 WORD_36 = 36;    // u32 1
constexpr UimsgField FIELDS[] = {{WHAT, 4, true},      {HOW, 4, true},     {BYTE_20, 1},
                                 {BYTE_21, 1},         {ZONE, 2, true},    {WORKGROUP, 2, true},
                                 {WORD_28, 4, true},   {BYTE_32, 1},       {WORD_36, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1cd6
