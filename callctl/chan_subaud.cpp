// callctl/chan_subaud.cpp
#include "callctl/chan_subaud.h"

#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/scan_control.h"
#include "callctl/scan_engine.h"
#include "callctl/sess.h"
#include "features/signalling/systab.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "radio_hw/squelch.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/config_write.h"

namespace {

// Channel fields (database 1 record 5).
constexpr u32 F_TX_TYPE = 0x10514, F_RX_TYPE = 0x10515, F_TX_INDEX = 0x10516,
              F_RX_INDEX = 0x10517, F_TX_POLARITY = 0x10528, F_RX_POLARITY = 0x10529;
constexpr u32 F_TONE = 0x13200;      // record 50, at the tone index
constexpr u32 F_CODE = 0x13D00;      // record 61, at the code index
constexpr u32 F_SETTINGS = 0x12400;  // record 36, fields 0 to 9
constexpr u32 F_CODE_LEVEL = 0x3605, F_TONE_T4 = 0x3606;  // database 0
// Preset record 74: the four values in the order of the channel's transmit type, receive type,
// transmit index, receive index.
constexpr u32 F_PRESET_TX_TYPE = 0x12803, F_PRESET_RX_TYPE = 0x12801,
              F_PRESET_TX_INDEX = 0x12804, F_PRESET_RX_INDEX = 0x12802;
constexpr u32 F_EDIT_MODE = 0x1153D;  // record 21, the entry's network

// Settings record fields (offset from F_SETTINGS).
constexpr u32 S_RX_WORD = 0, S_FORCED = 1, S_TX_CODE_POLARITY = 2, S_RX_CODE_POLARITY = 3,
              S_T2 = 4, S_TONE_TAIL = 5, S_CODE_TAIL = 6, S_T3 = 7, S_TX_CODE_PARAM = 8,
              S_RX_PARAM = 9;
constexpr u32 TAIL_UNIT_MS = 50;

// A value of a database; 0 when the database is not open (recorded) or the value is not
// programmed.
u32 read(u32 id, u16 instance) {
    const u32 db = id >> 16;
    if (!db_is_open(db)) {
        evlog_record_input(CHAN_SUBAUD_EVLOG_PROGRAM, SYS_HERE(), 0x100 | db, id);
        return 0;
    }
    if (!db_has_instance(nullptr, id, instance) ||
        db_field_element_count(nullptr, id, instance) == 0) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 32, false, false);
}

// A type of 0, 1 or 2; another one is recorded and reads as 0.
u32 checked_type(u32 type, u16 channel, u32 side) {
    if (type <= SUBAUD_CODE) {
        return type;
    }
    evlog_record_input(CHAN_SUBAUD_EVLOG_PROGRAM, SYS_HERE(), channel, side << 16 | (type & 0xFFFF));
    return SUBAUD_NONE;
}

void put16(u8 *p, u32 at, u32 v) {
    const u16 x = static_cast<u16>(v);
    std::memcpy(p + at, &x, sizeof x);
}
void put32(u8 *p, u32 at, u32 v) { std::memcpy(p + at, &v, sizeof v); }

u16 table_network(void) {
    u16 network = 0xFFFF;
    return systab_get_table_network(&network) != 0 ? network : 0xFFFF;
}

// The settings record's fields of instance.
void read_settings(u16 instance, u32 *s) {
    for (u32 i = 0; i < 10; ++i) {
        s[i] = read(F_SETTINGS + i, instance);
    }
}

// The channel's four values: its override's, else its programmed fields.
void channel_values(u16 channel, u32 *tx_type, u32 *tx_index, u32 *rx_type, u32 *rx_index) {
    u8 e[CHAN_SUBAUD_ENTRY_BYTES];
    if (chan_subaud_ovr_find(channel, e) != 0) {
        *tx_type = be16_get(e + 2);
        *tx_index = be16_get(e + 4);
        *rx_type = be16_get(e + 6);
        *rx_index = be16_get(e + 8);
        return;
    }
    *tx_type = read(F_TX_TYPE, channel);
    *tx_index = read(F_TX_INDEX, channel);
    *rx_type = read(F_RX_TYPE, channel);
    *rx_index = read(F_RX_INDEX, channel);
}

