// p25sig/trunking/p25rx_decide.cpp
#include "p25sig/trunking/p25rx_decide.h"

#include "callctl/cp_chanstate.h"
#include "hooks/fatal.h"
#include "p25sig/trunking/trunk_link.h"

namespace {
constexpr u32 RX_HOOKS = 6;
constexpr u32 FATAL_RX_HOOKS_FULL = 6030;

struct RxHookSlot {
    TrunkRxHook hook;
    u32 priority;
};

struct Decide {
    RxHookSlot hooks[RX_HOOKS];
    P25RxDecideView view;
} g;
}  // namespace

// MINIMAL BODY until the rest of the P25 layer's start is built: the receive-status hooks are
// cleared and trunking starts.
void p25_layer_start(void) {
    ++g.view.layer_starts;
    for (RxHookSlot &s : g.hooks) {
        s = {};
    }
    trunk_start();
}

u32 p25rx_nac_accepted(void) {
    const P25ChannelState *s = cp_chanstate_get();
    return cp_chanstate_accepts_nac(s, s->last_nac) ? 1 : 0;
}

// MINIMAL BODY until the call-audio decision is built: every call may be heard.
u32 p25rx_call_audio_allowed(void) { return 1; }

u32 p25rx_audio_allowed_any(void) {
    return cp_chanstate_get()->network_type == P25_NET_TRUNKED ? p25rx_call_audio_allowed() : 1;
}

// MINIMAL BODY until the call acceptance is built: nothing vetoes the audio.
u32 p25rx_gate_veto(void) { return 0; }

// MINIMAL BODY until the trunked receive path is built: mode word 0.
u32 p25rx_rx_path_mode(void) { return 0; }

// MINIMAL BODY until the reception-quality meter is built: the samples are counted.
void p25rx_quality_report(u32 good) {
    if (good != 0) {
        ++g.view.good;
    } else {
        ++g.view.bad;
    }
}

// MINIMAL BODY until the call statistics are built: counted only.
void p25rx_note_voice_header(void) { ++g.view.voice_headers; }
void p25rx_count_voice_frame(void) { ++g.view.voice_frames; }

// MINIMAL BODY until the receive-status change is built: the hooks are kept, never run.
void trunk_add_rx_hook(TrunkRxHook hook, u32 priority) {
    for (RxHookSlot &s : g.hooks) {
        if (s.hook == nullptr) {
            s = {hook, priority};
            return;
        }
    }
    fatal(FATAL_RX_HOOKS_FULL, priority, SYS_HERE());
}

// MINIMAL BODY until the reception-quality meter, the DSP measurements and the statistics are
// built: nothing is measured.
void p25rx_quality_set_window(u32) {}
void p25rx_quality_start(u32) {}
void p25rx_quality_activate(void) {}
void p25rx_quality_stop(void) {}
u16 p25rx_quality_ratio(void) { return 10000; }
u16 p25rx_quality_value(u16) { return P25RX_VALUE_NONE; }
u16 p25rx_current_value(u16) { return P25RX_VALUE_NONE; }
void p25rx_quality_set_report(u32) {}
void p25rx_store_dsp_metrics(const P25RxDspMetrics *) {}
u16 p25rx_get_dsp_metric_b(void) { return 0xB0FF; }
u16 p25rx_get_dsp_metric_c(void) { return 0; }
void p25rx_stats_load(void) {}
void p25rx_stats_reset(void) {}
void p25rx_stats_enable(u32) {}
void p25rx_stats_flush(void) {}
u32 p25rx_stats_counter(u32) { return 0; }
u32 p25rx_stats_nv_writes(void) { return 0; }
u32 trunk_rx_status(void) { return 0; }
u32 p25rx_last_rx_status(void) { return 0xFF; }
void p25rx_on_rx_status_change(u32) {}
void p25rx_decide_reset_for_tests(void) { g = {}; }

P25RxDecideView &p25rx_decide_view(void) { return g.view; }
