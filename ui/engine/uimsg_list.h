// ui/engine/uimsg_list.h: the list-view protocol between a list's clients (the UI engine and the
// application interface) and the list-view service in the PERS task. One layout per id, used by
// the service, by every client and by the tests. Offsets count from the start of the message
// (head of uimsg_head.h included); words are big-endian.
//
// A client puts its own node code and sub-address into both address pairs of a request (the UI
// engine sub-address 0, the application interface 6). The service takes the view's owner from
// bytes 8 and 9 (open, read, select, detail) or 10 and 11 (close), and addresses every reply to
// bytes 8 and 9 of the request, from the own node with sub-address 0.
#pragma once
#include "platform/types.h"
#include "ui/engine/uimsg_head.h"

// 0x1C50, open a view (client to PERS), 28 bytes.
namespace uimsg_1c50 {
constexpr MessageId ID = 0x1C50;
constexpr u32 BYTES = 28;
constexpr u32 KIND = 12;    // u32: list kind 0 to 62
constexpr u32 WRAP = 16;    // u8: stepping past either end continues at the other
constexpr u32 OPTION = 17;  // u8: list kind 31 only
constexpr u32 PARAM = 20;   // u32: used by some kinds
constexpr u32 KEY = 24;     // u16: which zone, channel ...; 0xFFFF none
constexpr UimsgField FIELDS[] = {
    {KIND, 4, true}, {WRAP, 1}, {OPTION, 1}, {PARAM, 4, true}, {KEY, 2, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c50

// 0x1C51, the open result (PERS to client), 28 bytes.
namespace uimsg_1c51 {
constexpr MessageId ID = 0x1C51;
constexpr u32 BYTES = 28;
constexpr u32 SLOT = 12;      // u8: 0xFF on failure
constexpr u32 OK = 13;        // u8: 1 opened, 0 failed
constexpr u32 KIND = 16;      // u32
constexpr u32 VALUE = 20;     // u32: list kind 32 only, else 0
constexpr u32 POSITION = 24;  // u32: list kind 32 only, else 0
constexpr UimsgField FIELDS[] = {
    {SLOT, 1}, {OK, 1}, {KIND, 4, true}, {VALUE, 4, true}, {POSITION, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c51

// 0x1C52, read entries (client to PERS), 68 bytes.
namespace uimsg_1c52 {
constexpr MessageId ID = 0x1C52;
constexpr u32 BYTES = 68;
constexpr u32 SLOT = 12;           // u8
constexpr u32 ORIGIN = 16;         // u32: 0 current, 1 first bound, 2 last bound
constexpr u32 STEPS = 20;          // s16: moved before reading
constexpr u32 MODE = 24;           // u32: 1 the entries end at the cursor, else they start there
constexpr u32 COUNT = 28;          // u16: entries wanted (the reply carries at most 5)
constexpr u32 MARK_STALE = 30;     // u8: 0 marks the view up to date, else out of date
constexpr u32 TAG = 31;            // u8: the client's tag, echoed
constexpr u32 SEARCH_LENGTH = 32;  // u8: 0 no search
constexpr u32 SEARCH_TEXT = 33;    // 33 bytes: up to 32 characters and a terminator
constexpr u32 SEARCH_ROOM = 33;
constexpr u32 SEARCH_MODE = 66;  // u8: 1 text, 0 keypad digits
constexpr UimsgField FIELDS[] = {{SLOT, 1},       {ORIGIN, 4, true},  {STEPS, 2, true},
                                 {MODE, 4, true}, {COUNT, 2, true},   {MARK_STALE, 1},
                                 {TAG, 1},        {SEARCH_LENGTH, 1}, {SEARCH_TEXT, SEARCH_ROOM},
                                 {SEARCH_MODE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c52

// 0x1C53, the entries (PERS to client), always 452 bytes whatever the count.
namespace uimsg_1c53 {
constexpr MessageId ID = 0x1C53;
constexpr u32 BYTES = 452;
constexpr u32 SLOT = 12;        // u8
constexpr u32 TAG = 13;         // u8: echo
constexpr u32 ORIGIN = 16;      // u32: echo
constexpr u32 STEPS = 20;       // u16: echo
constexpr u32 MADE = 22;        // s16: steps the move made
constexpr u32 MODE = 24;        // u32: echo
constexpr u32 MARK_STALE = 28;  // u8: echo
constexpr u32 COUNT = 30;       // u16: entries that follow, at most ITEMS_MAX
constexpr u32 ITEMS = 32;       // ITEMS_MAX records of 84 bytes (list_item_rec); past the count
                                // they carry no meaning
constexpr u32 ITEMS_MAX = 5;
constexpr u32 ITEM_BYTES = 84;
constexpr UimsgField FIELDS[] = {
    {SLOT, 1},        {TAG, 1},         {ORIGIN, 4, true},
    {STEPS, 2, true}, {MADE, 2, true},  {MODE, 4, true},
    {MARK_STALE, 1},  {COUNT, 2, true}, {ITEMS, ITEMS_MAX *ITEM_BYTES}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
static_assert(ITEMS + ITEMS_MAX * ITEM_BYTES == BYTES);
}  // namespace uimsg_1c53

// 0x1C54, close a view (client to PERS), 16 bytes. The owner is bytes 10 and 11.
namespace uimsg_1c54 {
constexpr MessageId ID = 0x1C54;
constexpr u32 BYTES = 16;
constexpr u32 SLOT = 12;  // u8
constexpr UimsgField FIELDS[] = {{SLOT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c54

// 0x1C55, list changed (PERS to client), 16 bytes: the client reads the view again.
namespace uimsg_1c55 {
constexpr MessageId ID = 0x1C55;
constexpr u32 BYTES = 16;
constexpr u32 SLOT = 12;  // u8
constexpr UimsgField FIELDS[] = {{SLOT, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c55

// 0x1C56, select the entry at cursor + steps (client to PERS), 24 bytes.
namespace uimsg_1c56 {
constexpr MessageId ID = 0x1C56;
constexpr u32 BYTES = 24;
constexpr u32 SLOT = 12;     // u8
constexpr u32 STEPS = 14;    // s16
constexpr u32 PARAM_A = 16;  // u32: read by the kinds whose select takes the whole request
constexpr u32 PARAM_B = 20;  // u32
constexpr UimsgField FIELDS[] = {
    {SLOT, 1}, {STEPS, 2, true}, {PARAM_A, 4, true}, {PARAM_B, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c56

// 0x1C57, details of the entry at cursor + steps (client to PERS), 20 bytes.
namespace uimsg_1c57 {
constexpr MessageId ID = 0x1C57;
constexpr u32 BYTES = 20;
constexpr u32 SLOT = 12;     // u8
constexpr u32 STEPS = 14;    // s16
constexpr u32 PARAM = 16;    // u32
constexpr u32 WORD_18 = 18;  // u16: the low half of PARAM, read by kinds 60 and 61
constexpr UimsgField FIELDS[] = {{SLOT, 1}, {STEPS, 2, true}, {PARAM, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c57

// 0x1C58, the select result (PERS to client), 28 bytes.
namespace uimsg_1c58 {
constexpr MessageId ID = 0x1C58;
constexpr u32 BYTES = 28;
constexpr u32 SLOT = 12;    // u8
constexpr u32 OK = 13;      // u8: 1 when STATUS is 0
constexpr u32 RESULT = 14;  // u8: the list kind's select result
constexpr u32 KIND = 16;    // u32
constexpr u32 VALUE = 20;   // u32: 0
constexpr u32 STATUS = 24;  // u32: 0 done, 1 not done or the view out of date
constexpr UimsgField FIELDS[] = {{SLOT, 1},       {OK, 1},          {RESULT, 1},
                                 {KIND, 4, true}, {VALUE, 4, true}, {STATUS, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c58

// 0x1C1F, the value byte of an entry (PERS to client), 16 bytes.
namespace uimsg_1c1f {
constexpr MessageId ID = 0x1C1F;
constexpr u32 BYTES = 16;
constexpr u32 SLOT = 12;   // u8
constexpr u32 VALUE = 13;  // u8
constexpr UimsgField FIELDS[] = {{SLOT, 1}, {VALUE, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c1f

// 0x1D56, a unit list's detail answer: the unit an entry stands for (PERS to the client), 20
// bytes.
namespace uimsg_1d56 {
constexpr MessageId ID = 0x1D56;
constexpr u32 BYTES = 20;
constexpr u32 OWNER = 12;  // u16: the list view's key (the selection word it was opened with)
constexpr u32 UNIT = 16;   // u32: the unit id
constexpr UimsgField FIELDS[] = {{OWNER, 2, true}, {UNIT, 4, true}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1d56

// 0x1C47, a text the radio side hands to the panel to send on (radio to UI), 224 bytes.
namespace uimsg_1c47 {
constexpr MessageId ID = 0x1C47;
constexpr u32 BYTES = 224;
constexpr u32 WORD_B = 12;       // u32
constexpr u32 WORD_A = 16;       // u32: the composer's value
constexpr u32 BYTE_C = 20;       // u8
constexpr u32 DATA_LENGTH = 22;  // u16
constexpr u32 DATA = 24;         // at most 160 bytes
constexpr u32 DATA_ROOM = 160;
constexpr u32 TEXT_LENGTH = 184;  // u8
constexpr u32 TEXT = 185;         // at most 32 characters and a terminator
constexpr u32 TEXT_ROOM = 33;
constexpr u32 WORD_D = 218;  // u16
constexpr u32 BYTE_E = 220;  // u8
constexpr UimsgField FIELDS[] = {{WORD_B, 4, true},      {WORD_A, 4, true}, {BYTE_C, 1},
                                 {DATA_LENGTH, 2, true}, {DATA, DATA_ROOM}, {TEXT_LENGTH, 1},
                                 {TEXT, TEXT_ROOM},      {WORD_D, 2, true}, {BYTE_E, 1}};
static_assert(uimsg_layout_ok(FIELDS, BYTES));
}  // namespace uimsg_1c47
