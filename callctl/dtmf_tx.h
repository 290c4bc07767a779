// callctl/dtmf_tx.h: the tone-digit transmitter's front end for the networks with a tone profile
// (instance A of the two-instance tone engine, features/signalling/twin.h). A tone request
// (CP 0x180B, built by the operation registry) asks for live keying, the digits of a text or a
// stored digit sequence; the front end asks the transmit arbitration
// for the transmitter (requester kind 2, class 9 for keying, 8 for a sequence) under an RF client
// whose kind is the request's registry slot, so every request is answered to the registry: the
// arbitration's acceptance, refusal or end, or an immediate refusal (busy, empty sequence).
//
// A granted keying drives the digit sequencer: each keyed digit is one tone code of the engine,
// the end of the keyed digits posts 0x0C45 to PERS. A granted sequence becomes the engine's
// descriptor (each digit's class is its element type) and is sent whole; its transmission ends
// once the descriptor's tones and the profile's tail time have passed.
//
// Calls: the CP task only.
#pragma once
#include "features/signalling/dtmf_b_ops.h"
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
enum : u32 { DTMF_CLASS_B_SEQUENCE = 3, DTMF_CLASS_B_KEYING = 4 };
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

// A network's tone profile for instance A (kept with the loaded channel): times in ms.
struct ToneProfile {
    u8 valid;
    u16 digit_ms;    // the tone of 0-9 and A-D
    u16 symbol_ms;   // the tone of # and *
    u16 gap_ms;      // the silence after each tone
    u16 lead_in_ms;  // before the first keyed digit; a sequence's first RF timing value
    u16 tail_ms;     // a sequence's second RF timing value
    u16 period_ms;   // from one keyed digit to the next
    u8 engine_byte;  // the engine's multiplier of the first digit's tone
    u16 level;
    u8 local_tone;   // keyed digits sound locally
};

// 0-13: ordinary, 14 and 15: alternate, above: pause. While *first is set a digit of 15 or less
// is raised by 2 and *first cleared.
u32 dtmf_classify_digit(u32 code, u8 *first);
// The sequence of a text: 1 built (count may be 0), 0 when the text has more than 32 characters.
u32 dtmf_text_sequence(const char *text, ToneSequence *out);

// The text behind a request's text handle (the tone-request machine keeps it; system/ wires it).
void dtmf_set_text_source(const char *(*text_of)(u32 handle));

// The network's profile from the configuration: its profile key (network field 0x11526) names a
// network profile (record 0x143), which names a tone-timing record (0x148); the level word is
// database 0's field 0x3604. No profile with the key, or a configuration not open: not valid.
void tmsg_load_net_profile(u16 network, ToneProfile *profile);
// A valid profile goes to instance A and the engine's instance A; an invalid one changes nothing.
void tmsg_apply_net_profile(const ToneProfile *profile);
void tmsg_alloc_tx_buffer(void);
void dtmf_a_reset(void);
void tmsg_free_tx_buffer(void);
u8 dtmf_get_profile_flag(void);
// The end of a keyed transmission: the sequencer stops; the audio route request 0x20 stays for
// the 150 ms release time.
void dtmf_a_end_keying(void);
// The element count of a stored sequence's field at an instance (instance 0: none, answer 0).
u32 dtmf_count_stored_digits(u32 field, u16 instance, u32 *count);
// The stored sequence of the loaded network's profile: 1 with the sequence when its instance
// exists (count 0 when it is empty or refused), 0 without.
u32 dtmf_stored_sequence(u32 source, u32 selector, ToneSequence *out);

void dtmf_a_on_request(const TaskMessage *message);  // CP 0x180B
void dtmf_on_stop(void);                             // CP 0x1845
u8 dtmf_a_is_busy(void);
u8 dtmf_a_holds_sequence(void);
void dtmf_a_reset_for_tests(void);

enum : s32 {
    DTMF_EVLOG_TEXT_TOO_LONG = 7520,  // a text of more than 32 digits was refused (length, slot)
    DTMF_EVLOG_STORED_TOO_LONG = 7521,// a stored sequence of more than 32 digits (count, field)
    DTMF_EVLOG_STORED_SHORT = 7522,   // a stored sequence read short: refused (read, count)
    DTMF_EVLOG_DIGIT_REFUSED = 7523,  // the engine refused a keyed digit (code, state)
    DTMF_EVLOG_ENGINE_NOT_READY = 7524,// a granted sequence found the engine's audio not set up:
                                       // the transmission ends at once (count, instance)
    DTMF_EVLOG_PROFILE_B_MISSING = 7525,// instance B's profile lacks a field: not applied
                                        // (field, network)
    DTMF_EVLOG_NO_TEXT = 7526,          // an instance-B text request names no kept text
                                        // (handle, slot)
};

// Instance B serves channel mode 2 (the channel-mode switch reaches it through
// features/signalling/dtmf_b_ops.h). Its requests come from 0x1809 as signalling transmit
// descriptors: kind 8 live keying (class 4), 7 the digits of the text named by argument 1,
// 0, 1, 3 and 5 the stored sequence of field 0x14202 at the instance in the argument word, 4 that
// of field 0x14102, any other kind no sequence; a sequence goes out as class 3, its lead-in left
// out when option bit 14 is set. Only keying makes instance B busy.
enum : u32 { DTMF_B_TEXT = 7, DTMF_B_KEYING = 8 };

// The network's instance-B profile: the network's fields, its system-table entry (0x11523) and the
// tone-timing record (0x13F) that the entry names. A missing field leaves it not valid (event).
void dtmf_load_profile_b(u16 network, ToneProfileB *profile);
// A valid profile goes to instance B and the engine's instance B; an invalid one changes nothing.
void dtmf_apply_profile_b(const ToneProfileB *profile);
void dtmf_b_alloc_tx_buffer(void);
void dtmf_b_reset(void);
void dtmf_b_free_tx_buffer(void);
void dtmf_b_on_request(const SignalTxDescriptor *request);
// The end of a keyed transmission: not busy, the sequencer stops.
void dtmf_b_end_keying(void);
u8 dtmf_b_is_busy(void);
u8 dtmf_b_holds_sequence(void);
// 1 when the profile's local-tone flag is set and the running request did not ask for none.
u8 dtmf_b_sidetone_allowed(void);
const ToneProfileB &dtmf_b_profile(void);
// The text behind an instance-B request's argument 1.
void dtmf_b_set_text_source(const char *(*text_of)(u32 handle));
void dtmf_b_reset_for_tests(void);
