// keys/kmm_rsi.cpp: the radio's RSIs and the message numbers of key-management messages.
#include "keys/kmm_rsi.h"

// MINIMAL BODY until the RSIs and message numbers are built: the defaults, nothing stored, every
// received number refused.
u32 kmm_read_rsi(u8 kind) {
    return kind == RSI_CLASS_UNIT ? RSI_UNIT_DEFAULT : kind == RSI_CLASS_KMF ? RSI_KMF : 0;
}
void kmm_write_rsi(u8, u32) {}
u8 kmm_classify_rsi(u32) { return RSI_CLASS_INVALID; }
u8 kmm_rsi_is_broadcast(u32 rsi) { return rsi == RSI_MAX ? 1 : 0; }
u32 kmm_read_message_number(u32, u8) { return 0; }
void kmm_store_message_number(u32, u8, u32) {}
bool kmm_next_tx_message_number(u8, u32 *mn) {
    *mn = 0;
    return false;
}
bool kmm_check_rx_message_number(u8, u32, u32, u8) { return false; }
u16 kmm_read_mn_window(void) { return 1680; }
void kmm_write_mn_window(u16) {}
u32 kmm_read_message_number_field(ByteBuffer *, u8) { return 0; }
void kmm_write_message_number(ByteBuffer *, u8, u32) {}
u32 kmm_message_number_bytes(u8 format) {
    static constexpr u32 kBytes[4] = {0, 1, 2, 4};
    return kBytes[(format >> 4) & 3];
}
