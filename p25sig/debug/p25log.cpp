// p25sig/debug/p25log.cpp
#include "p25sig/debug/p25log.h"

namespace {
P25LogView g_view;
}  // namespace

// MINIMAL BODY until the air-interface log is built: no monitor mode is ever set, and each hook
// counts the line it would write.
u32 p25log_is_monitor_active(void) { return 0; }
void p25log_block(u32 kind, u16, const u8 *) {
    ++g_view.blocks;
    g_view.last_block_kind = kind;
}
void p25log_decode_fail(u16) { ++g_view.decode_fails; }
void p25log_stream_start(u16) { ++g_view.stream_starts; }
void p25log_unknown_duid(u16 duid) {
    ++g_view.unknown_duids;
    g_view.last_unknown_duid = duid;
}
void p25log_dhdr_crc_fail(void) { ++g_view.dhdr_crc_fails; }
void p25log_tsbk_crc_fail(void) { ++g_view.tsbk_crc_fails; }
void p25log_mbt_blocks(u32) { ++g_view.mbt_blocks; }
void p25log_mbt_trunking_data(void) { ++g_view.mbt_trunking_data; }
void p25log_audio_mute(u32, u32) { ++g_view.mute_lines; }
void p25log_channel_type(u32 type) {
    ++g_view.channel_type_lines;
    g_view.last_channel_type = type;
}
void p25log_rs(u32 value) {
    ++g_view.rs_lines;
    g_view.last_rs = value;
}
void p25log_preamble(void) { ++g_view.preamble_lines; }
void p25log_status_symbol(u32 value) {
    ++g_view.status_symbol_lines;
    g_view.last_status_symbol = value;
}
void p25log_rx_transition_expired(void) { ++g_view.rx_transition_lines; }
void p25log_log_rxstop(void) { ++g_view.rxstop_lines; }
// MINIMAL BODY until the air-interface log is built: no monitor mode is ever set.
u32 p25log_get_monitor_mode(void) { return 0; }
// MINIMAL BODY until the air-interface log is built: the line is counted.
void p25log_llc_pdu(u32, u32, u32 sap, u32) {
    ++g_view.llc_pdu_lines;
    g_view.last_llc_sap = sap;
}
// MINIMAL BODY until the air-interface log is built: the dump is counted.
void p25log_llc_fifo(ByteBuffer *, u32 sap) {
    ++g_view.llc_fifo_dumps;
    g_view.last_llc_sap = sap;
}
// The monitor mode is already 0 and there is no filter to restore: the reset is counted.
void p25log_reset(void) { ++g_view.resets; }

P25LogView &p25log_view(void) { return g_view; }
