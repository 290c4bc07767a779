// keys/kmm_frame.cpp: the frame of a key-management message.
#include "keys/kmm_frame.h"

namespace {
KmmHeaderRecord g_header;
}

// MINIMAL BODY until the frame is built: every message is rejected and nothing is written.
int kmm_parse_header(ByteBuffer *) { return 0; }
void kmm_write_header(ByteBuffer *, u8, bool) {}
u8 kmm_rx_message_id(void) { return g_header.rx_message_id; }
u8 kmm_rx_response_kind(void) { return g_header.rx_format & KMM_RESPONSE_MASK; }
u8 kmm_rx_mn_bits(void) { return g_header.rx_format & KMM_MN_MASK; }
u8 kmm_rx_mac_bits(void) { return g_header.rx_format & KMM_MAC_MASK; }
u32 kmm_rx_message_number(void) { return g_header.rx_message_number; }
u32 kmm_rx_destination_rsi(void) { return g_header.rx_destination_rsi; }
u16 kmm_rx_total_length(void) { return static_cast<u16>(g_header.rx_length + 3); }
u8 kmm_tx_message_id(void) { return g_header.tx_message_id; }
u8 kmm_tx_response_kind(void) { return g_header.tx_format & KMM_RESPONSE_MASK; }
u8 kmm_tx_mn_bits(void) { return g_header.tx_format & KMM_MN_MASK; }
u8 kmm_tx_mac_bits(void) { return g_header.tx_format & KMM_MAC_MASK; }
u32 kmm_peer_rsi(void) { return g_header.peer_rsi; }
void kmm_set_peer_rsi(u32 rsi) { g_header.peer_rsi = rsi; }
u32 kmm_mac_field_bytes(u8, u8) { return 0; }
void kmm_frame_reset_for_tests(void) { g_header = {}; }
