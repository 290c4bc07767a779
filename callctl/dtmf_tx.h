// callctl/dtmf_tx.h: the tone-digit transmitter's front end for the networks with a tone profile
// (instance A). A tone request (CP 0x180B, built by the operation registry) asks for live keying,
// the digits of a text or a stored digit sequence; the front end asks the transmit arbitration
// for the transmitter (requester kind 2, class 9 for keying, 8 for a sequence) under an RF client
// whose kind is the request's registry slot, so every request is answered to the registry: the
// arbitration's acceptance, refusal or end, or an immediate refusal (busy, empty sequence).
//
// Calls: the CP task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId DTMF_MSG_REQUEST_A = 0x180B;  // 36 bytes, see below
constexpr MessageId DTMF_MSG_STOP = 0x1845;

// Body of 0x180B from byte 8: u32 request value; u8 slot (the RF client kind); u8 flags (bit 7
// RF flag 2, bit 6 RF flag 1); u16 pad; u32 mode (1 live keying, 0 text, other: stored sequence);
// u32 stored source (0, 1, 2); u32 stored selector; u32 text handle; u8 flags (bit 5 data link).
enum : u32 { DTMF_MODE_TEXT = 0, DTMF_MODE_KEYING = 1 };

// Mode classes of requester kind 2 and the immediate result codes.
enum : u32 { DTMF_CLASS_A_SEQUENCE = 8, DTMF_CLASS_A_KEYING = 9 };
enum : u32 {
    DTMF_RESULT_BUSY = 0x1000,
    DTMF_RESULT_EMPTY = 0x800,          // an empty sequence without a source
    DTMF_RESULT_EMPTY_SOURCE = 0x80000, // an empty sequence from an existing source
};

constexpr u32 DTMF_SEQ_MAX = 32;
// Digit classes.
enum : u32 {
    DTMF_DIGIT = 0,
    DTMF_DIGIT_ALT = 1,
    DTMF_DIGIT_FIRST = 2,
    DTMF_DIGIT_ALT_FIRST = 3,
    DTMF_DIGIT_PAUSE = 4,
};

struct ToneSequence {
    u16 count;
    u32 codes[DTMF_SEQ_MAX];
    u32 classes[DTMF_SEQ_MAX];
};

// 0-13: ordinary, 14 and 15: alternate, above: pause. While *first is set a digit of 15 or less
// is raised by 2 and *first cleared.
u32 dtmf_classify_digit(u32 code, u8 *first);
// The sequence of a text: 1 built (count may be 0), 0 when the text has more than 32 characters.
u32 dtmf_text_sequence(const char *text, ToneSequence *out);

// The text behind a request's text handle (the tone-request machine keeps it; system/ wires it).
void dtmf_set_text_source(const char *(*text_of)(u32 handle));

void dtmf_a_on_request(const TaskMessage *message);  // CP 0x180B
void dtmf_on_stop(void);                             // CP 0x1845
u8 dtmf_a_is_busy(void);
u8 dtmf_a_holds_sequence(void);
void dtmf_a_reset_for_tests(void);

enum : s32 {
    DTMF_EVLOG_TEXT_TOO_LONG = 7520,  // a text of more than 32 digits was refused (length, slot)
};
