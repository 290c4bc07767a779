// callctl/cp_tx.cpp
#include "callctl/cp_tx.h"

// MINIMAL BODY until the P25 transmit engine is built: nothing is sent, nothing is counted.
u16 cp_tx_duid_of(u16, u16 current) { return current; }
u32 cp_tx_observer_register(u32, CpTxUnitObserver) { return 0; }
void cp_tx_observer_unregister(u32) {}
void cp_tx_init(void) {}
void cp_tx_request(const SessTxRecord *) {}
void cp_tx_periodic_send(const void *) {}
void cp_tx_start(const void *, u32) {}
void cp_tx_stop(void) {}
void cp_tx_on_started(u32) {}
void cp_tx_on_block_request(void) {}
void cp_tx_on_ended(u32) {}
void cp_tx_clear_pending_mode(void) {}
u8 cp_tx_take_restore_analogue(void) { return 0; }
void cp_tx_tsbk_request(const TaskMessage *) {}
void cp_tx_set_tsbk_callbacks(CpTxTsbkCallback, CpTxTsbkCallback) {}
void cp_tx_inject_lc(const u8 *) {}
void cp_set_tx_limit(u32, u32) {}
void cp_set_mode3_option(u32, u32) {}
void cp_set_hold_option(u32, u32) {}
void cp_set_default_mode(u32) {}
u16 cp_get_lsd(void) { return 0xDEAD; }
void cp_set_lsd(u16) {}
u16 cp_chanstate_talkgroup(void) { return 0; }
u32 cp_tx_get_pd_flag(void) { return 0; }
void cp_tx_set_pd_flag(u32) {}
void cp_stats_enable(void) {}
void cp_stats_disable(void) {}
CpStats cp_stats_read(void) { return {}; }
void cp_stats_reset(void) {}
void cp_stats_count_tsbk(void) {}
void cp_stats_count_group(void) {}
void cp_stats_count_unit(void) {}
void cp_stats_count_packet(void) {}
void cp_stats_count_restart(void) {}
void cp_stats_flush(void) {}
void cp_stats_encode(const CpStats &, u8 *) {}
CpStats cp_stats_decode(const u8 *) { return {}; }
u32 cp_stats_writes(void) { return 0; }
CpTxView cp_tx_view(void) { return {}; }
void cp_tx_reset_for_tests(void) {}
