// system/wire_signalling.cpp: the analogue signalling classes' ways in. The DSP's data
// transmitter (opcodes 15 and 16) and word receiver (74, 75) reach the transmit path; radio
// channel control's burst class (14) runs the MDC-1200 sender; the tone detector's participant
// re-sends the receive windows.
#include "callctl/chan_record.h"
#include "callctl/cp_dsp_rx.h"
#include "callctl/dtmf_tx.h"
#include "callctl/feat_rxgate.h"
#include "callctl/rfctl_tx.h"
#include "features/signalling/sig1.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/mdc.h"
#include "features/signalling/sigprof.h"
#include "features/signalling/sibt.h"
#include "features/signalling/sig_console.h"
#include "features/signalling/twin.h"
#include "features/signalling/systab.h"
#include "features/signalling/toneseq.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "p25sig/tdma/tdma_mode.h"
#include "ports/portmgr.h"
#include "radio_hw/audio_path.h"
#include "services/dtmf_req.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_analog.h"
#include "platform/regs/dsp_p25.h"
#include "radio_hw/dsp_opcodes.h"
#include "system/wiring.h"

namespace {

void tx_more(const u8 *, u32) { board_txpath_tx_more(); }
void tx_done(const u8 *, u32) { board_txpath_tx_done(); }

// The burst class: once the transmitter is up (the pre-delay has run) the burst begins; an end
// or cut of the transmission stops tone generator B through the path's owner.
constexpr RfClassActions kBurstActions{
    .start = nullptr,
    .expiry = feat_mdc_tx_begin,
    .stop = feat_mdc_tx_abort,
};

u32 register_client(u32 client_kind) {
    return rfctl_register_client(client_kind, rfctl_default_client_ops());
}

void submit_request(u32 value, u8 slot, u32 kind, u32 mode_class, u16 duration_ms, u16 hold_ms,
                    u8 flag_a, u8 flag_b, u8 flag_c, SigCompletion completion) {
    RfChannelRequest q{};
    q.type = value;
    q.client_slot = slot;
    q.kind = kind;
    q.mode_class = mode_class;
    q.duration_ms = duration_ms;
    q.hold_ms = hold_ms;
    q.flag_a = flag_a;
    q.flag_b = flag_b;
    q.flag_c = flag_c;
    rfctl_submit_request(q, completion, 0);
}

// Instance B of the tone-digit transmitter serves the channel-mode switch's mode 2.
constexpr DtmfBOps kDtmfB{
    .apply_profile = dtmf_apply_profile_b,
    .alloc_tx_buffer = dtmf_b_alloc_tx_buffer,
    .free_tx_buffer = dtmf_b_free_tx_buffer,
    .reset = dtmf_b_reset,
    .on_request = dtmf_b_on_request,
};

constexpr SigCallOps kCallOps{
    .register_client = register_client,
    .submit_request = submit_request,
    .refuse_request = rfctl_refuse_request,
    .end_request = rfctl_end_request,
    .current_channel = chan_get_current_channel,
};

// The tone-sequence class: the DSP plays the tone record once the pre-delay has run; an end or
// cut of the transmission stops it.
constexpr RfClassActions kToneActions{
    .start = nullptr,
    .expiry = feat_sigprof_tx_send,
    .stop = feat_sigprof_tx_stopped,
};

// The framed data path's transmission: its words start once the pre-delay has run; a cut ends
// them.
constexpr RfClassActions kVdataActions{
    .start = nullptr,
    .expiry = feat_vdata_tx_begin,
    .stop = feat_vdata_tx_abort,
};

// The framed data path's serial port (0x1817 names it by number).
PortHandle *vdata_port(u32 port) { return port < 16 ? portmgr_port_handle(port) : nullptr; }

// The SIBT transmission: the tone once the lead-in has run; a cut stops the encoder.
constexpr RfClassActions kSibtActions{
    .start = nullptr,
    .expiry = feat_sibt_tx_begin,
    .stop = feat_sibt_tx_stopped,
};

// A voice request on a class-4 channel with MDC on gets the PTT identification (signalling
// request kind 0) beside it, for a client of its own.
void voice_passes_mdc(const RfChannelRequest &voice) {
    if (systab_get_channel_mode() != SYSTAB_MODE_MDC || feat_mdc_enabled() == 0 ||
        feat_mdc_busy() != 0) {
        return;
    }
    SignalTxDescriptor d{};
    d.kind = 0;
    d.value = voice.type;
    d.client_slot = static_cast<u8>(register_client(RFCTL_DEFAULT_CLIENT_KIND));
    d.options = static_cast<u16>((voice.flag_a != 0 ? u32{SYSTAB_OPT_EMERGENCY} : 0u) |
                                 (voice.flag_c != 0 ? u32{SYSTAB_OPT_PRIORITY} : 0u));
    feat_mdc_ptt_request(d);
}

// The DSP's class-1 receive reports: a symbol {u16 symbol}; the end of a burst.
void dsp_symbol(const u8 *record, u32 size) {
    if (record != nullptr && size >= 2) {
        systab_on_dsp_value(be16_get(record));
    }
}
void dsp_burst_end(const u8 *, u32) { systab_reset_dsp(0); }

}  // namespace

void sys_wire_signalling(void) {
    sig_set_call_ops(&kCallOps);
    systab_set_dtmf_b_ops(&kDtmfB);
    dtmf_set_text_source(dtmf_req_text);  // the tone-request machine's text behind a 0x180B
    cp_dsp_rx_set_receiver(15, tx_more);
    cp_dsp_rx_set_receiver(16, tx_done);
    dsp_opcode_set_handler(74, board_dsp_frame_post);
    dsp_opcode_set_handler(75, board_dsp_trace_post);
    dsp_opcode_set_handler(DSP_OP_TDMA_MAC_PDU, tdma_on_dsp_opcode);
    dsp_opcode_set_handler(DSP_OP_TDMA_SLOT_STATUS, tdma_on_dsp_opcode);
    dsp_opcode_set_handler(DSP_OP_TDMA_CHANNEL_REPORT, tdma_on_dsp_opcode);
    rfctl_set_class_actions(14, &kBurstActions);
    rfctl_set_class_actions(6, &kToneActions);
    rfctl_set_class_actions(VDATA_TX_CLASS, &kVdataActions);
    feat_vdata_set_port_lookup(vdata_port);
    rfctl_set_class_actions(SIBT_MODE_CLASS, &kSibtActions);
    rfctl_set_voice_hook(voice_passes_mdc);
    audio_participant_set_function(AUDIO_PART_SIGCLS_RX2, feat_sigprof_rx_record_send);
    // Class 1's tone table (participant 6) and detection table (7) go out again as their
    // participants are prepared.
    audio_participant_set_function(AUDIO_PART_SIGCLS_RX, sig1_send_tone_table);
    audio_participant_set_function(AUDIO_PART_SIGCLS_TX, sig1_send_detect_table);
    cp_dsp_rx_set_receiver(DSP_AN_OP_TONE_STEP, feat_tonedec_on_report);
    feat_sibt_set_gate_hook(feat_rxgate_update);
    audio_participant_set_function(AUDIO_PART_SIGENG, feat_twin_send_param);
    cp_dsp_rx_set_receiver(DSP_AN_OP_SEQ_SYMBOL, dsp_symbol);
    cp_dsp_rx_set_receiver(DSP_AN_OP_SEQ_BURST_END, dsp_burst_end);
    sig_console_register();
}
