// features/signalling/systab.h: the channel-mode switch. Every network carries a signalling class
// (0 to 7, cfg_network_system_kind) that selects the selective-signalling machinery run beside
// voice on the loaded channel: 0 none, 1 sequential-tone selective calling, 2 the two-instance
// signalling engine, 3 tone-sequence signalling, 4 MDC-1200 bursts, 5 the class of networks of
// other types (tone-sequence signalling too when the network's class field is 3 and its type 3),
// 6 no machinery here (loaded as class 0), 7 none (the mode at start). The switch remembers the
// class in force on the loaded channel (the channel mode), releases what the previous mode held,
// sets up the new one, routes the per-mode hooks of the channel manager and the signalling
// transmit requests (CP 0x1809, 0x180C, 0x1810). It also keeps the table network: the network
// whose system tables are loaded, published to other tasks as one word.
//
// Channel-load order (the channel loader's contract): systab_set_table_network(1, network);
// systab_set_channel_mode(class); systab_apply_class_data(class record); the SIBT and tone
// set-up; systab_hook_channel_applied(); systab_hook_participants(); at the end of every channel
// change systab_leave_channel_mode() then systab_enter_channel_mode(channel).
//
// Calls: the CP task, except systab_get_table_network (any task) and the posting wrappers.
#pragma once
#include "features/signalling/dtmf_b_ops.h"
#include "features/signalling/sig1.h"
#include "features/signalling/sigprof.h"
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    SYSTAB_MODE_NONE = 0,
    SYSTAB_MODE_SEQ_CALL = 1,   // sequential-tone selective calling
    SYSTAB_MODE_ENGINE = 2,     // the two-instance signalling engine
    SYSTAB_MODE_TONE_SEQ = 3,   // tone-sequence signalling
    SYSTAB_MODE_MDC = 4,        // MDC-1200 bursts
    SYSTAB_MODE_OTHER_NET = 5,  // networks of other types
    SYSTAB_MODE_UNUSED = 6,     // no machinery: loaded as mode 0
    SYSTAB_MODE_IDLE = 7,       // at start and after call control initialises
};

// The class record of a channel load: the class, then the class data its loader fills (the
// signalling profile for classes 3 and 5, the class-1 data, instance B's tone profile for class 2).
struct SystabClassRecord {
    u32 signalling_class;
    SignallingProfile profile;
    Sig1ClassData class1;  // class 1
    ToneProfileB dtmf_b;   // class 2: instance B of the tone-digit transmitter
};

// The signalling transmit descriptor handed to a class's request operation (built from a 0x1809
// or 0x180C request, borrowed for the call).
struct SignalTxDescriptor {
    u32 kind;          // signalling request kind
    u32 value;         // transmit request value
    u8 client_slot;    // radio-control client slot
    u8 arg_a;
    u8 arg_b;
    u16 arg_word;
    u32 arg1;
    u32 arg2;
    u16 options;       // SYSTAB_OPT_* bits, bits 7 to 9 the tone selector
    u32 arg3;
};
enum : u16 {
    SYSTAB_OPT_15 = 1u << 15,        // option byte bit 7
    SYSTAB_OPT_14 = 1u << 14,        // option byte bit 5
    SYSTAB_OPT_13 = 1u << 13,        // option byte bit 6
    SYSTAB_OPT_PRIORITY = 1u << 12,  // the request's priority bit
    SYSTAB_OPT_EMERGENCY = 1u << 11, // the request's emergency bit
    SYSTAB_OPT_10 = 1u << 10,        // option byte bit 4
    SYSTAB_OPT_SELECTOR_SHIFT = 7,   // bits 7 to 9: option byte bits 1 to 3
};
constexpr u32 SYSTAB_KIND_SIBT = 10;  // a SIBT tone burst, sent in every mode