void read_program(u16 channel, u16 instance, SubaudProgram *p) {
    *p = SubaudProgram{};
    u32 tx_index = 0, rx_index = 0;
    channel_values(channel, &p->tx_type, &tx_index, &p->rx_type, &rx_index);
    p->rx_type = checked_type(p->rx_type, channel, 0);
    p->tx_type = checked_type(p->tx_type, channel, 1);
    if (p->rx_type == SUBAUD_TONE) {
        p->rx_tone = read(F_TONE, static_cast<u16>(rx_index));
    } else if (p->rx_type == SUBAUD_CODE) {
        p->rx_code = read(F_CODE, static_cast<u16>(rx_index));
    }
    if (p->tx_type == SUBAUD_TONE) {
        p->tx_tone = read(F_TONE, static_cast<u16>(tx_index));
    } else if (p->tx_type == SUBAUD_CODE) {
        p->tx_code = read(F_CODE, static_cast<u16>(tx_index));
    }
    p->rx_polarity_field = read(F_RX_POLARITY, channel);
    p->tx_polarity_field = read(F_TX_POLARITY, channel);
    read_settings(instance, p->s);
    p->tx_code_level = read(F_CODE_LEVEL, 0);
    p->tx_tone_t4 = read(F_TONE_T4, 0);
}

// The transmit side of the block for a tone or a code (the receive tone or code mirrored, or
// the transmit side's own).
void build_tx(const SubaudProgram &p, u32 type, u32 tone, u32 code, u32 polarity_field,
              SubaudibleConfig *tx) {
    *tx = SubaudibleConfig{};
    tx->type = type;
    if (type == SUBAUD_TONE) {
        put16(tx->body, 0, tone);
        put16(tx->body, 2, p.s[S_T2]);
        put16(tx->body, 4, p.s[S_T3]);
        put16(tx->body, 6, p.tx_tone_t4);
        put32(tx->body, 12, p.s[S_TONE_TAIL] * TAIL_UNIT_MS);
    } else if (type == SUBAUD_CODE) {
        put32(tx->body, 0, code);
        put16(tx->body, 4, polarity_field == 0 ? 1 : 0);
        put16(tx->body, 6, p.s[S_TX_CODE_PARAM]);
        put16(tx->body, 8, p.tx_code_level);
        put32(tx->body, 12, p.s[S_CODE_TAIL] * TAIL_UNIT_MS);
    }
}

// ---------------------------------------------------------------------------------------------
// Presets.

void preset_confirmed(void *) {
    chan_cache_clear();
    msg_send_byte(TASK_PERS, CHAN_NOTE_SUBAUD_CHANGED, 0);
}

// Runs in the database task once the new image is on flash.
void preset_on_flash(void *) { msg_post_call(TASK_CP, preset_confirmed); }

void preset_write(u16 channel, const u32 *v) {
    DbWriter *w = nullptr;
    if (db_begin_update(1, &w, false) != 0 || w == nullptr) {
        evlog_record(CHAN_SUBAUD_EVLOG_WRITE, SYS_HERE(), 1, channel);
        return;
    }
    constexpr u32 kFields[4] = {F_TX_TYPE, F_RX_TYPE, F_TX_INDEX, F_RX_INDEX};
    u32 status = DB_WRITE_DONE;
    for (u32 i = 0; i < 4 && status == DB_WRITE_DONE; ++i) {
        db_write_field(w, kFields[i], channel, 0, 8, v[i]);
        status = db_wait_write(w);
    }
    if (status != DB_WRITE_DONE) {
        db_abort_update(&w);
        evlog_record(CHAN_SUBAUD_EVLOG_WRITE, SYS_HERE(), 2, channel);
        return;
    }
    if (db_commit_update(&w, preset_on_flash, nullptr) != DB_WRITE_DONE) {
        evlog_record(CHAN_SUBAUD_EVLOG_WRITE, SYS_HERE(), 3, channel);
    }
}

u32 msg_u32(const TaskMessage *m, u32 at) {
    u32 v = 0;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + at, sizeof v);
    return v;
}
u16 msg_u16(const TaskMessage *m, u32 at) {
    u16 v = 0;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + at, sizeof v);
    return v;
}

// After a receive change: squelch set up again for the session's frequency, restarted, and the
// decoder enabled when a signal is configured.
void after_rx_change(u32 value) {
    if (rf_sql_is_active() == 0) {
        return;
    }
    rf_sql_reapply(sess_get_rx_frequency(), sess_get_channel_mode());
    rf_sql_start();
    if (value != 0) {
        subaud_rx_enable();
    }
}

}  // namespace

