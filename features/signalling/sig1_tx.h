// features/signalling/sig1_tx.h: class-1 transmit sequences. A class-1 request (0x1809 in channel
// mode 1) becomes a sequence of tone symbols, each with a duration class; radio channel control is
// asked for the transmission and, once it is granted, the sequence goes to the DSP as its
// sequence record (command 64) and the transmission ends when the record's tones have sounded.
//
// Symbols: 0-9 digits, 10-15 the tones A-F, 16 the gap ("-"), 17 the group symbol ("G", replaced
// by the configured one), 18 "V", 19 "Q", 20 "X", 21 the end of a list, 22 silence.
//
// Requests carried, by kind:
//   0  the dial text of CP 0x1814 (one segment of kind 6); without one, as kind 3;
//   1  the fixed sequence {13, 6} where the network asks for it (0x11522), else as kind 3;
//   2  the system's second code (none: the plain channel);
//   3, 5  the call-format list (record 0x131) of the call number in the argument word;
//   4  the template-driven list of the identity number in the argument word (0: none);
//   6  a text of symbols: "-" a gap, "V" a number position filled with argument byte A
//      formatted as type argument byte B, any other character its own tone;
//   7  the template-driven list checked position by position against a text ("X" takes the
//      text's symbol, "V" and "Q" keep their own, every other position must be equal);
//   9  the transmit template's runs with the identity code and the radio's own identity.
// In the call-format and template-driven lists, the first segment of kind 8 is the number
// segment: argument byte A formatted as type argument byte B (empty when that fails).
// Kinds 8 and 10, a request while a sequence waits for its transmission, any other kind, and a
// list that cannot be built ask for the plain channel.
//
// Segments: a kind and up to 12 symbols; a list holds at most 9. The duration class of a symbol
// follows its segment's kind (0: 3; 1, 3, 5, 7, 11: 2; 2, 4, 6, 9, 10: 0 for the first symbol of
// the sequence, else 6; 8: 1; 12: 5; 13: 4).
//
// DSP sequence record (86 bytes, big-endian words): word 0 the indices of the tone duration (bits
// 13-15) and the gap duration (bits 5-7), bit 12 set, 0x10 in bits 0-4; words 1-32 64 one-byte
// entries, two a word (even entry low), symbol in bits 0-4 and duration index in bits 5-7; words
// 33-40 up to 8 distinct durations in order of first use; word 41 entries + 2; word 42 the
// direction (0 after a transmission).
//
// Calls: the CP task.
#pragma once
#include "features/signalling/sig1.h"
#include "platform/types.h"
#include "runtime/message.h"

struct SignalTxDescriptor;

enum : u32 {
    SIG1_SYM_GAP = 16,
    SIG1_SYM_GROUP = 17,
    SIG1_SYM_VAR = 18,
    SIG1_SYM_QUERY = 19,
    SIG1_SYM_ANY = 20,
    SIG1_SYM_END = 21,
    SIG1_SYM_SILENT = 22,
};
constexpr u32 SIG1_SEQ_MAX = 64;
constexpr u32 SIG1_DSP_RECORD_BYTES = 86;
constexpr u32 SIG1_DSP_DURATIONS = 8;
constexpr u32 SIG1_LONG_PAUSE_MS = 500;
constexpr MessageId SIG1_NOTE_GROUP_SENT = 0x0C38;  // to PERS: the group symbol went out
constexpr u32 SIG1_MODE_CLASS = 5;                  // requester kind 2's class of class 1

struct Sig1Pending {
    u32 count;
    u32 symbols[SIG1_SEQ_MAX];
    u32 classes[SIG1_SEQ_MAX];  // duration classes 0..6
};

// 1 and the symbol of a character of the table; 0 for any other.
u32 sig1_char_to_symbol(u32 *out, char ch);
// A number as symbols ended by 21 (out holds at least 3): type 0 nothing; type 1 a value up to 15
// as one symbol, nothing for 16..100; type 2 a value up to 99 as two digits, tens first, nothing
// for 100. 1 written, 0 failed (a larger value or another type).
u32 sig1_format_number(u32 value, u32 type, u32 *out);
// Fills the DSP record from the sequence and the applied class data: 1 built, 0 refused (a ninth
// distinct duration or more than 64 entries). *group_sent: the configured group symbol took a
// class-0 or class-6 position.
u32 sig1_build_dsp_sequence(const Sig1Pending &pending, const Sig1ClassData &c, u32 silent_gaps,
                            u8 out[SIG1_DSP_RECORD_BYTES], u32 *group_sent);

