// features/signalling/sigprof.cpp
#include "features/signalling/sigprof.h"

#include "features/signalling/systab.h"

namespace {
SigActiveProfile g_active{};
u8 g_monitor = 1;
}  // namespace

// MINIMAL BODY until tone-sequence signalling is built: empty profiles, nothing is sent.
void feat_sigprof_load_times(u16, SignallingProfile *) {}
void feat_sigprof_load_channel_flags(u16, SignallingProfile *) {}
void feat_sigprof_load_tone_table(u16, SignallingProfile *) {}
bool feat_sigprof_tone_entry(u16, SigToneEntry *) { return false; }
void feat_sigprof_activate(const SignallingProfile &, u32) {}
void feat_sigprof_set_callbacks(SigCompletionFn, SigMayStartFn, SigScanHoldFn) {}
void feat_sigprof_set_monitor(u8 flag) { g_monitor = flag; }
u8 feat_sigprof_get_monitor(void) { return g_monitor; }
const SigActiveProfile &feat_sigprof_active(void) { return g_active; }
bool feat_sigprof_rx_record(u8[SIGPROF_RX_RECORD_BYTES]) { return false; }
void feat_sigprof_rx_record_send(void) {}
void feat_sigprof_tx_request(const SignalTxDescriptor &) {}
SigToneRecord feat_sigprof_tx_record(u16, u16, u16, u16, u16) { return SigToneRecord{}; }
void feat_sigprof_encode_record(const SigToneRecord &, u8[SIGPROF_TONE_RECORD_BYTES]) {}
void feat_sigprof_tx_send(void) {}
void feat_sigprof_tx_end(void) {}
void feat_sigprof_tx_stopped(void) {}
u32 feat_tx_lockout_active(void) { return 0; }
SignallingProfile feat_sigprof_loaded_for_tests(void) { return SignallingProfile{}; }
SigToneRecord feat_sigprof_record_for_tests(void) { return SigToneRecord{}; }
void feat_sigprof_reset_for_tests(void) {}