void chan_subaud_build(const SubaudProgram &p, SubaudChannelBlock *block) {
    *block = SubaudChannelBlock{};
    block->reserved = p.rx_type != SUBAUD_NONE ? 1 : (p.s[S_FORCED] != 0 ? 1 : 0);
    SubaudibleConfig &rx = block->rx;
    rx.type = p.rx_type;
    put32(rx.body, 0, p.s[S_RX_WORD]);
    if (p.rx_type == SUBAUD_TONE) {
        put16(rx.body, 8, p.rx_tone);
        put16(rx.body, 10, p.s[S_RX_PARAM]);
    } else if (p.rx_type == SUBAUD_CODE) {
        put32(rx.body, 4, p.rx_code);
        put16(rx.body, 8, p.rx_polarity_field == 0 ? 1 : 0);
        put16(rx.body, 10, p.s[S_RX_PARAM]);
    }
    build_tx(p, p.tx_type, p.tx_tone, p.tx_code, p.tx_polarity_field, &block->tx);
}

void chan_subaud_fill(u16 channel, u16 instance, SubaudChannelBlock *block) {
    SubaudProgram p;
    read_program(channel, instance, &p);
    chan_subaud_build(p, block);
}

void chan_subaud_mirror(u16 channel, u16 instance, SubaudChannelBlock *block) {
    const u32 type = checked_type(block->rx.type, channel, 0);
    block->tx.type = type;
    if (type == SUBAUD_NONE) {
        return;
    }
    SubaudProgram p{};
    read_settings(instance, p.s);
    p.tx_code_level = read(F_CODE_LEVEL, 0);
    p.tx_tone_t4 = read(F_TONE_T4, 0);
    u16 r3 = 0;
    u32 code = 0;
    u16 polarity = 0;
    std::memcpy(&r3, block->rx.body + 8, sizeof r3);
    std::memcpy(&code, block->rx.body + 4, sizeof code);
    std::memcpy(&polarity, block->rx.body + 8, sizeof polarity);
    // The receive side's polarity word is the flag itself: the field that gives it is its inverse.
    build_tx(p, type, r3, code, polarity != 0 ? 0 : 1, &block->tx);
}

void chan_subaud_companion(ChanTuneHints *hints) {
    *hints = ChanTuneHints{};
    if (scan_is_active() == 0) {
        return;
    }
    ScanHints taken{};
    scan_hints_take(&taken);
    hints->a_valid = taken.a_valid;
    hints->b_valid = taken.b_valid;
    hints->a = taken.a;
    hints->b = taken.b;
}

void chan_subaud_apply_preset(const TaskMessage *message) {
    if (message == nullptr || message->length < 12 || !db_is_open(1)) {
        return;
    }
    const u16 preset = msg_u16(message, 8);
    const u16 entry = msg_u16(message, 10);
    const u16 channel = cfg_entry_channel(entry);
    const u32 mode = read(F_EDIT_MODE, cfg_entry_network(entry));
    if (channel == CHAN_NONE) {
        return;
    }
    // In the channel's field order: transmit type, receive type, transmit index, receive index.
    const u32 v[4] = {read(F_PRESET_TX_TYPE, preset), read(F_PRESET_RX_TYPE, preset),
                      read(F_PRESET_TX_INDEX, preset), read(F_PRESET_RX_INDEX, preset)};
    if (mode == 0) {
        if (preset != 0) {
            preset_write(channel, v);
        }
        return;
    }
    if (mode != 1) {
        return;
    }
    if (preset == 0) {
        (void)chan_subaud_ovr_remove(channel);
    } else {
        u8 e[CHAN_SUBAUD_ENTRY_BYTES] = {};
        be16_put(e, channel);
        be16_put(e + 2, static_cast<u16>(v[0]));
        be16_put(e + 4, static_cast<u16>(v[2]));
        be16_put(e + 6, static_cast<u16>(v[1]));
        be16_put(e + 8, static_cast<u16>(v[3]));
        if (chan_subaud_ovr_store(channel, e) == CHAN_OVR_NONE) {
            evlog_record(CHAN_SUBAUD_EVLOG_WRITE, SYS_HERE(), 4, channel);
            return;
        }
    }
    chan_cache_clear();
    msg_send_byte(TASK_PERS, CHAN_NOTE_SUBAUD_CHANGED, 0);
}

