// p25sig/trunking/p25rx_decide.h: the receive decisions with which call control and the
// receive-audio gate ask the P25 layer whether what is being received concerns the radio, the
// control-channel reception-quality meter, the per-call statistics, the receive-status hooks and
// the start of the P25 layer.
//
// Calls: the CP task.
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

struct SessAdmissionQuery;  // callctl/sess.h

// Start of the P25 layer on entry to the P25 operating state.
void p25_layer_start(void);

// 1 on a trunked network; else 1 when the last received NAC is the expected one (the NAC
// override, else the receive NAC) or the expected one accepts every NAC; else 0.
u32 p25rx_nac_accepted(void);
// 1 when the received call cannot be heard for want of its key: 0 for a clear call (algorithm
// 0x80); with no algorithm known, 1 unless the channel is set up for encryption; else 1 unless
// the call's key is loaded.
u32 p25rx_clear_or_keyed(void);
// The radio's unit id for received calls: the assigned one on a trunked network while a
// registration is in force, else the channel's own; for_me: the call's target is that id.
u32 p25rx_own_unit_id(void);
u32 p25rx_call_is_for_me(void);

// Whether the received call may be heard (1), from the P25 channel state: the trunked link, the
// received-call flag, the receive filter level, NAC, key, talkgroup and call kind. An allowed
// call is noted as heard since the last loss of the signal.
u32 p25rx_call_audio_allowed(void);
// Allowed, or on a trunked network off the traffic channels the call's talkgroup is the
// monitored one.
u32 p25rx_audio_allowed_or_monitored(void);
u32 p25rx_audio_allowed_any(void);  // p25rx_call_audio_allowed on trunked networks, else 1
u32 p25rx_gate_veto(void);
// The verdict on the call on this channel, for the scan's activity check and the vote scan: 0
// nothing, 1 wanted activity, 2 activity that is not for the radio (a locked vote may let go).
u32 p25rx_call_verdict(void);
u32 p25rx_rx_mode_is_1_or_2(void);  // the receive mode (DSP activity) is 1 or 2

// Posted to the CP task from any task.
void p25rx_set_monitored_group(u16 group);
void p25rx_set_unaddressed_audio(u32 flag);
// The call identities of the registration target (kind, address, value, talkgroup), stored in
// the P25 channel state.
struct P25CallIdentities {
    u32 kind;
    P25Address address;
    u32 value;
    u16 talkgroup;
};
void p25rx_set_call_identities(const P25CallIdentities &identities);
// The key status of a channel's group as the secure-mode selection computed it (8 bytes: 1, 0,
// the channel (big-endian), key status nonzero, override flag, the key id (big-endian)). Makes
// the key known to the scan decision.
void p25rx_set_key_info(const u8 *info);
// CP task: the channel's key selection for scanning (0 no filter, else the key id in its low 16
// bits); the key info is forgotten.
void p25rx_key_filter_reset(u32 selection);
void p25rx_request_key_info(void);
// The key store's answer whether a key (algorithm id, key id) is held; unset: none is.
using P25RxKeyHeldFn = u32 (*)(u16 algid, u16 key_id);
void p25rx_set_key_held_check(P25RxKeyHeldFn fn);

// The channel manager's transmit-admission decisions for P25 channels (the request record is the
// admission query: context = the kind, type = the value, arg = flag A (wait for the signal),
// check = flag B, zero = no hook). Answers 0 go ahead, 1-4 the channel manager's refusals,
// 6 wait: unless no hook is asked for, a one-shot hook repeats the request once when the receive
// status, the link or the next data unit changes, and the 1000 ms wait timer repeats it anyway.
// access_decision: trunked networks and the mixed channel; _b: the mixed channel's by receive
// status; _c: conventional P25.
u32 p25rx_access_decision(const SessAdmissionQuery *request);
u32 p25rx_access_decision_b(const SessAdmissionQuery *request);
u32 p25rx_access_decision_c(const SessAdmissionQuery *request);
// CP task: the wait's end (timer or hook): the channel manager repeats its pending request.
void p25rx_access_repeat(void);
void p25rx_access_cancel(void);
constexpr u32 P25RX_ACCESS_WAIT = 6;
constexpr u32 P25RX_ACCESS_WAIT_MS = 1000;

// The reception-quality meter: 1 for a correctly received trunking block, 0 for a bad one, the
// loss of the signal and each 45 ms without a block.
void p25rx_quality_report(u32 good);
void p25rx_quality_set_window(u32 delay_ms);  // W = min(delay / 45 + 100, 1000)
void p25rx_quality_start(u32 activate);
void p25rx_quality_activate(void);
void p25rx_quality_stop(void);
u16 p25rx_quality_ratio(void);  // hundredths of a percent, 10000 until measured
u16 p25rx_quality_value(u16 limit);
u16 p25rx_current_value(u16 limit);
void p25rx_quality_set_report(u32 flag);
constexpr u16 P25RX_VALUE_NONE = 0xF0FF;
constexpr u16 P25RX_METRIC_B_NONE = 0xB0FF;  // the second DSP measurement: none

// The DSP's receive measurements (first 0xF0FF and second 0xB0FF mean none).
struct P25RxDspMetrics {
    u16 first;
    u16 second;
    u16 third;
};
void p25rx_store_dsp_metrics(const P25RxDspMetrics *report);
u16 p25rx_get_dsp_metric_b(void);
u16 p25rx_get_dsp_metric_c(void);

// Per-call statistics (NV items 30 enable, 29 to 26 counters): a voice header was seen; a voice
// frame arrived. Counter writes are coalesced: at most one NV write per P25RX_STATS_MIN_MS.
void p25rx_note_voice_header(void);
void p25rx_count_voice_frame(void);
void p25rx_stats_load(void);
void p25rx_stats_reset(void);
void p25rx_stats_enable(u32 on);
void p25rx_stats_flush(void);
u32 p25rx_stats_counter(u32 item);  // 26..29
u32 p25rx_stats_nv_writes(void);
bool p25rx_stats_pending(void);  // a change waits for its write
// Counter writes are registered with the deferred NV writers (storage/nvdefer.h) when the
// statistics load: the power-down path writes a change still waiting.
constexpr u32 P25RX_STATS_MIN_MS = 10000;

// Receive status: 0 nothing, 1 a P25 signal, 2 a signal that is not P25 (see the receive modes).
u32 trunk_rx_status(void);
u32 p25rx_last_rx_status(void);
void p25rx_on_rx_status_change(u32 mode);

using TrunkRxHook = void (*)(void);
void trunk_add_rx_hook(TrunkRxHook hook, u32 priority);  // six slots; a seventh is fatal
void trunk_remove_rx_hook(TrunkRxHook hook);
// Call control's receive callbacks (the activity check, the vote scan's observer) in the same
// table, each at most once: a hook already there is not added again. Removed with
// trunk_remove_rx_hook.
void p25rx_hook_add(TrunkRxHook hook, u32 priority);

// For tests: back to the start (meter not initialised, statistics unloaded).
void p25rx_decide_reset_for_tests(void);

// For tests: what the stand-ins saw.
struct P25RxDecideView {
    u32 layer_starts;
    u32 good;
    u32 bad;
    u32 voice_headers;
    u32 voice_frames;
};
P25RxDecideView &p25rx_decide_view(void);
