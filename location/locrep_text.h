// location/locrep_text.h: the report texts of the sentence routes, built and read without side
// effects: the proprietary "$PP25" sentence that says who reports, why and to whom, its NMEA
// checksum with the format-0 form, the reading of another unit's report text, and the report
// server's short "$PP," commands.
//
// A "$PP25" sentence, fields separated by ",":
//   0 "$PP25"; 1 identity ("%X", empty when 0); 2 the format digit; 3 "D" (modes 1, 3), "d"
//   (mode 2) or empty; 4 the kind letter; 5 the payload; 6 the sequence ("%02X"); 7 the received
//   signal strength ("%.02X" of a byte) while the trunked link is ready; 8 the data access value,
//   and the pending talkgroup after a further "," when the format digit is 2.
// Fields 2 to 6 are written in the long form only; a unit list sentence (kind 4) ends after field
// 6. Field 7 keeps its place (empty) when only field 8 is written. Then "*", two upper-case hex
// digits of the exclusive-or of every character between "$" and "*", and "\r\n".
// Over SAP 48 a sentence of format digit 0 leaves the character before "*" out of its checksum.
//
// Calls: any task (no state).
#pragma once
#include "platform/types.h"

// Report kinds and their letters.
enum : u32 {
    LOCREP_KIND_SERVICE = 1,  // "V"
    LOCREP_KIND_POLL = 2,     // "p"
    LOCREP_KIND_LOOKUP = 3,   // "L"
    LOCREP_KIND_LIST = 4,     // "l"
    LOCREP_KIND_POSITION = 5, // "P"
    LOCREP_KIND_AUTO = 6,     // "A"
};
char locrep_kind_letter(u32 kind);   // 0 for a kind outside 1..6
u32 locrep_kind_of_letter(char c);   // 0 for any other letter

constexpr u32 LOCREP_OWN_IDENTITY = 0xFFFFFF;
constexpr u32 LOCREP_NAME_MAX = 9;  // characters of a network's name in the payload

// One "$PP25" sentence to write.
struct LocrepSentence {
    u32 kind;
    u32 mode;
    u32 identity;      // 0 or LOCREP_OWN_IDENTITY: the radio's own unit id
    u8 sequence;
    const char *payload;  // null: none
};
// What the sentence takes of the radio at the time it is written.
struct LocrepSentenceContext {
    u32 own_unit_id;
    u8 format_digit;   // configuration 0x1451E
    u8 always_long;    // configuration 0x1451D
    u8 link_ready;     // P25 trunked services can be used now: field 7 is written
    s32 signal;        // received signal strength, tenths of a dB
    u8 data_status;    // the data access state can be read: field 8 is written
    u8 data_value_set; // its second word is 0: the configured value is written
    u32 data_value;    // configuration 0x10704 at the state's index
    u32 pending_talkgroup;
};
// The signal strength's byte: -128 below -1280, 127 above 1270, else the tenths divided by 10.
s8 locrep_signal_byte(s32 signal);
// Appends the sentence with "\r\n" at text[length]; the new length, or 0 (text unchanged but for
// its terminator) when it does not fit in size bytes with its terminating 0.
u32 locrep_sentence_append(const LocrepSentence &sentence, const LocrepSentenceContext &context,
                           char *text, u32 length, u32 size);

// The exclusive-or of the characters in [from, to).
u8 locrep_nmea_xor(const char *from, const char *to);
// Every "$PP25" sentence of text whose field 2 begins with "0" gets the checksum that leaves out
// the character before "*" (before a text goes over SAP 48).
void locrep_apply_format0(char *text);

// One received report text, read.
enum : u32 {
    LOCREP_READ_IGNORED = 0,      // empty, a bad checksum, or none of the sentences
    LOCREP_READ_OK = 1,
    LOCREP_READ_STAR_AT_NAME = 2, // "$PP25*": recorded, ignored
    LOCREP_READ_NO_STAR = 3,      // an NMEA sentence without "*": recorded, ignored
};
struct LocrepReadText {
    u32 verdict;
    u8 has_pp;
    u32 identity;
    u8 format;   // the format character's value 0..2, or 0xFF when not one of them
    u32 mode;    // 1 "D", 2 "d", else 0
    u32 kind;    // 0 when no letter matched
    char name[LOCREP_NAME_MAX];  // up to 8 characters, terminated
    u8 sequence;
    const char *rmc;  // the sentences found (into the text), or null
    const char *gga;
};
// Reads text (terminated). A "$PP25" of format "0" is rewritten in place with its full checksum.
LocrepReadText locrep_read_text(char *text);

// A report server's command: at most the first 12 bytes, "$PP," then one or two letters
// (trailing white space and a trailing "*hh" dropped).
enum : u32 {
    LOCREP_COMMAND_NONE = 0,
    LOCREP_COMMAND_LOOKUP = 'L',
    LOCREP_COMMAND_REPORT = 'X',
};
struct LocrepCommand {
    u32 command;     // LOCREP_COMMAND_..., NONE for anything else
    u8 reply_asked;  // the second letter was "Q"
};
LocrepCommand locrep_read_command(const u8 *datagram, u32 length);
