// p25sig/trunking/p25rx_decide.h: the receive decisions with which call control and the
// receive-audio gate ask the P25 layer whether what is being received concerns the radio, the
// control-channel reception-quality meter, the per-call statistics, the receive-status hooks and
// the start of the P25 layer.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// Start of the P25 layer on entry to the P25 operating state.
void p25_layer_start(void);

// 1 on a trunked network; else 1 when the last received NAC is the expected one (the NAC
// override, else the receive NAC) or the expected one accepts every NAC; else 0.
u32 p25rx_nac_accepted(void);
u32 p25rx_call_audio_allowed(void);
u32 p25rx_audio_allowed_any(void);  // p25rx_call_audio_allowed on trunked networks, else 1
u32 p25rx_gate_veto(void);
// The trunking receive-path mode word.
u32 p25rx_rx_path_mode(void);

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
constexpr u32 P25RX_STATS_MIN_MS = 10000;

// Receive status: 0 nothing, 1 a P25 signal, 2 a signal that is not P25 (see the receive modes).
u32 trunk_rx_status(void);
u32 p25rx_last_rx_status(void);
void p25rx_on_rx_status_change(u32 mode);

using TrunkRxHook = void (*)(void);
void trunk_add_rx_hook(TrunkRxHook hook, u32 priority);  // six slots; a seventh is fatal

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
