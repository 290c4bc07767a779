// ui/engine/ui_call_record.h: the offsets of the call request record (UiCallRecord), the 876-byte
// body of UI message 0x1C13 that the radio side builds and the UI engine keeps. Words are
// big-endian (uimsg_put32 / uimsg_u32); offsets are from the start of the body (message offset
// minus 12). The radio side writes every field it knows; the engine reads those it uses and keeps
// the rest unchanged.
#pragma once
#include "platform/types.h"

constexpr u32 UI_CALL_RECORD_BYTES = 876;

enum : u32 {
    UI_CALL_AT_REG_STATUS = 0,       // u32 the registration status of the radio
    UI_CALL_AT_PROFILE = 4,          // u32 the channel profile
    UI_CALL_AT_FLAGS = 12,           // u32 call flags word
    UI_CALL_AT_TYPE = 16,            // u32 call type code (a service request: its action code)
    UI_CALL_AT_SUB_STATE = 20,       // u32
    UI_CALL_AT_WORD = 24,            // u32
    UI_CALL_AT_FLAGS2 = 28,          // u16 second flags word; bit 5 (32): the target is a group
    UI_CALL_AT_INCOMING = 32,        // u32 1 for a call offered to this radio
    UI_CALL_AT_REFERENCE = 36,       // u8
    UI_CALL_AT_FIRST_NAME_LEN = 60,  // u8, then the name (at most 99 bytes, terminated)
    UI_CALL_AT_FIRST_NAME = 61,
    UI_CALL_AT_FIRST_ID = 164,       // u32
    UI_CALL_AT_FIRST_ID_TEXT_LEN = 168,  // u8, then the id text (at most 33 bytes, terminated)
    UI_CALL_AT_FIRST_ID_TEXT = 169,
    UI_CALL_AT_SECOND = 320,         // the 260-byte second party block
    UI_CALL_AT_SECOND_NAME_LEN = 320,
    UI_CALL_AT_SECOND_NAME = 321,
    UI_CALL_AT_SECOND_ID = 424,      // u32
    UI_CALL_AT_SECOND_ID_TEXT_LEN = 428,
    UI_CALL_AT_SECOND_ID_TEXT = 429,
    UI_CALL_AT_SECOND_DIALLED_LEN = 462, // u8, then the dialled number (at most 33 bytes)
    UI_CALL_AT_SECOND_DIALLED = 463,
    UI_CALL_AT_TEXT_LEN = 580,       // u8, then the display text (at most 99 bytes, terminated)
    UI_CALL_AT_TEXT = 581,
    UI_CALL_AT_TALKER = 580,         // the 140-byte talker identity; its name is the display text
    UI_CALL_AT_CHANNEL = 860,        // u16; 0xFFFF marks an empty record
    UI_CALL_AT_ACTIVITY_SELECTOR = 864,  // u32 0: voice activity is source bit 0, else bit 1
    UI_CALL_AT_INDICATOR = 868,      // u8
    UI_CALL_AT_KIND = 872,           // u32 call kind word 0..6
};
// A party block (at UI_CALL_AT_FIRST_NAME_LEN or UI_CALL_AT_SECOND): offsets within it.
constexpr u32 UI_PARTY_NAME_LEN = 0, UI_PARTY_NAME = 1, UI_PARTY_ID = 104,
              UI_PARTY_ID_TEXT_LEN = 108, UI_PARTY_ID_TEXT = 109;
// A talker identity (140 bytes): name (u8 length, 99 bytes), id, id text (u8 length, 35 bytes).
constexpr u32 UI_TALKER_NAME_LEN = 0, UI_TALKER_NAME = 1, UI_TALKER_ID = 100,
              UI_TALKER_ID_TEXT_LEN = 104, UI_TALKER_ID_TEXT = 105, UI_TALKER_BYTES = 140;
constexpr u32 UI_TALKER_ID_TEXT_MAX = 35;
constexpr u32 UI_CALL_NAME_MAX = 99;
constexpr u32 UI_CALL_ID_TEXT_MAX = 33;
constexpr u32 UI_CALL_FLAGS2_GROUP = 32;
constexpr u32 UI_CALL_FLAG_EMERGENCY = 0x80;  // in the call flags word
constexpr u32 UI_CALL_FLAG_GOES_ON = 0x100;   // a received call already under way: no answer
constexpr u32 UI_CALL_TYPE_GROUP = 1;        // call type code of a group call
constexpr u32 UI_CALL_KIND_GROUP = 1;        // call kind word of a group call
static_assert(UI_CALL_AT_TEXT + UI_CALL_NAME_MAX + 1 <= UI_CALL_AT_CHANNEL);
static_assert(UI_CALL_AT_KIND + 4 == UI_CALL_RECORD_BYTES);
static_assert(UI_CALL_AT_FIRST_NAME_LEN + UI_PARTY_ID == UI_CALL_AT_FIRST_ID);
static_assert(UI_CALL_AT_SECOND + UI_PARTY_ID_TEXT == UI_CALL_AT_SECOND_ID_TEXT);
static_assert(UI_CALL_AT_TALKER + UI_TALKER_BYTES <= UI_CALL_AT_CHANNEL);
static_assert(UI_CALL_AT_INDICATOR < UI_CALL_AT_KIND);