void chan_subaud_report(const TaskMessage *message) {
    if (message == nullptr || message->length < 18) {
        return;
    }
    const u16 entry = msg_u16(message, 16);
    const u16 channel = entry != CHAN_NONE && db_is_open(1) ? cfg_entry_channel(entry) : CHAN_NONE;
    auto *r = static_cast<TaskMessage *>(mem_calloc(1, CHAN_SUBAUD_REPORT_BYTES));
    r->length = CHAN_SUBAUD_REPORT_BYTES;
    r->kind = MSG_KIND_BUILT;
    u8 *out = reinterpret_cast<u8 *>(r);
    out[8] = static_cast<u8>(msg_u32(message, 8));
    out[9] = static_cast<u8>(msg_u32(message, 12));
    u8 e[CHAN_SUBAUD_ENTRY_BYTES] = {};
    const u8 present = channel != CHAN_NONE ? chan_subaud_ovr_find(channel, e) : 0;
    out[10] = present;
    put16(out, 12, entry);
    if (present != 0) {
        for (u32 i = 0; i < 4; ++i) {
            put16(out, 14 + 2 * i, be16_get(e + 2 + 2 * i));
        }
    } else if (channel != CHAN_NONE) {
        put16(out, 14, read(F_TX_TYPE, channel));
        put16(out, 16, read(F_TX_INDEX, channel));
        put16(out, 18, read(F_RX_TYPE, channel));
        put16(out, 20, read(F_RX_INDEX, channel));
    }
    msg_send(TASK_PERS, CHAN_NOTE_SUBAUD_REPORT, r);
}

u32 chan_subaud_direct_set(const TaskMessage *message) {
    const MessageId id = message->id;
    if (id != CHAN_MSG_SUBAUD_RX_TONE && id != CHAN_MSG_SUBAUD_TX_TONE &&
        id != CHAN_MSG_SUBAUD_RX_CODE && id != CHAN_MSG_SUBAUD_TX_CODE) {
        return 0;
    }
    if (message->length < 12 || cp_chanstate_get()->audio_state == 2) {
        return 1;  // short, or a digital channel: ignored
    }
    const u32 word = msg_u32(message, 8);
    const u16 network = table_network();
    u32 s[10] = {};
    if (network != 0xFFFF) {
        read_settings(network, s);
    }
    SubaudibleConfig c{};
    if (id == CHAN_MSG_SUBAUD_RX_TONE || id == CHAN_MSG_SUBAUD_RX_CODE) {
        subaud_rx_disable();
        subaud_rx_config_copy(&c);
        c.type = SUBAUD_NONE;
        subaud_rx_configure(c);
        const u32 value = id == CHAN_MSG_SUBAUD_RX_TONE ? (word & 0xFFFF) : word;
        if (value != 0) {
            if (id == CHAN_MSG_SUBAUD_RX_TONE) {
                c.type = SUBAUD_TONE;
                put16(c.body, 8, value);
                put16(c.body, 10, s[S_RX_PARAM]);
            } else {
                c.type = SUBAUD_CODE;
                put32(c.body, 4, value);
                put16(c.body, 8, network != 0xFFFF && s[S_RX_CODE_POLARITY] == 0 ? 1 : 0);
                put16(c.body, 10, s[S_RX_PARAM]);
            }
            subaud_rx_configure(c);
        }
        after_rx_change(value);
        return 1;
    }
    subaud_tx_config_copy(&c);
    c.type = SUBAUD_NONE;
    subaud_tx_configure(c);
    const u32 value = id == CHAN_MSG_SUBAUD_TX_TONE ? (word & 0xFFFF) : word;
    if (value == 0) {
        return 1;
    }
    SubaudProgram p{};
    p.tx_code_level = read(F_CODE_LEVEL, 0);
    p.tx_tone_t4 = read(F_TONE_T4, 0);
    std::memcpy(p.s, s, sizeof s);
    u32 polarity_field = 1;  // without a network: polarity 0
    if (network == 0xFFFF) {
        p.s[S_T3] = 130;
        p.s[S_TX_CODE_PARAM] = 180;
    } else {
        polarity_field = s[S_TX_CODE_POLARITY];
    }
    if (id == CHAN_MSG_SUBAUD_TX_TONE) {
        build_tx(p, SUBAUD_TONE, value, 0, 1, &c);
    } else {
        build_tx(p, SUBAUD_CODE, 0, value, polarity_field, &c);
    }
    subaud_tx_configure(c);
    return 1;
}
