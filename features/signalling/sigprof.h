// features/signalling/sigprof.h: tone-sequence signalling (class 3, and class 5 on networks whose
// class field is 3): the signalling profile of the network, loaded at channel load and activated
// when the mode is entered; calls sent as one tone or a pair of tones (DSP command 127); the
// receive windows of the DSP's tone detector (DSP command 71, audio participant 9); the class's
// monitor flag.
//
// Durations and windows are kept in milliseconds (the configuration holds 50 ms units).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

struct SignalTxDescriptor;  // features/signalling/systab.h

constexpr u32 SIGPROF_TONES = 16;
constexpr u32 SIGPROF_WINDOWS = 16;
constexpr u16 SIGPROF_BOUND_EMPTY = 31000;
constexpr u16 SIGPROF_TONE_DEFAULT = 0xFFFE;  // tone index: the default single tone
constexpr u16 SIGPROF_TONE_TEXT = 0xFFFD;     // tone index: two codes in the request's text
constexpr u16 SIGPROF_DEFAULT_CODE = 68;
constexpr u16 SIGPROF_DEFAULT_MS = 1000;
constexpr u32 SIGPROF_REPORT_NONE = 3;

// A tone entry: kind 1 a single tone of the type; kind 0 the type followed by the partner type.
struct SigToneEntry {
    u8 kind;
    u16 type;
    u16 partner;
    u32 option;  // which channel report flag enables a report: 0, 1, 2; 3 none
};

struct SignallingProfile {
    u16 profile;          // network field 0x11523
    u16 tone_format;      // 0x12501, low 16 bits
    u8 option;            // 0x12502, nonzero -> 1
    u16 window_min[4];    // 0x12508, 0x1250A, 0x1250C, 0x1250E (ms)
    u16 window_max[4];    // 0x12509, 0x1250B, 0x1250D, 0x1250F (ms)
    u8 report_flags[3];   // channel fields 0x10509, 0x1050A, 0x1050B, nonzero -> 1
    u8 table_read;        // 1 once the tone table was read
    SigToneEntry tones[SIGPROF_TONES];
    u16 gap_ms;           // 0x12516
    u16 tone_a_ms;        // 0x12513
    u16 tone_b_ms;        // 0x12514
    u16 single_ms;        // 0x12515
    u16 pre_delay_ms;     // 0x12517
    u16 post_delay_ms;    // 0x12518, at least 100
};

// The activated profile: the loaded one plus the receive windows of the DSP's detector.
struct SigActiveProfile {
    SignallingProfile base;
    u16 correction_a;     // 50
    u16 correction_b;     // 50
    u16 decoder_time;     // 0x12507 x 10
    u16 size_codes[SIGPROF_WINDOWS];  // 0x12506, preset 0
    u16 lower[SIGPROF_WINDOWS];       // 0x12504, preset 31000 (empty)
    u16 upper[SIGPROF_WINDOWS];       // 0x12505, preset 31000
    u16 values[SIGPROF_WINDOWS];      // 0x12503, preset 0
    u16 window_count;
    u8 mode;              // 3 or 5
    u8 valid;
};

// The DSP tone record (command 127): 7 words.
struct SigToneRecord {
    u16 kind;       // 0 empty, 1 single tone, 2 tone then gap and second duration, 3 two tones
    u16 tone_a;
    u16 word2;      // kind 3: 255; kind 2: the gap
    u16 word3;      // kind 3: the gap
    u16 duration_a;
    u16 word5;      // kind 3: tone B code; kind 2: the second duration
    u16 word6;      // kind 3: tone B duration
};
constexpr u32 SIGPROF_TONE_RECORD_BYTES = 14;
constexpr u32 SIGPROF_RX_RECORD_BYTES = 104;

using SigCompletionFn = void (*)(u32 result);
using SigMayStartFn = u32 (*)(void);
using SigScanHoldFn = void (*)(u32 flag);

// ---- loading (channel load) ----
void feat_sigprof_load_times(u16 network, SignallingProfile *out);
void feat_sigprof_load_channel_flags(u16 channel, SignallingProfile *out);
void feat_sigprof_load_tone_table(u16 network, SignallingProfile *out);
// The tone entry of a configured code (0 empty, 1..16); false for an unknown code.
bool feat_sigprof_tone_entry(u16 code, SigToneEntry *out);

// ---- mode ----
void feat_sigprof_activate(const SignallingProfile &profile, u32 mode);
void feat_sigprof_set_callbacks(SigCompletionFn completion, SigMayStartFn may_start,
                                SigScanHoldFn scan_hold);
// The installed callbacks (null when none).
SigCompletionFn feat_sigprof_completion(void);
SigMayStartFn feat_sigprof_may_start(void);
SigScanHoldFn feat_sigprof_scan_hold(void);
void feat_sigprof_set_monitor(u8 flag);
u8 feat_sigprof_get_monitor(void);
const SigActiveProfile &feat_sigprof_active(void);
// Size codes 5..16 taken as 8, 16, 24, 32, 64, 128, 192, 256, 512, 1024, 1536, 2048.
u16 feat_sigprof_size_code(u16 code);
// Within the first 15 windows, a window whose lower bound equals the one before it (and is not
// empty) joins it: its size ORed in, the later windows moved down, the last left empty.
void feat_sigprof_merge_windows(SigActiveProfile *profile);
// The receive window record (DSP command 71) of the active profile; false when not valid.
bool feat_sigprof_rx_record(u8 out[SIGPROF_RX_RECORD_BYTES]);
void feat_sigprof_rx_record_send(void);

// ---- transmission ----
void feat_sigprof_tx_request(const SignalTxDescriptor &request);
SigToneRecord feat_sigprof_tx_record(u16 tone_a, u16 duration_a, u16 gap, u16 tone_b,
                                     u16 duration_b);
void feat_sigprof_encode_record(const SigToneRecord &record, u8 out[SIGPROF_TONE_RECORD_BYTES]);
void feat_sigprof_tx_send(void);
void feat_sigprof_tx_end(void);
void feat_sigprof_tx_stopped(void);
u32 feat_tx_lockout_active(void);

// Event lines (aux1, aux2).
enum : s32 {
    SIGPROF_EVLOG_WINDOWS = 11100,  // a window count above 4, clamped (count, 0)
    SIGPROF_EVLOG_NO_DB = 11101,    // configuration database 1 not open (0, 0)
};

// For tests.
SignallingProfile feat_sigprof_loaded_for_tests(void);
SigToneRecord feat_sigprof_record_for_tests(void);
void feat_sigprof_set_loaded_for_tests(const SignallingProfile &profile);
void feat_sigprof_set_active_for_tests(const SigActiveProfile &profile);
void feat_sigprof_reset_for_tests(void);
SigCompletionFn feat_sigprof_completion_for_tests(void);
SigScanHoldFn feat_sigprof_scan_hold_for_tests(void);
