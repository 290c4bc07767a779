// services/call_record.h: the offsets of the 876-byte call request record (the body of UI message
// 0x1C13) as the UI keeps it, for the radio services that build one. Big-endian fields; every
// byte a builder does not write stays 0.
#pragma once
#include "platform/types.h"

enum : u32 {
    CALLREC_OFF_FLAGS = 12,             // u32 call flags word
    CALLREC_OFF_TYPE = 16,              // u32 call type code
    CALLREC_OFF_SUBSTATE = 20,          // u32
    CALLREC_OFF_WORD = 24,              // u32
    CALLREC_OFF_FLAGS2 = 28,            // u16 second flags word
    CALLREC_OFF_INCOMING = 32,          // u32 1: the radio side offers the call to this radio
    CALLREC_OFF_REFERENCE = 36,         // u8 call reference
    CALLREC_OFF_FIRST_NAME_LEN = 60,    // u8, then the name (up to 99 bytes)
    CALLREC_OFF_FIRST_ID = 164,         // u32 first party id
    CALLREC_OFF_FIRST_ID_TEXT_LEN = 168,
    CALLREC_OFF_FIRST_ID_TEXT = 169,    // up to 33 bytes
    CALLREC_OFF_SECOND_NAME_LEN = 320,  // u8, then the name (up to 99 bytes)
    CALLREC_OFF_SECOND_ID = 424,        // u32 second party id
    CALLREC_OFF_SECOND_ID_TEXT_LEN = 428,
    CALLREC_OFF_SECOND_ID_TEXT = 429,   // up to 33 bytes
    CALLREC_OFF_CHANNEL = 860,          // u16 channel word (0xFFFF: an empty record)
    CALLREC_OFF_KIND = 872,             // u32 call kind word
};
constexpr u32 CALLREC_FLAG_EMERGENCY = 0x80;
constexpr u32 CALLREC_TYPE_GROUP = 1;
constexpr u32 CALLREC_KIND_GROUP = 1;
