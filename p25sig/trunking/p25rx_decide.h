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

// The reception-quality meter: 1 for a correctly received trunking block, 0 for a bad one.
void p25rx_quality_report(u32 good);
// Per-call statistics: a voice header was seen; a voice frame arrived.
void p25rx_note_voice_header(void);
void p25rx_count_voice_frame(void);

using TrunkRxHook = void (*)(void);
void trunk_add_rx_hook(TrunkRxHook hook, u32 priority);  // six slots; a seventh is fatal

// For tests: what the stand-ins saw.
struct P25RxDecideView {
    u32 layer_starts;
    u32 good;
    u32 bad;
    u32 voice_headers;
    u32 voice_frames;
};
P25RxDecideView &p25rx_decide_view(void);
