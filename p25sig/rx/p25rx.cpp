// p25sig/rx/p25rx.cpp
#include "p25sig/rx/p25rx.h"

// MINIMAL BODY until the data-unit dispatcher is built: units and blocks are dropped.
namespace {
P25RxPacket g_packet;
P25LcRecord g_lc;
u16 g_lsd;
}  // namespace

void p25rx_dispatch_unit(u16, u16) {}
void p25rx_handle_block(const RxBlockRecord *) {}
void p25rx_start_unit(void) {}
void p25rx_request_blocks(u16, u16, u16) {}
void p25rx_reset_unit_state(void) {}
void p25rx_clear_lc_marker(void) {}
u16 p25rx_get_lsd(void) { return g_lsd; }
void p25rx_handle_tsbk(const u8 *) {}
void tsbk_decode_osp(u16, const u8 *) {}
void tsbk_decode_mbt(const P25RxPacket *) {}
void p25rx_decode_link_control(const u8 *, P25LcRecord *, u32) {}
const P25LcRecord *p25rx_lc_record(void) { return &g_lc; }
void p25rx_reset_for_tests(void) {}
const P25RxPacket *p25rx_packet_for_tests(void) { return &g_packet; }
