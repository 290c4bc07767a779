// system/wire_audio.cpp: the audio side's ways up: squelch control reaches the receive-audio gate
// and the P25 channel state; the audio line gates read the receive-audio gate.
#include "callctl/cp_chanstate.h"
#include "callctl/feat_rxgate.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/squelch.h"
#include "system/wiring.h"

void sys_wire_audio(void) {
    rf_sql_set_ops({
        .gate_event = feat_rxgate_update,
        .sibt_closed = nullptr,     // the SIBT decoder listens once it is built
        .open_window_ms = nullptr,  // the signalling classes' window: none configured yet
        .audio_state = [] { return cp_chanstate_get()->audio_state; },
        .network_type = [] { return cp_chanstate_get()->network_type; },
        .channel_kind = nullptr,
    });
    // The line gates' condition mode 3 follows the receive-audio gate.
    audio_gates_set_rx_gate_query([] { return feat_rxgate_closed() == 0 ? 1u : 0u; });
}
