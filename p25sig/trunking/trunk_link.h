// p25sig/trunking/trunk_link.h: trunking link control. Keeps the radio's position with respect to
// the trunking system (control channel, traffic channel, or moving between them), tunes control
// and traffic channels through call control's channel service, supervises the control channel
// with timers, returns from a traffic channel, and tells its observers, hooks and the trunking
// listeners about every change. Also starts the trunking layer as a whole.
//
// Calls: the CP task; trunk_post_link_query, trunk_post_link_unquery and
// trunk_post_request_outcome from any task (posted to the CP task); the getters of the link
// state, channel type and call kind are plain reads of single words.
#pragma once
#include "platform/types.h"

// Trunking link states.
enum : u32 {
    TRUNK_LINK_UNKNOWN = 0,
    TRUNK_LINK_GOTO_CONTROL = 1,
    TRUNK_LINK_ON_CONTROL = 2,
    TRUNK_LINK_GOTO_TRAFFIC = 3,
    TRUNK_LINK_ON_TRAFFIC = 4,
};

// A channel in the pair form trunking keeps: identifier, a spare octet, number.
struct TrunkChannelPair {
    u8 identifier;
    u8 spare;
    u16 number;
};
static_assert(sizeof(TrunkChannelPair) == 4);

// What an observer is told at every change; valid is 0 only in Unknown Channel.
struct LinkReport {
    u8 valid;
    u32 link_state;
    u32 channel_type;
    u32 call_kind;
};

// Tuning completion: result non-zero for success, and the caller's argument.
using TrunkTuneCallback = void (*)(int result, int argument);
using TrunkLinkObserver = void (*)(const LinkReport *report);
using TrunkHook = void (*)(void);

// Start of the trunking layer (from the start of the P25 layer).
void trunk_start(void);

u32 trunk_get_link_state(void);
const char *trunk_get_link_state_name(void);  // "Unknown" above 4
u32 trunk_get_link_changed_ms(void);
void trunk_set_link_state(u32 state);

// The control-channel type (0, 1 or 2) of the site entry tuned last; setting a changed type
// restarts the supervision timer.
u32 trunk_get_traffic_kind(void);
void trunk_set_traffic_kind(u32 type);
// The link's secondary word: the kind of the last traffic-channel tuning (1 a one-slot traffic
// channel, 2 a two-slot one) while going to or on a traffic channel, else 0.
u32 trunk_get_link_secondary_word(void);
// The analogue-hold byte: 1 keeps a mixed channel (type 6, sub-mode 2) on analogue audio when P25
// sync is found. No configuration or message of this radio sets it, so it reads 0.
u32 trunk_get_analogue_hold(void);
// Types 1 and 2 with link state 3 or 4.
u32 trunk_on_shared_channel(void);
void trunk_set_call_kind(u32 kind);
u32 trunk_get_call_kind(void);
// The call kind of the last traffic tuning is the one that uses the second hang time.
bool trunk_call_kind_second_hang(void);
TrunkChannelPair trunk_get_traffic_channel(void);

// Observers (three slots; a fourth is fatal). With flag set the callback is called at once with
// the current report.
void trunk_post_link_query(u32 flag, TrunkLinkObserver callback);
void trunk_post_link_unquery(TrunkLinkObserver callback);

// Link-change pair and data-unit pair (two slots each; a third is fatal; a present hook is not
// added twice).
void trunk_add_link_hook(TrunkHook fn);
void trunk_remove_link_hook(TrunkHook fn);
void trunk_run_link_hooks(void);
void trunk_add_unit_hook(TrunkHook fn);
void trunk_remove_unit_hook(TrunkHook fn);
void trunk_run_unit_hooks(void);
// Empties both pairs (the P25 layer's start).
void trunk_clear_hooks(void);

