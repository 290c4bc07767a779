// system/wire_audio.cpp: the audio side's ways up: squelch control reaches the receive-audio gate
// and the P25 channel state; the audio line gates read the receive-audio gate; the output
// selection reads the accessory input.
#include "bluetooth/asi_hsp.h"
#include "ui/engine/uisvc_acc.h"
#include "callctl/cp_chanstate.h"
#include "callctl/feat_rxgate.h"
#include "callctl/instr_audio.h"
#include "callctl/instr_dio.h"
#include "callctl/instr_fpga.h"
#include "callctl/instr_rf_cal.h"
#include "callctl/instr_rf_meas.h"
#include "callctl/instr_rf_test.h"
#include "callctl/instr_pattern.h"
#include "callctl/instr_rf_rx.h"
#include "callctl/instr_rf_tx.h"
#include "features/feat_req.h"
#include "location/acc.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/audio_out.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/squelch.h"
#include "system/wiring.h"

namespace {

// The headset link's audio connect: the output side's request record rides in the context of
// one service-interface request, run by the headset gateway in the Bluetooth task; its result
// (1 when the audio link opened) goes back through the record's completion. The output side
// keeps at most one request in flight, so one record suffices.
AsiRequest g_hs_audio{};

void hs_audio_done(AsiRequest *request, u8 final, const AsiValues *values) {
    if (final == 0) {
        return;
    }
    const AudioHsRequest *r = static_cast<const AudioHsRequest *>(request->context);
    if (r != nullptr && r->complete != nullptr) {
        r->complete(values != nullptr ? values->u0 : 0);
    }
}

void hs_audio_connect(const AudioHsRequest *r) {
    g_hs_audio.context = const_cast<AudioHsRequest *>(r);
    asiHspAg_request_audio(&g_hs_audio, hs_audio_done, r->flag != 0 ? 1 : 0);
}

u32 chanstate_audio_state(void) { return cp_chanstate_get()->audio_state; }
u32 chanstate_network_type(void) { return cp_chanstate_get()->network_type; }
u32 rx_gate_open(void) { return feat_rxgate_closed() == 0 ? 1u : 0u; }
u32 acc_input_byte3(void) { return acc_get(3); }
u32 acc_input_byte3_callback(void (*cb)(u32)) { return acc_set_callback(3, cb); }

}  // namespace

void sys_wire_audio(void) {
    // The DSP's fatal report (IO_HI), link echo and data log (CP) reach the diagnostics.
    dsp_diag_register();
    // The audio, squelch, subaudible and DSP test commands of table B, and opcode 86's answer.
    instr_audio_register();
    instr_pattern_register();  // console command 10: the test pattern generator
    // The transmitter test and adjustment commands of table B.
    instr_rf_tx_register();
    // Raw access to the RF section's FPGA registers.
    instr_fpga_register();
    // The receiver option and retune commands.
    instr_rf_rx_register();
    // The digital I/O line and board register commands.
    instr_dio_register();
    // The RF calibration and reference offset commands.
    instr_rf_cal_register();
    // The averaged receive measurements.
    instr_rf_meas_register();
    // The RF and synthesizer test commands.
    instr_rf_test_register();
    rf_sql_set_ops({
        .gate_event = feat_rxgate_update,
        .sibt_closed = nullptr,     // the SIBT decoder listens once it is built
        .open_window_ms = nullptr,  // the signalling classes' window: none configured yet
        .audio_state = chanstate_audio_state,
        .network_type = chanstate_network_type,
        .channel_kind = nullptr,
    });
    // The line gates' condition mode 3 follows the receive-audio gate.
    audio_gates_set_rx_gate_query(rx_gate_open);
    // The output selection reads the accessory's external loudspeaker input (input byte 3 of
    // the receiver information) and follows its changes.
    audio_out_set_ops({
        .input_byte3 = acc_input_byte3,
        .slot_update = feat_req_flush_latched,
        .apply_level = feat_req_apply_level,
        .install_input_cb = acc_input_byte3_callback,
    });
    audio_hs_set_connect_handler(hs_audio_connect);
    // The accessory line's switches re-apply the feature request level.
    uisvc_acc_set_level_hook(feat_req_apply_level);
    // The source request table's level goes to the output's hand-over machine and its latched
    // requests to the CP task (where they acknowledge the resource of that number for this unit).
    // Request 2 alone is never permitted an output here, no combination of requests is held off,
    // and the user interface has no request indicator yet.
    feat_req_set_ops({
        .permission = nullptr,
        .suppressed = nullptr,
        .apply_level = audio_apply_req_level,
        .post_latched = audio_post_req_latched,
        .indicator = nullptr,
    });
}
