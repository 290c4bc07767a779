// features/signalling/sig1_rx.h: the class-1 receive service. The DSP reports each decoded tone
// as a symbol and the end of each burst; the service assembles the symbols into sequences (the
// repeat tone stands for the symbol before it, a tone repeated without it after the second
// position rejects the sequence), accumulates the sequences of one window separated by 16,
// matches the accumulation against the system's receive template (passes 0-5, 0-9 with flag
// 0x11D05) and the identity lists, and reports a match to PERS with the signalling notice 0x0C37.
//
// Receive states: 0 started, 1 idle after a window, 2 collecting, 3 burst ended, 4 matching, 5
// sequence rejected, 6 rejected burst ended. The match and end-window timers post deferred calls
// to the CP task.
//
// Template entry types: 0 and 1 identity fields, 2 optional, 3 separator, 5 the symbol "C" (12).
// A run of type-3 entries is stored once. Templates longer than 49 stored entries, with more than
// 2 optional entries, a type-0 field over 12 entries or a type-1 field over 13 are refused at
// load (nothing then matches).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"
#include "features/signalling/sig_notice.h"
#include "runtime/message.h"

constexpr u32 SIG1_RX_SYMBOLS = 13;
constexpr u32 SIG1_RX_ACCUM = 49;
constexpr u32 SIG1_RX_TEMPLATE = 49;
constexpr u8 SIG1_SYMBOL_C = 12;

enum : u32 {
    SIG1_RX_STARTED = 0,
    SIG1_RX_IDLE = 1,
    SIG1_RX_COLLECTING = 2,
    SIG1_RX_BURST_ENDED = 3,
    SIG1_RX_MATCHING = 4,
    SIG1_RX_REJECTED = 5,
    SIG1_RX_REJECTED_ENDED = 6,
};
enum : u32 {
    SIG1_STATUS_EXACT = 1,
    SIG1_STATUS_GROUP = 2,
    SIG1_STATUS_PARTIAL = 4,
    SIG1_STATUS_NONE_FLAGGED = 5,
    SIG1_STATUS_NONE = 6,
};

// The 0x0C37 notice is the signalling notice of features/signalling/sig_notice.h: source 0; the
// status; qualifier 1 when the working template holds the symbol "C"; the symbols (codes, not
// characters) of the optional positions at 28, of the type-1 field at 30 and of the type-0 field
// at 43 with their counts at 56, 57 and 58; the best identity list's value at 68.

// The receive template from raw entries: 1 kept, 0 refused (the template is then empty).
u32 sig1_parse_rx_template(const u32 *entries, u32 n);
// The receive buffers: allocated at the service's start, freed at its stop.
void sig1_alloc_receive(void);
void sig1_free_receive(void);

void sig1_rx_symbol(u32 symbol);
void sig1_rx_burst_end(void);
void sig1_match_now(void);
void sig1_end_window(void);
// The voice-activity hold of the network (option 0x11508 and its tone count 0x11528): with the
// option on, the count-th tone of a burst raises voice-activity blocker 7, which stays while
// tones are heard and for lead count x gap + tone ms after a burst (the signalling classes'
// timer of radio_hw/squelch.h, whose 0x102D runs sig1_release_hold); a closed window releases
// it too.
void sig1_set_hold_option(u8 on, u16 count);
void sig1_release_hold(void);
bool sig1_hold_raised(void);
// Command 67 with the tone and gap durations.
void sig1_set_durations(u16 tone_ms, u16 gap_ms);

struct Sig1RxView {
    u32 state;
    u32 accum_count;
    u32 accum[SIG1_RX_ACCUM + 1];
    u32 template_length;
    u32 notes;  // 0x0C37 notices sent
};
Sig1RxView sig1_rx_view(void);
void sig1_rx_reset_for_tests(void);

enum : s32 {
    SIG1_EVLOG_RX_TEMPLATE = 11050,  // a receive template beyond the buffers: refused (n, why)
    SIG1_EVLOG_DUR_GAP = 2646,       // a zero gap duration (continues)
    SIG1_EVLOG_DUR_TONE = 2647,      // a zero tone duration (continues)
};
