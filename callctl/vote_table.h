// callctl/vote_table.h: the vote scan's channel table (at most 50 channels of a voting list), the
// ranking of their measured signal strengths, the marking of interfering channels, the adaptive
// detect levels and the status lines the vote scan writes to a serial port for test stations.
//
// Signal strengths are in tenths of a dBm; VOTE_NO_RSSI (-2000) means none. Channel indexes follow
// the order of the voting list; VOTE_NONE (50) means no channel.
//
// Calls: the CP task only. The table's timers only post one-byte messages to the CP task
// (VOTE_MSG_DECAY, VOTE_MSG_INTERFERENCE, VOTE_MSG_SC_PERIOD).
// Failures: an empty entry handed to vote_tune_channel and a selected channel above 49 are our
// own faults (fatal). A programmed voting list of more than 50 members gives a table of its first
// 50 in chain order, recorded (VOTE_EVLOG_LONG_LIST). The status-line texts are fixed:
// test stations parse them.
#pragma once
#include "callctl/chan_seq.h"
#include "platform/types.h"
#include "runtime/message.h"

struct PortHandle;

constexpr u16 VOTE_MAX_CHANNELS = 50;
constexpr u16 VOTE_NONE = 50;
constexpr s16 VOTE_NO_RSSI = -2000;
constexpr u32 VOTE_DECAY_MS = 10000;
constexpr u32 VOTE_INTERFERENCE_MS = 5000;
constexpr u32 VOTE_LINE_MAX = 32;  // the longest line ("VS:Partial Digital Preamble") and its CR, rounded up

constexpr u16 VOTE_MSG_DECAY = 0x101F;
constexpr u16 VOTE_MSG_INTERFERENCE = 0x1020;
constexpr u16 VOTE_MSG_SC_PERIOD = 0x1021;
constexpr u16 VOTE_MSG_STATUS_CONFIG = 0x1855;

// A creation of the sample-line period timer found a stale handle (the handle, 0).
constexpr s32 VOTE_EVLOG_PERIOD_TIMER = 929;

struct VoteChannelStatus {
    u16 entry;
    u8 excluded;
    u8 visited;
    u8 sampled;
    u8 valid;
    s16 rssi;
    u8 interfered;
    s16 interference_rssi;
    u32 rank;  // 1 best, 0 not ranked
    u8 adaptive;
    u32 detect_level;
};

struct VoteTuneDescriptor {
    u32 reserved;
    u32 field_0511;
    u32 rx_frequency;
    u8 on_raster;
    u8 field_0504;
    u32 adaptive;
    u32 detect_level;
    u8 enabled;
};

struct VoteSampleResult {
    u8 present;
    s16 rssi;
    u32 detect;  // 0 none; 1 and other values: two grades of detection
    u32 decode;  // 1 decoded in full
    u8 spare;
};

// The descriptor of a tune as the vote scan's machines hand it (force mode flag; the rest follows
// the channel).
struct VoteTuneRequest {
    ScanTuneBlock block;
    u8 force_mode;
};

// --- the table ---------------------------------------------------------------------------------
// Builds the table from the voting list (db1 record 16 instance list): the member chain of its
// records 18, each member's status, descriptor and cleared result; a list of more than 50 members
// gives its first 50. Returns the channel count.
u16 vote_table_build(u16 list);
void vote_table_free(void);
bool vote_table_exists(void);
// For tests and the table's own builder: an empty table of count channels with these entries,
// each channel's adaptive flag and detect level given.
void vote_table_set_for_tests(u16 count, const u16 *entries, const u8 *adaptive,
                              const u32 *detect_levels);

u16 vote_usable_count(void);
u16 vote_get_count(void);
u16 vote_channel_entry(u16 index);
u16 vote_find_channel(u16 entry);
VoteChannelStatus *vote_status(u16 index);
VoteTuneDescriptor *vote_descriptor(u16 index);
VoteSampleResult *vote_result(u16 index);
VoteTuneDescriptor *vote_descriptors(void);
VoteSampleResult *vote_results(void);
void vote_exclude(u16 index);

// Round robin over the usable channels; the pass over the unsampled ones.
void vote_pick_first(u16 *index);
u32 vote_pick_next(u16 *index);
void vote_pass_begin(u16 current, u16 start, u16 *out);
u32 vote_pass_next(u16 *index);