// Segments and segment lists.
constexpr u32 SIG1_SEGMENTS = 9;
constexpr u32 SIG1_SEGMENT_SYMBOLS = 12;
struct Sig1Segment {
    u32 kind;
    u32 count;
    u32 symbols[SIG1_SEGMENT_SYMBOLS];
};
struct Sig1SegmentList {
    u32 count;
    Sig1Segment seg[SIG1_SEGMENTS];
};
// The identity-code sets of an identity record (0x14C): 0 (0x14C00), 10 (0x14C01), 9 (0x14C02)
// and 8 (0x14C03), each naming a code record 0x11E whose field 0x11E02 holds the symbols.
// Writes up to 12 symbols and answers their count (0 when the identity or code is absent).
u32 sig1_code_segment(u32 identity, u32 set, u32 out[SIG1_SEGMENT_SYMBOLS]);
// The 9-segment call-format list of a call number (segment i from field 0x13102 + i: even i a
// digit list, odd i a count of separators); *flag set when segment 0 is not empty. False (with
// an event) when a count of separators exceeds a segment.
bool sig1_call_format_list(u32 call, Sig1SegmentList *list, u32 *flag);
// The identity digits of the value-1 list (0x11D03) right-aligned to run symbols, zero-filled
// (its last run digits when it is longer). Answers run.
u32 sig1_own_id_digits(u32 out[SIG1_SEGMENT_SYMBOLS], u32 run);
// The template-driven list of an identity number: false (with an event) when it needs more
// than 9 segments or a separator run longer than a segment. *flag: symbols follow the code of
// set 0.
bool sig1_template_list(const Sig1TxTemplate &t, u32 identity, Sig1SegmentList *list, u32 *flag);
// The sequence the network's transmit template gives an identity number, as characters ended
// with 0: the number of characters, 0 when the list is empty, cannot be built, holds a symbol
// without a character, or is not shorter than max.
u32 sig1_template_text(u16 network, u32 identity, char *text, u32 max);
// CP 0x1814: the dial text of kind 0 (flag byte at 8, the text of at most 12 characters and its
// terminator from 9).
constexpr MessageId SIG1_MSG_DIAL_TEXT = 0x1814;
void sig1_set_dial_text(const TaskMessage *message);

// The sequence a request asks for: true with the sequence (and *silent_gaps: the list's silent
// gap flag), false when the request asks for the plain channel.
bool sig1_build_request(const SignalTxDescriptor &d, Sig1Pending *out, u32 *silent_gaps);

// The class-1 request operation and its grant.
void sig1_tx_request(const SignalTxDescriptor *descriptor);
void sig1_tx_granted(u32 result);
// Command 64 with the built record when audio participant 7 is ready.
void sig1_send_dsp_sequence(void);
// The text behind a kind-6 request's argument 1 (system/ wires the owner of the texts).
void sig1_set_text_source(const char *(*text_of)(u32 handle));

bool sig1_tx_pending(void);
const u8 *sig1_dsp_record(void);  // the last record built
void sig1_tx_reset_for_tests(void);

enum : s32 {
    SIG1_EVLOG_TEXT = 11040,       // a kind-6 text refused: too long or outside the alphabet
                                   // (length, position)
    SIG1_EVLOG_RECORD = 11041,     // the sequence does not fit the DSP record: not sent (count, 0)
    SIG1_EVLOG_NOT_KEPT = 11042,   // a kind whose formats this radio does not keep: plain channel
                                   // (kind, 0)
    SIG1_EVLOG_NUMBER = 1044,      // a number that cannot be formatted (value, type)
    SIG1_EVLOG_ROOM = 820,         // the result is longer than its room (length, room)
    SIG1_EVLOG_SEGMENTS = 827,     // segments that do not fit their list or the sequence: not
                                   // sent (symbols or segments, limit)
    SIG1_EVLOG_NO_CHAR = 11043,    // a template symbol without a character: no text (symbol, 0)
};
