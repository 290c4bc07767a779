// features/signalling/twin.h: the two-instance tone-sequence engine. The DSP sends a prepared
// sequence of tones, or one single tone code, while the radio transmits. Instance A serves the
// tone-digit front end of the networks with a tone profile, instance B the class-2 signalling
// (channel mode 2); each has its own profile and its own transmit descriptor, the engine itself
// (state, DSP link, audio participant 8) is shared, so one instance sends at a time.
//
// Transmit descriptor (84 bytes, the payload of DSP command 23, big-endian words):
//   words 0..31  64 one-byte entries, two per word (even entry in bits 0..7, odd in 8..15); an
//                entry holds the symbol in bits 0..4 and a duration-table index in bits 5..7
//   words 32..39 up to 8 distinct durations (ms) in order of first use
//   word 40      number of entries
//   word 41      lock word: 1 while the descriptor is being sent
// Each element of a build gives two entries: its symbol for the duration of its type, then the
// gap symbol 16 for the gap duration. Types: 0 first duration, 1 second duration, 2 and 3 the
// multiplier times the first or second, 4 the gap duration (skipped at the very start). A build
// starts at entry 0; entries past 63 and a ninth distinct duration are logged and not written.
//
// DSP commands: 20 parameter word, 21 stop, 22 start the loaded descriptor, 23 load it, 24 send one
// tone code, 25 abort.
//
// Calls: the CP task only.
#pragma once
#include "platform/types.h"

constexpr u32 TWIN_DESC_BYTES = 84;
constexpr u32 TWIN_ENTRIES = 64;
constexpr u32 TWIN_DURATIONS = 8;
constexpr u32 TWIN_INPUT_MAX = 32;
constexpr u8 TWIN_GAP_SYMBOL = 16;
constexpr u32 TWIN_PROFILE_A_BYTES = 10;
constexpr u32 TWIN_PROFILE_B_BYTES = 14;

enum : u32 { TWIN_IDLE = 0, TWIN_SENDING_SEQUENCE = 1, TWIN_SENDING_CODE = 2 };
enum : u32 { TWIN_INSTANCE_A = 0, TWIN_INSTANCE_B = 1, TWIN_SINGLE_CODE = 2 };

// A client's profile: u16 tone duration, u16 second duration, u16 gap duration (also the engine's
// parameter word), u8 multiplier; instance B's carries four more bytes the engine does not read.
struct TwinProfile {
    u16 first_ms;
    u16 second_ms;
    u16 gap_ms;
    u8 multiplier;
    u8 pad;
    u8 extra[6];
};
static_assert(sizeof(TwinProfile) == 14);

// What a client hands to a build: at most 32 symbols and their element types.
struct TwinInput {
    u16 count;
    u32 symbols[TWIN_INPUT_MAX];
    u32 types[TWIN_INPUT_MAX];
};

struct TwinDescriptor {
    u8 bytes[TWIN_DESC_BYTES];
};
u16 twin_desc_word(const TwinDescriptor &d, u32 word);
// Entry i: symbol and duration in ms (0 when its index names no duration).
struct TwinEntry {
    u8 symbol;
    u16 ms;
};
TwinEntry twin_desc_entry(const TwinDescriptor &d, u32 index);

// Per instance.
void feat_twin_alloc_a(void);
void feat_twin_alloc_b(void);
void feat_twin_free_a(void);
void feat_twin_free_b(void);
u32 feat_twin_apply_profile_a(const TwinProfile *profile);
u32 feat_twin_apply_profile_b(const TwinProfile *profile);
// Builds the instance's descriptor from input: 1 built, 0 refused (more than 32 elements, or the
// descriptor locked). *descriptor (may be null) points at the instance's descriptor.
u32 feat_twin_build_a(const TwinInput *input, const TwinDescriptor **descriptor);
u32 feat_twin_build_b(const TwinInput *input, const TwinDescriptor **descriptor);
u32 feat_twin_load_a(void);
u32 feat_twin_load_b(void);
void feat_twin_lock_a(void);
void feat_twin_lock_b(void);
void feat_twin_end_a(void);
void feat_twin_end_b(void);
void feat_twin_reset_a(void);
void feat_twin_reset_b(void);

// The channel-load hook of instance A's networks: audio participant 8 takes part.
void feat_twin_audio_state(void);

// Shared.
u32 feat_twin_busy(void);
u32 feat_twin_get_mode(void);
u32 feat_twin_get_state(void);
u32 feat_twin_set_param(const u16 *word);
// Sends the pending parameter word when audio participant 8 is ready (the audio layer runs it when
// the participant becomes ready).
void feat_twin_send_param(void);
u32 feat_twin_load(const TwinDescriptor *descriptor);
u32 feat_twin_start(u32 instance);
void feat_twin_end(void);
u32 feat_twin_send_code(u32 code, u32 instance);
void feat_twin_abort(void);
void feat_twin_reset(void);
void feat_twin_init(void);

// The instance's descriptor (null when not allocated) and profile, for tests and reports.
const TwinDescriptor *feat_twin_descriptor(u32 instance);
void feat_twin_reset_for_tests(void);

enum : s32 {
    TWIN_EVLOG_REALLOC_A = 135,     // instance A's descriptor existed at allocation (0, 0)
    TWIN_EVLOG_REALLOC_B = 137,     // instance B's descriptor existed at allocation (0, 0)
    TWIN_EVLOG_ENTRY_FULL = 299,    // an element past the 64 entries was not written (pos, count)
    TWIN_EVLOG_DURATIONS_FULL = 300, // a ninth distinct duration: the build stops (ms, pos)
    TWIN_EVLOG_GAP_FULL = 304,       // the gap entry past the 64 entries: the build stops (pos, n)
    TWIN_EVLOG_GAP_DURATION = 305,   // no free index for the gap duration: the build stops (ms, pos)
    TWIN_EVLOG_END_INSTANCE = 417,   // the end of a sending instance not known (instance, 0)
};