// CP 0x1809, the signalling transmit request (heap-built, 40 bytes, host order).
constexpr MessageId SYSTAB_MSG_TX_REQUEST = 0x1809;
constexpr MessageId SYSTAB_MSG_FIXED_REQUEST = 0x180C;
constexpr MessageId SYSTAB_MSG_COLLECT = 0x1810;
struct SystabTxRequest {
    TaskMessage head;
    u32 value;        // 8
    u32 word;         // 12: client kind << 24 | flags << 16 (flags: bit 7 priority, bit 6
                      // emergency, bit 3 always set): the operation registry's header word
    u32 kind;         // 16
    u16 arg_word;     // 20
    u8 pad2[2];
    u32 arg1;         // 24
    u32 arg2;         // 28
    u8 arg_a;         // 32
    u8 arg_b;         // 33
    u8 option;        // 34: bits 7, 6, 5, 4, and 1 to 3
    u8 reserved;      // 35
    u32 arg3;         // 36
};
static_assert(sizeof(SystabTxRequest) == 40);

// The mode.
void systab_set_channel_mode(u32 mode);  // previous := current; current := mode
u32 systab_get_channel_mode(void);
u32 systab_get_previous_mode(void);
u32 systab_set_mode_idle(void);  // mode 7; answers 7
void systab_init_idle(void);

// The table network (any task reads it; one published word).
void systab_set_table_network(u8 valid, u16 network);
u8 systab_get_table_network(u16 *network);  // the valid byte; *network 0xFFFF when not valid
// The identity text of a system-table entry from its coded identity, when it fits in size - 1
// characters (terminated); answers its length, 0 when it does not fit.
u32 systab_build_identity_text(u16 network, u32 coded, char *text, u32 size);
u32 systab_table_is_seq_net(void);

// The class a network is loaded with: cfg_network_system_kind, with 6 and values above 7 (no
// configuration tool writes them) loaded as 0 and recorded.
u32 systab_class_for_network(u16 network);

// The channel loader's steps.
void systab_apply_class_data(const SystabClassRecord *record);
void systab_leave_channel_mode(void);
void systab_enter_channel_mode(u16 channel);
void systab_scan_hold(u32 flag);
// The tone-sequence collector's completion in channel mode 3: reports a received sequence to PERS
// (0x0C37, source 2) when the table network is valid and the subaudible receive gate is open.
void systab_seq_report(u32 result);
// Sequence reports since start; the last one's result through `last` (may be null).
u32 systab_seq_reports(u32 *last);

// Per-network fields (database 1 must be open: fatal otherwise).
u16 systab_read_net_word_d(u16 network);  // 0x1152A
u8 systab_read_net_flag_a(u16 network);   // 0x11505
u16 systab_read_net_word_b(u16 network);  // 0x11529
u8 systab_read_net_flag(u16 network);     // 0x11506
u16 systab_read_net_word_c(u16 network);  // 0x11546

// Per-mode hooks of the channel manager.
void systab_hook_channel_applied(void);
void systab_hook_participants(void);
void systab_hook_audio_start(void);
void systab_hook_audio_stop(void);
void systab_hook_audio_stopped(void);
void systab_hook_channel_op(void);

// CP messages 0x1809, 0x180C and 0x1810 (the CP base handler passes them).
void systab_route_tx_request(const TaskMessage *message);
void systab_post_fixed_request(const TaskMessage *message);
void systab_start_collect_msg(const TaskMessage *message);
// Posts a deferred call to the CP task that installs the collector's delivery callback.
void systab_post_collect_callback(void (*callback)(const u8 *record));

// What the audio side and the scan controller offer the switch (system/ wires it; a null entry
// does nothing). Radio channel control is reached through features/signalling/sig_ops.h.
struct SystabOps {
    void (*participant_active)(u32 participant);   // audio participants 6 to 11
    void (*route_group)(u32 group, u32 on);        // audio route groups 17 and 18
    void (*output_update)(void);                   // the output selection
    void (*apply_side_a)(void);                    // the receive side's routes
    void (*scan_pause)(u32 pause);                 // the scan dwell timer: 1 pause, 0 resume
    void (*post_reset)(u32 value);                 // cp_post_systab_reset
    u32 (*scan_active)(void);                      // the scan engine or the vote scan runs
    void (*rx_hold)(u8 hold);                      // the receive-audio gate's hold (re-decides)
};
void systab_set_ops(const SystabOps *ops);

