// radio_hw/dsp_diag.h: the DSP's diagnostics: the fatal report, the peak and free-resource
// monitors polled once a second (the IO_LO_HP poll posts each poll to the CP task), the link echo
// test and the DSP data log (both driven by the instrumentation).
//
// The monitors keep their worst values in NV items 45 (two free-resource low marks) and 46 (four
// peak high marks). A changed mark is written at most once a minute (the wait writes every change
// it collects) and at power-down through the deferred writers' flush, so the flash is not worn by
// a mark that moves every second.
//
// Calls: the posts from any task; the polls, enables, echo and log in the CP task; the fatal
// report in IO_HI. Failures (all our own DSP): a fatal report of severity 2 or more and free
// resources of 127 or less restart the radio through fatal; a log setting index of 8 or more and
// an entry age of 100 or more are callers' faults (fatal).
#pragma once
#include "platform/types.h"

constexpr u32 DSP_DIAG_NV_FREE = 45;   // 4 bytes: two big-endian u16 (defaults 2560, 1536)
constexpr u32 DSP_DIAG_NV_PEAKS = 46;  // 8 bytes: four big-endian u16
constexpr u32 DSP_DIAG_NV_WRITE_MS = 60'000;
constexpr u16 DSP_DIAG_FREE_A_AUX = 2560;
constexpr u16 DSP_DIAG_FREE_B_AUX = 1536;
constexpr u16 DSP_DIAG_FREE_RECORD = 191;  // at or below: recorded
constexpr u16 DSP_DIAG_FREE_FATAL = 127;   // at or below: fatal
constexpr u32 DSP_DIAG_ECHO_INTERVAL_US = 1000;
constexpr u32 DSP_DIAG_ECHO_TIMEOUT_MS = 10;
constexpr u32 DSP_DIAG_ECHO_MAX_US = 10'000;
constexpr u32 DSP_LOG_ENTRIES = 100;
constexpr u32 DSP_LOG_SETTINGS = 8;
constexpr u16 DSP_LOG_SETTING_DEFAULT = 50;

// Each posts one deferred call of its poll to the CP task (6). The IO_LO_HP poll calls them once
// a second, 500 ms apart.
void dsp_post_peakmon_poll(void);
void dsp_post_resmon_poll(void);
void dsp_peakmon_poll(void *unused);
void dsp_resmon_poll(void *unused);
// Called by the CP task's late initialisation: enable and read the stored marks.
void dsp_peakmon_enable(void);
void dsp_resmon_enable(void);
void dsp_resmon_read(u16 out[2]);
void dsp_resmon_clear(void);
void dsp_peakmon_read(u16 out[4]);
void dsp_peakmon_clear(void);
// The marks still held in RAM go to NV (the power-down flush; registered at enable).
void dsp_diag_flush(void);

// The DSP's fatal report (opcode 55) in IO_HI: {u16 severity, u16 pad, u32 a, u32 b}.
void dsp_on_fatal_report(const u8 *record);
// Points opcodes 55 (IO_HI), 76 and 106 (CP) at their receivers (system wiring).
void dsp_diag_register(void);

// Link echo test.
struct DspEchoStats {
    u32 count;
    u32 errors;
    u32 timeouts;
    u32 average_us;
    u32 maximum_us;
    u32 minimum_us;
};
u32 dsp_echo_start(void);
u32 dsp_echo_stop(void);
void dsp_echo_stats(DspEchoStats *out);
void dsp_echo_on_reply(const u8 *record);  // opcode 76's nine words, CP task

// DSP data log.
void dsp_log_enable(void);
void dsp_log_disable(void);
void dsp_log_clear(void);
void dsp_log_set(u32 index, u16 value);
void dsp_log_record(const u8 *entry);  // opcode 106's 32 bytes
const u8 *dsp_log_entry(u32 age);      // null when not valid
u8 dsp_log_enabled(void);

void dsp_diag_reset_for_test(void);

enum : s32 {
    DSP_DIAG_EVLOG_FREE_A = 79,        // free resource A at or below 191 (A, 2560)
    DSP_DIAG_EVLOG_FREE_B = 93,        // (B, 1536)
    DSP_DIAG_EVLOG_CLOCK_BACK = 146,   // the microsecond clock went backwards (now, sent)
    DSP_DIAG_EVLOG_FATAL_REPORT = 880, // a DSP fatal report of severity 0 or 1 (b, a)
    DSP_DIAG_EVLOG_NV = 41041,         // the marks could not be written yet (item, 0)
};
