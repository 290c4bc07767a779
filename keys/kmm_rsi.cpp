// keys/kmm_rsi.cpp: the radio's RSIs and the message numbers of key-management messages.
#include "keys/kmm_rsi.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/config_write.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 UNIT_RSI_DATABASE = 1;

u32 read_u32_item(u32 item) {
    u8 b[4];
    nv_read(item, b, sizeof b);
    return be32_get(b);
}

// Each write in its own session: saved when it closes (unless the caller holds an outer one).
// false when the store is not loaded (nothing written).
bool write_item(u32 item, const u8 *data, u32 length) {
    if (!nv_begin()) {
        return false;
    }
    nv_write(item, data, length);
    nv_end(nullptr);
    return true;
}

bool write_u32_item(u32 item, u32 value) {
    u8 b[4];
    be32_put(b, value);
    return write_item(item, b, sizeof b);
}

// NV item 7: u32 group RSI, u32 its message number.
void read_group_item(u8 *b) { nv_read(NV_ITEM_GROUP_RSI, b, 8); }

u32 group_number(void) {
    u8 b[8];
    read_group_item(b);
    return be32_get(b + 4);
}

bool store_group_word(u32 offset, u32 value) {
    u8 b[8];
    read_group_item(b);
    be32_put(b + offset, value);
    return write_item(NV_ITEM_GROUP_RSI, b, sizeof b);
}

}  // namespace

u8 kmm_classify_rsi(u32 rsi) {
    if (rsi == 0 || rsi > RSI_MAX) {
        return RSI_CLASS_INVALID;
    }
    if (rsi <= RSI_UNIT_MAX) {
        return RSI_CLASS_UNIT;
    }
    return rsi == RSI_KMF ? RSI_CLASS_KMF : RSI_CLASS_GROUP;
}

u8 kmm_rsi_is_broadcast(u32 rsi) { return rsi == RSI_MAX ? 1 : 0; }

u32 kmm_read_rsi(u8 kind) {
    switch (kind) {
    case RSI_CLASS_UNIT:
        if (!db_initialised() || !db_is_open(UNIT_RSI_DATABASE) ||
            !db_has_instance(nullptr, CFG_FIELD_UNIT_RSI, 0)) {
            return RSI_UNIT_DEFAULT;
        }
        return db_read_field(nullptr, CFG_FIELD_UNIT_RSI, 0, 0, 32, false, false);
    case RSI_CLASS_GROUP: {
        u8 b[8];
        read_group_item(b);
        return be32_get(b);
    }
    case RSI_CLASS_KMF: {
        const u32 v = read_u32_item(NV_ITEM_KMF_RSI);
        return v != 0 ? v : RSI_KMF;
    }
    default: evlog_record(KMM_RSI_EVLOG_KIND, SYS_HERE(), kind, 0); return 0;
    }
}

bool kmm_write_rsi(u8 kind, u32 value) {
    switch (kind) {
    case RSI_CLASS_UNIT: {
        DbWriter *writer = nullptr;
        if (db_begin_update(UNIT_RSI_DATABASE, &writer, true) != 0) {
            evlog_record(KMM_RSI_EVLOG_DB_UPDATE, SYS_HERE(), 1, 0);
            return false;
        }
        if (writer == nullptr) {
            fatal(0, 0, SYS_HERE());  // an update opened without its writer
        }
        db_write_field(writer, CFG_FIELD_UNIT_RSI, 0, 0, 32, value);
        const u32 written = db_wait_write(writer);
        const u32 committed = db_commit_update(&writer, nullptr, nullptr);
        if (written != DB_WRITE_DONE || committed != DB_WRITE_DONE) {
            evlog_record(KMM_RSI_EVLOG_DB_UPDATE, SYS_HERE(), written, committed);
            return false;
        }
        return true;
    }
    case RSI_CLASS_GROUP: return store_group_word(0, value);
    case RSI_CLASS_KMF: return write_u32_item(NV_ITEM_KMF_RSI, value);
    default: evlog_record(KMM_RSI_EVLOG_KIND, SYS_HERE(), kind, 0); return false;
    }
}

u32 kmm_read_message_number(u32 rsi, u8 direction) {
    const u8 klass = kmm_classify_rsi(rsi);
    if (klass == RSI_CLASS_UNIT) {
        if (direction == MN_INBOUND) {
            return read_u32_item(NV_ITEM_MN_INBOUND);
        }
        if (direction == MN_OUTBOUND) {
            return read_u32_item(NV_ITEM_MN_OUTBOUND);
        }
        evlog_record(KMM_RSI_EVLOG_DIRECTION, SYS_HERE(), direction, klass);
        return 0;
    }
    if (klass == RSI_CLASS_GROUP) {
        return group_number();
    }
    evlog_record(KMM_RSI_EVLOG_NO_SLOT, SYS_HERE(), rsi, klass);
    return 0;
}

