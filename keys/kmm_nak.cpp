// keys/kmm_nak.cpp
#include "keys/kmm_nak.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_tables.h"

void kmm_send_nak(u8 status) {
    ByteBuffer *tx = kmm_session_tx_body();
    if (tx == nullptr) {
        evlog_record(KMM_NAK_EVLOG_CURSOR, SYS_HERE(), 1, 0);
        return;
    }
    bbuf_reset(tx);
    kmm_write_header(tx, KMM_ID_NAK, false);
    const u8 refused = kmm_rx_message_id();
    u32 written = bbuf_write(tx, &refused, 1);
    if (refused == KMM_ID_SINGLE_KEY) {
        // The temporary key that message 32 installs does not survive its refusal.
        const KeyRecord *temp = nullptr;
        if (keystore_find_key(&temp, KEYSTORE_SLN_TEMP_KEY, 0, 5, 3) && temp != nullptr) {
            keystore_erase_record(temp);
        }
    }
    const u8 mn_format = kmm_tx_mn_bits() != 0 ? kmm_tx_mn_bits() : u8{KMM_MN_16};
    const u16 before = tx->write_pos;
    kmm_write_message_number(tx, mn_format, kmm_read_message_number(kmm_rx_destination_rsi(), 0));
    written += static_cast<u32>(tx->write_pos - before);
    written += bbuf_write(tx, &status, 1);
    if (written != 2 + kmm_message_number_bytes(mn_format)) {
        evlog_record(KMM_NAK_EVLOG_CURSOR, SYS_HERE(), 2, 0);
    }
}

void kmm_handle_nak(void) {
    ByteBuffer *rx = kmm_session_rx_body();
    if (rx == nullptr) {
        evlog_record(KMM_NAK_EVLOG_CURSOR, SYS_HERE(), 3, 0);
        kmm_session_procedure_done(0, 0);
        return;
    }
    u8 id = 0;
    u8 status = 0;
    u32 got = bbuf_read(rx, &id, 1);
    const u32 number = kmm_read_message_number_field(rx, kmm_rx_mn_bits());
    got += bbuf_read(rx, &status, 1);
    if (got != 2) {
        evlog_record(KMM_NAK_EVLOG_CURSOR, SYS_HERE(), 4, 0);
    } else if (status == KMM_STATUS_MN_REFUSED) {
        // The peer expects another number: the next radio-initiated message continues from it.
        kmm_store_message_number(kmm_rx_destination_rsi(), 1, number);
    }
    kmm_session_procedure_done(0, 0);
}

void kmm_finish_procedure_ok(void) { kmm_session_procedure_done(0, 0); }

void kmm_handle_registration_response(void) {
    ByteBuffer *rx = kmm_session_rx_body();
    u8 b = 0;
    if (rx == nullptr || bbuf_read(rx, &b, 1) != 1) {
        evlog_record(KMM_NAK_EVLOG_CURSOR, SYS_HERE(), 5, 0);
    }
    kmm_session_procedure_done(0, 0);
}
