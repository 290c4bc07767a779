// callctl/cp_conv_sm.cpp
#include "callctl/cp_conv_sm.h"

// MINIMAL BODY until the conventional call-control machines are built: no event is handled.
u32 cp_conv_mode_sm(u32) { return 0; }
u32 cp_conv_txq_sm(u32) { return 0; }
u32 cp_conv_tx_sm(u32) { return 0; }
u32 cp_conv_access_sm(u32) { return 0; }
void cp_conv_access_deliver(u32) {}
void cp_conv_access_post(u32) {}
void cp_conv_tx_abort(u32) {}
void cp_conv_post_tx_abort(u32) {}
void cp_conv_mode_run_tx(const ConvTxRequest *) {}
void cp_conv_tx_begin(const ConvTxRequest *) {}
void cp_conv_tx_done(u32) {}
void cp_conv_access_request(void) {}
void cp_conv_access_release(void) {}
u32 cp_conv_txq_can_send(void) { return 0; }
u32 cp_conv_txq_offer_voice(ConvVoiceRequest *, u32) { return 0; }
u32 cp_conv_txq_offer_tsbk(ConvTsbkRequest *) { return 0; }
u32 cp_conv_txq_offer_packet(ConvPacketRequest *, u32) { return 0; }
void cp_conv_txq_cancel_packet(void) {}
u32 cp_conv_txq_next(void) { return 0; }
u8 cp_conv_txq_is_idle(void) { return 1; }
ConvSmView cp_conv_sm_view(void) { return {}; }
void cp_conv_sm_reset_for_tests(void) {}
