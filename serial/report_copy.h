// serial/report_copy.h: the layout of the report copies the location side sends to the PERS
// task, shared by the sender (location/locrep_textroute.cpp) and every reader (the serial command
// interface's text lines, the unit reports).
//
// Two messages carry it: 0x2C40, a report's copy (the radio's own reports and other units'
// reports), and 0x2C38, the message store's text for the serial interface's PDU requests. Both
// are the text's length plus 89 bytes:
//
//   0   message head (u16 length, u16 id, u32 kind)
//   8   the 76-byte unit record: u32 unit id, u8 alias length, the alias (67 bytes), u32 type
//       word at 0x50 (the report's kind; 2 for the message store's text)
//   84  last-part byte (0x54)
//   85  own-copy byte (0x55; 1: the radio's own report, which the unit reports leave alone)
//   86  the text (0x56), then its terminator and two spare bytes
//
// The words are in host order: the message stays in memory. The header sits with its reader
// because the location side already reaches serial/ and serial/ may not reach back.
#pragma once
#include <cstring>

#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId LOCREP_MSG_REPORT_COPY = 0x2C40;
constexpr MessageId LOCREP_MSG_STORE_COPY = 0x2C38;

enum : u32 {
    LOCREP_COPY_UNIT = 8,
    LOCREP_COPY_ALIAS_LENGTH = 12,
    LOCREP_COPY_ALIAS = 13,
    LOCREP_COPY_ALIAS_FIELD = 67,
    LOCREP_COPY_TYPE = 0x50,
    LOCREP_COPY_LAST = 0x54,
    LOCREP_COPY_OWN = 0x55,
    LOCREP_COPY_TEXT = 0x56,
    LOCREP_COPY_EXTRA = 89,
    LOCREP_COPY_RECORD = 76,
};
static_assert(LOCREP_COPY_UNIT == sizeof(TaskMessage));
static_assert(LOCREP_COPY_ALIAS_LENGTH == LOCREP_COPY_UNIT + 4);
static_assert(LOCREP_COPY_ALIAS == LOCREP_COPY_ALIAS_LENGTH + 1);
static_assert(LOCREP_COPY_ALIAS + LOCREP_COPY_ALIAS_FIELD == LOCREP_COPY_TYPE);
static_assert(LOCREP_COPY_TYPE + 4 - LOCREP_COPY_UNIT == LOCREP_COPY_RECORD);
static_assert(LOCREP_COPY_LAST == LOCREP_COPY_UNIT + LOCREP_COPY_RECORD && LOCREP_COPY_LAST == 84);
static_assert(LOCREP_COPY_OWN == LOCREP_COPY_LAST + 1 && LOCREP_COPY_TEXT == LOCREP_COPY_OWN + 1);
static_assert(LOCREP_COPY_EXTRA == LOCREP_COPY_TEXT + 3);

// The fixed part of a copy.
struct LocrepCopyHead {
    u32 unit;
    u8 alias_length;                     // at most LOCREP_COPY_ALIAS_FIELD - 1
    char alias[LOCREP_COPY_ALIAS_FIELD];
    u32 type;
    u8 last;
    u8 own;
};

// Writes the fixed part into a copy of at least LOCREP_COPY_EXTRA bytes (the head and the text
// are the caller's); a longer alias is cut to the field.
inline void locrep_copy_put(u8 *message, const LocrepCopyHead &h) {
    std::memcpy(message + LOCREP_COPY_UNIT, &h.unit, 4);
    const u8 alias = h.alias_length < LOCREP_COPY_ALIAS_FIELD
                         ? h.alias_length
                         : static_cast<u8>(LOCREP_COPY_ALIAS_FIELD - 1);
    message[LOCREP_COPY_ALIAS_LENGTH] = alias;
    std::memset(message + LOCREP_COPY_ALIAS, 0, LOCREP_COPY_ALIAS_FIELD);
    std::memcpy(message + LOCREP_COPY_ALIAS, h.alias, alias);
    std::memcpy(message + LOCREP_COPY_TYPE, &h.type, 4);
    message[LOCREP_COPY_LAST] = h.last;
    message[LOCREP_COPY_OWN] = h.own;
}

// Reads a copy of length bytes: its fixed part, and the text (from LOCREP_COPY_TEXT to its
// terminator or the message's end). False, with nothing read, when the message is shorter than
// the fixed part.
struct LocrepCopyText {
    const char *text;
    u32 length;
};
inline bool locrep_copy_get(const u8 *message, u32 length, LocrepCopyHead *h, LocrepCopyText *t) {
    if (length < LOCREP_COPY_TEXT) {
        return false;
    }
    std::memcpy(&h->unit, message + LOCREP_COPY_UNIT, 4);
    h->alias_length = message[LOCREP_COPY_ALIAS_LENGTH] < LOCREP_COPY_ALIAS_FIELD
                          ? message[LOCREP_COPY_ALIAS_LENGTH]
                          : static_cast<u8>(LOCREP_COPY_ALIAS_FIELD - 1);
    std::memcpy(h->alias, message + LOCREP_COPY_ALIAS, LOCREP_COPY_ALIAS_FIELD);
    std::memcpy(&h->type, message + LOCREP_COPY_TYPE, 4);
    h->last = message[LOCREP_COPY_LAST];
    h->own = message[LOCREP_COPY_OWN];
    t->text = reinterpret_cast<const char *>(message + LOCREP_COPY_TEXT);
    u32 n = 0;
    while (LOCREP_COPY_TEXT + n < length && t->text[n] != '\0') {
        ++n;
    }
    t->length = n;
    return true;
}
