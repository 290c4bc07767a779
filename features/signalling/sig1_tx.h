// features/signalling/sig1_tx.h: class-1 transmit sequences. A class-1 request (0x1809 in channel
// mode 1) becomes a sequence of tone symbols, each with a duration class; radio channel control is
// asked for the transmission and, once it is granted, the sequence goes to the DSP as its
// sequence record (command 64) and the transmission ends when the record's tones have sounded.
//
// Symbols: 0-9 digits, 10-15 the tones A-F, 16 the gap ("-"), 17 the group symbol ("G", replaced
// by the configured one), 18 "V", 19 "Q", 20 "X", 21 the end of a list, 22 silence.
//
// Requests carried: kind 6 (a text of symbols: "-" a gap, "V" a number position filled with
// argument byte A formatted as type argument byte B, any other character its own tone), kind 2
// (the system's second code), kind 1 (the fixed sequence {13, 6} where the network asks for it).
// Kinds 8 and 10, a request while a sequence waits for its transmission, and the kinds whose
// call formats and identity codes this radio does not keep ask for the plain channel.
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
};