// Tuning: 1 when the request was handed to call control's channel service, else 0.
u32 trunk_tune(u32 kind, u32 rx_hz, u32 tx_hz, u32 value, u32 mode, TrunkTuneCallback callback);
u32 trunk_tune_rx_only(u32 rx_hz, u32 mode, TrunkTuneCallback callback);
u32 trunk_set_tx_frequency(u32 tx_hz, u32 value, TrunkTuneCallback callback);
u32 trunk_tune_control_channel(u32 rx_hz, u32 with_tx, u32 tx_hz, TrunkTuneCallback callback);
// rx_channel, tx_channel packed identifier << 12 | number; tx_explicit selects the uplink form.
u32 trunk_tune_traffic_channel(u16 rx_channel, u32 with_tx, u16 tx_channel, u32 tx_explicit,
                               u32 call_kind, TrunkTuneCallback callback);
bool trunk_tuning_pending(void);

// Supervision of the control channel.
void trunk_start_supervision(void);
void trunk_stop_supervision(void);
void trunk_restart_supervision_if_following(void);

// 1 when the return is under way or not needed, 0 when refused.
u8 trunk_return_to_control_channel(u32 reason, TrunkTuneCallback callback);
void trunk_post_request_outcome(u32 outcome);  // any task
// Call control's site machine restarts the control-channel supervision (any task; posted to the
// CP task, acts only on a trunked network).
void trunk_post_link_restart(void);
void trunk_note_control_activity(void);
void trunk_on_receive_event(u32 event, u32 argument);
void trunk_on_voice_indication(u32 argument);
// The DSP's link events (DSP opcodes 44 and 45, a big-endian 16-bit value each) in the CP task.
// The link keeps the last one and counts them for its diagnostic view; it takes no step on them.
// A record of another opcode or shorter than 2 bytes is dropped with an event.
constexpr u16 TRUNK_DSP_EVENT_FIRST = 44;
constexpr u16 TRUNK_DSP_EVENT_LAST = 45;
void trunk_on_dsp_event(u16 opcode, const u8 *record, u32 size);

// The configured delay of the second stage of control-channel loss, ms (0 none).
void trunk_set_loss_delay_ms(u16 ms);

// Event lines (aux1, aux2).
enum : s32 {
    TRUNK_EVLOG_TEMPLATE_INVALID = 0x6EE,     // a tuning built on an invalid template (kind, rx)
    TRUNK_EVLOG_TEMPLATE_INVALID_RX = 0x6FF,  // the same for a receive-only tuning (rx, mode)
    TRUNK_EVLOG_ALREADY_ON_SITE = 0x20A,      // return asked while already there (reason, link)
    TRUNK_EVLOG_BAD_OUTCOME = 6110,           // an unknown request outcome (outcome, 0)
    TRUNK_EVLOG_BAD_RX_EVENT = 6111,          // an unknown receive event (event, 0)
    TRUNK_EVLOG_RESTART_IN_BANDSCAN = 6112,   // a restart left to the running band scan (link, 0)
    TRUNK_EVLOG_DSP_EVENT = 6114,             // a DSP link event dropped (opcode, size)
};

// Fatal codes.
enum : u32 {
    TRUNK_FATAL_OBSERVERS_FULL = 6110,
    TRUNK_FATAL_HOOKS_FULL = 6111,
};

// For tests: what the start and the hooks saw.
// The talkaround flag: written into P25ChannelState and, with the loaded channel's simplex flag,
// kept by the trunking layer (CP task).
void trunk_set_talkaround(u32 flag);

struct TrunkLinkView {
    u32 starts;
    u32 unit_hook_runs;
    u32 link_state_sets;
    u32 supervision_starts;
    u32 second_stage_runs;
    u32 acquisition_restarts;
    u32 last_return_reason;  // of the last return to the control channel asked for
    u32 returns;
    u8 talkaround;  // the flags handed by trunk_set_talkaround
    u8 simplex;
    u16 dsp_event_opcode;  // the last DSP link event (0: none yet) and its value
    u16 dsp_event_value;
    u32 dsp_events;
};
TrunkLinkView &trunk_link_view(void);
// For tests: back to the start (no observer, no hook, Unknown Channel, timers deleted).
void trunk_link_reset_for_tests(void);