// The symbol collector: armed with the number of symbols a collection waits for (0 disarms; 13 or
// more is refused with an event), it gathers the symbols the DSP reports and delivers them as
// one record {u32 count (host order), count symbol bytes} to the installed delivery callback
// (systab_post_collect_callback, from the PERS task: call control's digit strings): when one
// more symbol than expected arrives (the extra one included), at the end of a received sequence
// (with the end marker 16), or after (expected + 1) x the class-1 symbol time + 4 ms of silence.
constexpr u32 SYSTAB_COLLECT_MAX = 13;
u32 systab_collect_arm(u32 count);
void systab_collect_symbol(u32 symbol);  // the class-1 receive side hears it first
void systab_collect_end(void);
void systab_collect_finish(u32 symbol);
void systab_collect_timeout(void);
void systab_collect_deliver(u32 count);
// The DSP's reports (platform/regs/dsp_analog.h): a received symbol {u16 symbol} (opcode 10)
// and the end of a received burst (opcode 11).
void systab_on_dsp_value(u16 value);  // a received symbol
// The end of a received burst, and the reset of the service when the receive audio of channel
// mode 1 closes (cp_post_systab_reset): the class-1 burst ends, a collection is finished.
void systab_reset_dsp(u16 value);
// Channel mode 1's single test tone (DSP command 65; the reset ends it with command 66) and its
// tone timing (DSP command 67); other modes ignore them.
void systab_send_digit(u16 code);
void systab_set_tone_timing(u16 tone_ms, u16 gap_ms);

// The tone-squelch switch of the tone-sequence networks (channel mode 3, or a class-5 network
// whose tables are a sequence network): engaging sets the monitor flag (tone decoding in force)
// and, outside a sequence network, the receive-audio gate's hold from network field 0x11500, then
// tells PERS 0x0C3D; releasing clears both and tells 0x0C3E; a network without it, or a running
// scan, gets 0x0C3F. The posting wrappers run them in the CP task.
constexpr MessageId SYSTAB_NOTE_TONESQ_ON = 0x0C3D;
constexpr MessageId SYSTAB_NOTE_TONESQ_OFF = 0x0C3E;
constexpr MessageId SYSTAB_NOTE_TONESQ_REFUSED = 0x0C3F;
void systab_tonesq_engage(void);
void systab_tonesq_release_if_on(void);
void systab_tonesq_toggle(void);
void systab_tonesq_engage_if_off(void);
void systab_tonesq_release(void);
void systab_tonesq_force_engage(void);
void systab_post_tonesq_toggle(void);
void systab_post_tonesq_engage(void);
void systab_post_tonesq_release(void);
void systab_post_tonesq_force_engage(void);

// The tone signalling's test mode (0..13; console 357): a nonzero mode creates the mode's timer
// when there is none, 0 deletes it. The signalling pattern (console 504): codes R 0, C 1, S 2,
// "-" 3, at most 340 kept.
constexpr u32 SYSTAB_PATTERN_MAX = 340;
void systab_set_test_mode(u32 mode);
u32 systab_test_mode(void);
void sigpat_load(const u32 *codes, u32 count);
u32 sigpat_pattern(const u8 **codes);  // the count; *codes the kept pattern

// Event lines (aux1, aux2).
enum : s32 {
    SYSTAB_EVLOG_CLASS = 11101,    // a network's class 6 or above 7 loaded as 0 (class, network)
    SYSTAB_EVLOG_REFUSED = 11102,  // a request other than kind 10 in mode 6 or 7 (kind, mode)
    SYSTAB_EVLOG_COLLECT_COUNT = 11020,  // a collection of 13 or more symbols refused (count, 0)
};

// Posts to the CP task a call that refreshes the system-table state.
void systab_post_cp_refresh(void);