void kmm_store_message_number(u32 rsi, u8 direction, u32 value) {
    const u8 klass = kmm_classify_rsi(rsi);
    if (klass == RSI_CLASS_UNIT) {
        switch (direction) {
        case MN_INBOUND: write_u32_item(NV_ITEM_MN_INBOUND, value); return;
        case MN_OUTBOUND: write_u32_item(NV_ITEM_MN_OUTBOUND, value); return;
        case MN_BOTH:
            write_u32_item(NV_ITEM_MN_INBOUND, value);
            write_u32_item(NV_ITEM_MN_OUTBOUND, value);
            return;
        default: evlog_record(KMM_RSI_EVLOG_DIRECTION, SYS_HERE(), direction, klass); return;
        }
    }
    if (klass == RSI_CLASS_GROUP) {
        store_group_word(4, value);
        return;
    }
    evlog_record(KMM_RSI_EVLOG_NO_SLOT, SYS_HERE(), rsi, klass);
}

bool kmm_next_tx_message_number(u8 message_id, u32 *mn) {
    if (message_id != 0x23 && message_id != 0x25 && message_id != 0x27) {
        *mn = 0;
        return false;
    }
    const u32 next = read_u32_item(NV_ITEM_MN_OUTBOUND) + 1;  // 0xFFFFFFFF wraps to 0
    write_u32_item(NV_ITEM_MN_OUTBOUND, next);
    *mn = next;
    return true;
}

bool kmm_check_rx_message_number(u8 message_id, u32 rsi, u32 mn, u8 format) {
    const u32 bytes = kmm_message_number_bytes(format);
    if (bytes == 0) {
        evlog_record(KMM_RSI_EVLOG_FIELD, SYS_HERE(), format, 0);  // no number to check
        return false;
    }
    // Numbers compare in the width the message carries: a 1- or 2-byte field holds the low bits
    // of the sender's counter, and a 4-byte one all 32 of them.
    const u32 mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    mn &= mask;
    // Answers to the radio's own messages carry its number back.
    if (message_id == 0x16 || message_id == 0x24 || message_id == 0x26) {
        return mn == (kmm_read_message_number(rsi, MN_OUTBOUND) & mask);
    }
    u32 last;
    switch (kmm_classify_rsi(rsi)) {
    case RSI_CLASS_UNIT: last = read_u32_item(NV_ITEM_MN_INBOUND); break;
    case RSI_CLASS_GROUP: last = group_number(); break;
    default: evlog_record(KMM_RSI_EVLOG_NO_SLOT, SYS_HERE(), rsi, kmm_classify_rsi(rsi)); return false;
    }
    // The distance forward from the last accepted number, modulo the field's range. A window
    // wider than half that range would take old numbers for new ones, so it is cut to half.
    const u32 distance = (mn - last) & mask;
    u32 window = kmm_read_mn_window();
    if (window > mask / 2 + 1) {
        window = mask / 2 + 1;
    }
    bool accept;
    switch (format & 0xC0) {
    case 0x40: accept = distance < window; break;  // a delayed answer may repeat the last number
    case 0x00:
    case 0x80: accept = distance != 0 && distance < window; break;
    default: accept = false; break;
    }
    if (accept) {
        kmm_store_message_number(rsi, MN_INBOUND, mn);
    }
    return accept;
}

u16 kmm_read_mn_window(void) {
    u8 b[2];
    nv_read(NV_ITEM_MN_WINDOW, b, sizeof b);
    return be16_get(b);
}

bool kmm_write_mn_window(u16 window) {
    u8 b[2];
    be16_put(b, window);
    return write_item(NV_ITEM_MN_WINDOW, b, sizeof b);
}

u32 kmm_message_number_bytes(u8 format) {
    static constexpr u32 kBytes[4] = {0, 1, 2, 4};
    return kBytes[(format >> 4) & 3];
}

u32 kmm_read_message_number_field(ByteBuffer *cursor, u8 format) {
    const u32 n = kmm_message_number_bytes(format);
    if (n == 0) {
        return 0;
    }
    u8 b[4] = {};
    if (cursor == nullptr || bbuf_read(cursor, b, static_cast<u16>(n)) != n) {
        evlog_record(KMM_RSI_EVLOG_FIELD, SYS_HERE(), format, n);
        return 0;  // a field cut short by the end of the data reads as 0
    }
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) {
        v = v << 8 | b[i];
    }
    return v;
}

void kmm_write_message_number(ByteBuffer *cursor, u8 format, u32 mn) {
    const u32 n = kmm_message_number_bytes(format);
    if (n == 0) {
        return;
    }
    u8 b[4];
    be32_put(b, mn);  // the low n bytes, most significant first
    if (cursor == nullptr || bbuf_write(cursor, b + 4 - n, static_cast<u16>(n)) != n) {
        evlog_record(KMM_RSI_EVLOG_FIELD, SYS_HERE(), format, n);
    }
}
