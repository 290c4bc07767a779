// keys/kmm_mac.cpp: the message authentication of key-management messages.
#include "keys/kmm_mac.h"

#include "keys/kmm_frame.h"
#include "keys/kmm_session.h"
#include "platform/byteorder.h"

namespace {
enum : u8 { MODE_IDLE = 0, MODE_GENERATE = 1, MODE_VERIFY = 2 };
u8 g_mode = MODE_IDLE;
}  // namespace

// MINIMAL BODY until the cipher jobs carry the MAC: outgoing messages get no MAC.
u8 kmm_mac_prepare_outgoing(u8) {
    g_mode = MODE_GENERATE;
    return 0;
}
// MINIMAL BODY until the cipher jobs carry the MAC: nothing is taken out.
bool kmm_mac_strip_received(void) {
    g_mode = MODE_VERIFY;
    return true;
}
// MINIMAL BODY until the cipher jobs carry the MAC: a received message with a MAC cannot be
// verified yet and fails (1); everything else passes unprotected.
void kmm_mac_run(void (*callback)(u8 result)) {
    const u8 result = g_mode == MODE_VERIFY && kmm_rx_mac_bits() != KMM_MAC_NONE ? 1 : 0;
    if (g_mode == MODE_GENERATE) {
        // The message is complete: its length field counts every byte after itself.
        ByteBuffer *tx = kmm_session_tx_body();
        if (tx != nullptr && tx->write_pos >= 3) {
            u8 length[2];
            be16_put(length, static_cast<u16>(tx->write_pos - 3));
            bbuf_write_at(tx, 1, length, 2);
        }
    }
    g_mode = MODE_IDLE;
    if (callback != nullptr) {
        callback(result);
    }
}
void kmm_mac_abort(void) { g_mode = MODE_IDLE; }