void vote_record_sample(u16 index, u8 valid, s16 rssi);
void vote_take_result(u16 index);
bool vote_result_rssi(u16 index, s16 *rssi);
bool vote_result_decoded(u16 index);
bool vote_result_full(u16 index);
bool vote_result_detected(u16 index);
bool vote_result_detected_1(u16 index);

// Interference. The window of a level L: +-50 below -124.9 dBm, else +-40 (bounds included).
s16 vote_interference_window(s16 level);
void vote_mark_interferer(u16 index, s16 rssi);
void vote_clear_interferer(u16 index);
void vote_clear_all_interferers(void);  // also the interference timer's expiry
bool vote_is_interfering(u16 index);
// The sampling machine's check: dsp_activity and squelch of the present sample.
void vote_check_interference(u16 index, u8 clear, u8 keep, u32 dsp_activity, u32 squelch,
                             s16 present_rssi);

void vote_rank_channels(void);
u32 vote_better_exists(u16 index, s16 rssi);
bool vote_rank_first(u16 *index);
bool vote_rank_next(u16 index, u16 *next);

void vote_raise_detect_level(u16 index);
void vote_decay_detect_levels(void);  // also the decay timer's expiry

// Stages the tune and loads the channel: 0 refused (index beyond the table or excluded), 1 done.
u32 vote_tune_channel(u16 index, const VoteTuneRequest &request);
void vote_prepare_descriptors(void);
void vote_disable_descriptor(u16 index);
void vote_clear_visited(void);
void vote_clear_samples(void);
void vote_select_last_tuned(void);
void vote_clear_selected(void);
u16 vote_get_selected(void);
u16 vote_last_tuned(void);
void vote_set_last_tuned_for_tests(u16 index);  // a stand-in of the tune records its channel

// The voting-system kind: 1 no digital preamble, 2 partial, 3 full (0: no vote scan).
u32 vote_system_kind(u8 preamble_check, u32 preamble_ms, u32 dwell_ms, u32 usable);
void vote_set_system_kind(u32 kind);

// --- status lines ------------------------------------------------------------------------------
enum : u32 {
    VOTE_SEL_CCRT = 0,
    VOTE_SEL_VC = 1,
    VOTE_SEL_VTCT = 2,
    VOTE_SEL_SC = 3,
    VOTE_SEL_SR = 4,
    VOTE_SEL_IC = 5,
    VOTE_SEL_CR = 6,
    VOTE_SEL_VS = 7,
};
enum : u8 { VOTE_Y_INVALID = 0, VOTE_Y_VALID = 1, VOTE_Y_UNDECIDED = 2 };

// The line texts, each ended by a carriage return; out holds VOTE_LINE_MAX bytes. Return the
// length written.
u32 vote_fmt_sample(char *out, bool periodic, u16 index, u8 y, s16 rssi, u32 squelch,
                    u32 dsp_activity, bool interferer, u32 detect_level);
u32 vote_fmt_number(char *out, const char *tag, u32 width, u32 value);
u32 vote_fmt_ic(char *out);
u32 vote_fmt_cr(char *out);
u32 vote_fmt_vs(char *out, u32 kind);

// The configuration (message 0x1855 and its fields) and the period timer's expiry.
void vote_status_configure(u32 selector, u8 on, u16 period_s, PortHandle *port);
void vote_status_restart(void);
// Message 0x1855 (24 bytes): u32 selector at 8, u8 on at 12, u32 at 16 whose low 16 bits are the
// period in seconds, u32 port at 20: the port manager's port number (0 to 15) whose handle takes
// the lines. A short message or another port number is dropped with an event.
void vote_status_on_message(const TaskMessage *message);
constexpr s32 VOTE_EVLOG_CONFIG = 7422;  // 0x1855 dropped: short or no such port (length, port)
// A voting list of more than 50 members: the table holds the first 50 (list, first item left out).
constexpr s32 VOTE_EVLOG_LONG_LIST = 7423;
void vote_status_reset_for_tests(void);
bool vote_line_on(u32 selector);

// The line writers the vote machines call.
void vote_line_sc(u16 index, u8 y, s16 rssi, u32 squelch, u32 dsp_activity);
void vote_line_vc(u16 index, u8 y, s16 rssi, u32 squelch, u32 dsp_activity);
void vote_line_sr(void);
void vote_line_vt_start(void);
void vote_line_vt_end(void);
void vote_line_ct(u32 mark);
void vote_line_cc(u16 index);
void vote_line_rt(void);
void vote_line_rt_clear(void);  // a new vote scan: no lock time is open
void vote_line_vs(void);
