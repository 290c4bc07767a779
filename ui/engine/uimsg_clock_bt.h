// ui/engine/uimsg_clock_bt.h: the layouts of the clock's and the Bluetooth state's UI messages and
// of the radio side's activity report, shared by the radio side's builders and readers and the
// UI engine's (offsets from the start of the message, head included; words big-endian, see
// uimsg_head.h).
#pragma once
#include "ui/engine/uimsg_head.h"

// 0x1D02, clock report request (UI to the radio).
namespace uimsg_1d02 {
constexpr MessageId ID = 0x1D02;
constexpr u32 BYTES = 20;
constexpr u32 MODE = 12;    // u32: 0 one report now, else periodic reports
constexpr u32 PERIOD = 16;  // u16: seconds between periodic reports
constexpr UimsgField FIELDS[] = {{MODE, 4, true}, {PERIOD, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d02

// 0x1D03, clock report (radio to UI): the time and date in UTC.
namespace uimsg_1d03 {
constexpr MessageId ID = 0x1D03;
constexpr u32 BYTES = 32;
constexpr u32 TIME = 12;    // hour, minute, second
constexpr u32 DATE = 16;    // day, month, u16 year from 2000, u32 weekday
constexpr u32 SOURCE = 24;  // u32: 0 not valid, 1 set by hand, 2 from the positioning receiver
constexpr u32 VALID = 28;   // u8
constexpr UimsgField FIELDS[] = {{TIME, 3}, {DATE, 2}, {DATE + 2, 2, true}, {DATE + 4, 4, true},
                                 {SOURCE, 4, true}, {VALID, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d03

// 0x1D04, clock set request (UI to the radio).
namespace uimsg_1d04 {
constexpr MessageId ID = 0x1D04;
constexpr u32 BYTES = 28;
constexpr u32 KIND = 12;  // u32: 0 time only, 1 date only, 2 both
constexpr u32 TIME = 16;  // hour, minute, second (UTC)
constexpr u32 DATE = 20;  // day, month, u16 year modulo 100, u32 weekday
constexpr UimsgField FIELDS[] = {{KIND, 4, true}, {TIME, 3}, {DATE, 2}, {DATE + 2, 2, true},
                                 {DATE + 4, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
enum : u32 { KIND_TIME = 0, KIND_DATE = 1, KIND_BOTH = 2 };
}  // namespace uimsg_1d04

// 0x1D05, clock set result (radio to UI).
namespace uimsg_1d05 {
constexpr MessageId ID = 0x1D05;
constexpr u32 BYTES = 16;
constexpr u32 RESULT = 12;  // u8: 1 the clock was set
constexpr UimsgField FIELDS[] = {{RESULT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d05

// 0x1D06, clock information request (UI to the radio, head only): answered by 0x1D07, 0x1D47.
namespace uimsg_1d06 {
constexpr MessageId ID = 0x1D06;
constexpr u32 BYTES = 12;
}  // namespace uimsg_1d06

// 0x1D07, clock capability (radio to UI).
namespace uimsg_1d07 {
constexpr MessageId ID = 0x1D07;
constexpr u32 BYTES = 16;
constexpr u32 PRESENT = 12;  // u8: the clock is present
constexpr u32 SECOND = 13;   // u8
constexpr UimsgField FIELDS[] = {{PRESENT, 1}, {SECOND, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d07

// 0x1D47, time-zone entry (radio to UI).
namespace uimsg_1d47 {
constexpr MessageId ID = 0x1D47;
constexpr u32 BYTES = 52;
constexpr u32 COUNT = 12;        // u8: the entries configured (0: no zone table)
constexpr u32 VALID = 13;        // u8: an entry is chosen
constexpr u32 NAME_LENGTH = 14;  // u8
constexpr u32 NAME = 15;         // at most 32 characters and a terminator
constexpr u32 NAME_ROOM = 33;
constexpr u32 OFFSET = 48;  // s16: minutes, local time = UTC + offset
constexpr UimsgField FIELDS[] = {{COUNT, 1}, {VALID, 1}, {NAME_LENGTH, 1}, {NAME, NAME_ROOM},
                                 {OFFSET, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d47

// 0x1D09, Bluetooth ready (radio to UI), the answer to 0x1D08 (head only).
namespace uimsg_1d09 {
constexpr MessageId ID = 0x1D09;
constexpr MessageId REQUEST_ID = 0x1D08;
constexpr u32 BYTES = 24;
constexpr u32 WORD = 12;          // u32, not used by the UI
constexpr u32 READY = 16;         // u32: not 0 when Bluetooth is ready
constexpr u32 DEFAULT_MODE = 20;  // u32: the programmed mode 0..2
constexpr UimsgField FIELDS[] = {{WORD, 4, true}, {READY, 4, true}, {DEFAULT_MODE, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d09

// 0x1D23, a Bluetooth request of the UI (UI to the radio).
namespace uimsg_1d23 {
constexpr MessageId ID = 0x1D23;
constexpr u32 BYTES = 52;
constexpr u32 CODE = 12;         // u32
constexpr u32 VALUE = 16;        // u8
constexpr u32 NAME_LENGTH = 17;  // u8
constexpr u32 NAME = 18;         // terminated, 33 bytes
constexpr u32 NAME_ROOM = 33;
constexpr UimsgField FIELDS[] = {{CODE, 4, true}, {VALUE, 1}, {NAME_LENGTH, 1}, {NAME, NAME_ROOM}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d23

// 0x1D22, the Bluetooth status report (radio to UI).
namespace uimsg_1d22 {
constexpr MessageId ID = 0x1D22;
constexpr u32 BYTES = 76;
constexpr u32 FLAGS = 12;        // u32: availability bits of the menu items
constexpr u32 STATE = 16;        // u32: 0..18
constexpr u32 EVENT = 20;        // u32
constexpr u32 VALUE24 = 24;      // u32: the status word
constexpr u32 EVENT_VALUE = 28;  // u32
constexpr u32 NAME = 32;         // terminated, 33 bytes
constexpr u32 NAME_ROOM = 33;
constexpr u32 NAME_LENGTH = 65;  // u8
constexpr u32 ROUTE = 68;        // u32: 0..3
constexpr u32 OPTION3 = 72;      // u8
constexpr UimsgField FIELDS[] = {{FLAGS, 4, true},       {STATE, 4, true}, {EVENT, 4, true},
                                 {VALUE24, 4, true},     {EVENT_VALUE, 4, true},
                                 {NAME, NAME_ROOM},      {NAME_LENGTH, 1},
                                 {ROUTE, 4, true},       {OPTION3, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d22

// 0x1D61, a Bluetooth application event (radio to UI).
namespace uimsg_1d61 {
constexpr MessageId ID = 0x1D61;
constexpr u32 BYTES = 56;
constexpr u32 CODE = 12;   // u32
constexpr u32 VALUE = 16;  // u32
constexpr u32 NAME = 20;   // terminated, 33 bytes
constexpr u32 NAME_ROOM = 33;
constexpr u32 NAME_LENGTH = 53;  // u8
constexpr UimsgField FIELDS[] = {{CODE, 4, true}, {VALUE, 4, true}, {NAME, NAME_ROOM},
                                 {NAME_LENGTH, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d61

// 0x1D10, a known Bluetooth device's detail (radio to the requesting head).
namespace uimsg_1d10 {
constexpr MessageId ID = 0x1D10;
constexpr u32 BYTES = 56;
constexpr u32 INDEX = 12;  // u8
constexpr u32 STATE = 16;  // u32: the device state bits
constexpr u32 NAME = 20;   // at most 32 characters and a terminator
constexpr u32 NAME_ROOM = 33;
constexpr u32 NAME_LENGTH = 53;  // u8
constexpr UimsgField FIELDS[] = {{INDEX, 1}, {STATE, 4, true}, {NAME, NAME_ROOM}, {NAME_LENGTH, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d10

// 0x1C72, the radio side's activity report (radio to UI, to node 4 sub-address 2).
namespace uimsg_1c72 {
constexpr MessageId ID = 0x1C72;
constexpr u32 BYTES = 24;
constexpr u8 NODE = 4;
constexpr u8 SUB = 2;
constexpr u32 A = 12;  // u8: the activity parameter
constexpr u32 B = 16;  // u32: the sub-event
constexpr u32 C = 20;  // u8: the auxiliary byte
constexpr UimsgField FIELDS[] = {{A, 1}, {B, 4, true}, {C, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c72
