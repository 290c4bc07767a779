// features/signalling/toneseq.h: the receive side of tone-sequence signalling (class 3, and
// class 5 with class field 3): the tone-code matcher, the sequencer that collects received tones
// with their durations, and the decision machine that tells which configured call format (up to
// four candidate slots of the activated profile) was received.
//
// Tone-code matcher (mode 5): a table of 32 {code, mask} entries built from the activated
// profile's 16 window values (the tone codes, at most 99) and their size codes (the masks: three
// bits per candidate slot, the slot's tone type 1..4). For the codes 50, 57, 61, 63, 67, 70, 72,
// 75, 78, 80, 82, ..., 98 the code one above is added from entry 16 on with the same mask, so
// the neighbouring code the DSP may report for the same tone matches too. A reported code gives
// the OR of the masks of its entries (its set); codes above 254 or an empty set are silence.
//
// Sequencer: sets and durations become pairs {set, duration} (0xFFFF a gap); pairs closer than
// the 100 ms inter-tone interval that carry one set are merged; complete pairs pass a duration
// window (the profile's windows 1..4) on their way to the decision machine. A sequence is
// supervised for 15000 ms. The callbacks of feat_sigprof_set_callbacks are used: may_start()
// before a sequence is accepted (answer 0: asked again after 300 ms), scan_hold(1) while a
// sequence runs and scan_hold(0) at its end; completion(result) with the decided slot's option
// (0, 1 or 2: which channel report flag enabled the report).
//
// Decision machine states: 0 idle, 1 waiting for a first tone, 2 first tone evaluated, 3 gap
// after it, 4 second tone, 5 decided. Without a read tone table the fixed formats apply: a single
// type-2 tone (option 0), a single type-4 tone (option 1), a type-3 tone then a type-4 tone
// (option 2), each duration within its window.
//
// Calls: the CP task; feat_tonedec_post_code from any task. Timers post to the CP task.
// Failures: steps the state does not allow and candidate counts above 4 are recorded; nothing
// received stops the radio.
#pragma once
#include "features/signalling/sigprof.h"
#include "platform/types.h"

constexpr u16 TONESEQ_SET_NONE = 0xFFFF;
constexpr u16 TONESEQ_SET_DEFAULT = 0xFFFE;
constexpr u32 TONEDEC_ENTRIES = 32;
constexpr u16 TONEDEC_SILENCE_ABOVE = 254;
constexpr u32 TONEDEC_STEP_MS = 20;          // added for a repeated report
constexpr u32 TONESEQ_SUPERVISION_MS = 15000;
constexpr u32 TONESEQ_START_WAIT_MS = 300;
constexpr u32 TONESEQ_INTERVAL_MS = 100;
constexpr u32 TONESEQ_GAP_EXTRA_MS = 100;
constexpr u32 SEQDEC_SLOTS = 4;

struct TonedecEntry {
    u16 code;
    u16 mask;
};

// The decided slot: its first and second tone types (second 0 for a single tone), the option.
struct SeqdecResult {
    u32 slot;
    u16 first_type;
    u16 second_type;
    u32 option;
    u16 gap_marker;
};
using SeqdecResultFn = void (*)(const SeqdecResult &result);

// ---- matcher ----
void feat_tonedec_load(const SigActiveProfile &profile);
void feat_tonedec_reset(void);
void feat_tonedec_post_code(u16 code);
void feat_tonedec_on_code(u16 code);
// The DSP's tone-step report (opcode 21: big-endian u16 code, u16 step ms) in the CP task.
void feat_tonedec_on_report(const u8 *record, u32 size);
u32 feat_tonedec_table(TonedecEntry out[TONEDEC_ENTRIES]);  // the entry count

// ---- sequencer ----
// Starts the receive side for the activated profile (mode 3 or 5); stops it when stop is set.
void feat_toneseq_start(const SigActiveProfile &profile);
void feat_toneseq_stop(void);
void feat_toneseq_on_change(u16 set, u16 duration);
void feat_toneseq_set_corrections(u16 a, u16 b, u8 zero);
void feat_toneseq_corrections(s32 *start, s32 *end);
void feat_toneseq_reset(u32 flush);
void feat_toneseq_close(void);
void feat_toneseq_merge(u32 final);

// ---- decision ----
void feat_seqdec_set_count(u32 count);
void feat_seqdec_reset(void);
void feat_seqdec_set_result(SeqdecResultFn fn);  // null: completion(option)
u32 feat_seqdec_state(void);
u32 feat_seqdec_entry_kind(u16 type, u32 slot);
u32 feat_seqdec_entry_is_second(u16 type, u32 slot);
u32 feat_seqdec_entry_partner(u16 partner, u32 slot);
u32 feat_seqdec_entry_option(u16 type, u16 partner, u32 slot);

void feat_toneseq_reset_for_tests(void);

// Event lines (aux1, aux2).
enum : s32 {
    SEQDEC_EVLOG_COUNT = 176,       // a candidate count above 4, clamped (count, 0)
    SEQDEC_EVLOG_CANDIDATES = 272,  // more than 4 candidates remained (count, 0)
    SEQDEC_EVLOG_STEP = 513,        // a step the decision state does not allow (state, set)
};
