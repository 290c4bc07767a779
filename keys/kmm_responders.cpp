// keys/kmm_responders.cpp: the responders of received key-management messages.
#include "keys/kmm_responders.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_delayed.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_mac.h"
#include "keys/kmm_register.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_suid.h"
#include "keys/kmm_tables.h"
#include "keys/kmm_transport.h"
#include "keys/keystore.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {
void put(ByteBuffer *out, const u8 *bytes, u16 n) {
    if (out == nullptr || bbuf_write(out, bytes, n) != n) {
        evlog_record(KMM_RESP_EVLOG_WRITE, SYS_HERE(), n, 0);
    }
}
void put_u8(ByteBuffer *out, u8 v) { put(out, &v, 1); }
void put_u24(ByteBuffer *out, u32 v) {
    const u8 b[3] = {static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)};
    put(out, b, 3);
}
// Reads n big-endian bytes; false when fewer were there.
bool get_be(ByteBuffer *in, u32 n, u32 *value) {
    u8 b[4] = {};
    *value = 0;
    if (in == nullptr || n > 4 || bbuf_read(in, b, static_cast<u16>(n)) != n) {
        return false;
    }
    for (u32 i = 0; i < n; ++i) {
        *value = *value << 8 | b[i];
    }
    return true;
}

constexpr u8 kCapAlgorithms[] = {0x81, 0x84, 0x85};
constexpr u8 kCapIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 19, 22, 23, 29, 30, 32, 33, 34};

// One change-RSI entry's status (the radio's RSIs change on status 0).
u8 change_rsi_entry(u32 o, u32 r, u32 mn) {
    const u8 co = kmm_classify_rsi(o);
    const u8 cr = kmm_classify_rsi(r);
    if (o == 0 && r == 0) {
        return 1;
    }
    if (co != 0 && cr != 0 && co != cr) {
        return 1;
    }
    if (o != 0 && o != kmm_read_rsi(co)) {
        return 2;
    }
    if (co == RSI_CLASS_KMF || cr == RSI_CLASS_KMF) {
        return 1;
    }
    if (o == 0 && kmm_read_rsi(cr) != 0) {
        return 5;
    }
    if (r == 0 && co == RSI_CLASS_UNIT) {
        return 1;
    }
    if (o != r) {
        kmm_write_rsi(o != 0 ? co : cr, r);
    }
    // The number after the RSI: the number belongs to the radio's RSI of its class.
    if (r != 0) {
        kmm_store_message_number(r, MN_BOTH, mn);
    }
    return 0;
}

// With this configuration switch on, a changeover erases the superseded keyset's keys.
constexpr u32 kFieldEraseSuperseded = 0x1DF07;

bool erase_superseded(void) {
    return db_initialised() && db_is_open(1) &&
           db_field_element_count(nullptr, kFieldEraseSuperseded, 0) == 1 &&
           db_read_field(nullptr, kFieldEraseSuperseded, 0, 0, 16, false, false) != 0;
}

KeyList g_list;  // the superseded keyset's records (too large for a task stack)
u8 g_key_item_status;
// The bytes the answer still has for its body: what follows the body is its MAC field.
u32 body_room(const ByteBuffer *out) {
    const u32 free = out != nullptr && bbuf_size(out) > out->write_pos
                         ? static_cast<u32>(bbuf_size(out) - out->write_pos)
                         : 0;
    const u32 mac = kmm_mac_tx_field_bytes();
    return free > mac ? free - mac : 0;
}
// The count of entries the answer can hold after its count byte, entry_bytes each: a request
// naming more is answered for as many as fit (recorded).
u32 cap_entries(const ByteBuffer *out, u32 n, u32 entry_bytes) {
    const u32 room = body_room(out);
    const u32 fit = room > 0 ? (room - 1) / entry_bytes : 0;
    if (n > fit) {
        evlog_record_input(KMM_RESP_EVLOG_CAPPED, SYS_HERE(), n, fit);
        return fit;
    }
    return n;
}

void put_u16(ByteBuffer *out, u16 v) {
    const u8 b[2] = {static_cast<u8>(v >> 8), static_cast<u8>(v)};
    put(out, b, 2);
}

// Paging of the inventory's long lists: a u24 marker (the first index asked) and a u16 maximum.
struct Page {
    u32 marker;
    u32 maximum;
};
struct Paged {
    u32 n;
    u32 next;  // 0: the list ends with this page
};
Page read_page(ByteBuffer *in) {
    Page p{};
    if (!get_be(in, 3, &p.marker) || !get_be(in, 2, &p.maximum)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), KMM_ID_INVENTORY, 1);
    }
    return p;
}
Paged page(const Page &p, u32 count) {
    if (p.marker >= count) {
        return {0, 0};
    }
    const u32 n = p.maximum < count - p.marker ? p.maximum : count - p.marker;
    return {n, p.marker + p.maximum < count ? p.marker + p.maximum : 0};
}

// The radio's RSIs with their inbound numbers, in the answer's number size (2 bytes on the
// key-fill link).
void write_rsi_items(ByteBuffer *out) {
    const u32 unit = kmm_read_rsi(RSI_CLASS_UNIT);
    const u32 group = kmm_read_rsi(RSI_CLASS_GROUP);
    if (unit == 0) {
        evlog_record(KMM_RESP_EVLOG_NO_UNIT_RSI, SYS_HERE(), 0, 0);
    }
    const u8 format = kmm_transport_kind() == KMM_TRANSPORT_KFD ? 0x20 : kmm_tx_mn_bits();
    put_u16(out, group != 0 ? 2 : 1);
    for (const u32 rsi : {unit, group}) {
        if (rsi == group && group == 0) {
            break;
        }
        put_u24(out, rsi);
        if (out != nullptr) {
            kmm_write_message_number(out, format, kmm_read_message_number(rsi, MN_INBOUND));
        }
    }
}

void write_current_suid(ByteBuffer *out) {
    u8 flag = 0;
    u8 suid[7] = {};
    const u8 has = kmm_suid_current(&flag, suid);
    put_u8(out, static_cast<u8>((has != 0 ? 1 : 0) | (has != 0 && flag != 0 ? 2 : 0)));
    if (has == 0) {
        std::memset(suid, 0, sizeof suid);
    }
    put(out, suid, sizeof suid);
    put_u8(out, has != 0 ? 0 : 15);
}

void write_suid_items(ByteBuffer *in, ByteBuffer *out) {
    const Page p = read_page(in);
    const Paged r = page(p, kmm_suid_count());
    put_u24(out, r.next);
    put_u8(out, static_cast<u8>(r.n > 0xFF ? 0xFF : r.n));
    for (u32 i = 0; i < r.n && i < 0xFF; ++i) {
        u8 current = 0, flag = 0;
        u8 suid[7] = {};
        (void)kmm_suid_entry(static_cast<u16>(p.marker + i), &current, &flag, suid);
        put(out, suid, sizeof suid);
        put_u8(out, static_cast<u8>((flag != 0 ? 1 : 0) | (current != 0 ? 2 : 0)));
    }
}

void write_keyset_tags(ByteBuffer *out) {
    KeysetList sets{};
    keystore_list_keysets(&sets, KEYSET_STATE_ANY, KEY_ALG_ANY, 0xFF);
    put_u16(out, sets.count);
    for (u8 i = 0; i < sets.count; ++i) {
        const u8 id = sets.ids[i];
        const u8 entry[3] = {static_cast<u8>(keystore_group_key_kind(id & 0xF0) == 2 ? 0x80 : 0), id,
                             0x81};
        put(out, entry, 3);
    }
}

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

void read_short(u32 step) { evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), KMM_ID_SUID_KEY_LOAD, step); }

// The answer of a SUID key message: its body, or without a reply cursor the status itself.
void suid_answer(const u8 *body, u16 n, u8 status) {
    ByteBuffer *out = kmm_session_tx_body();
    if (out == nullptr) {
        kmm_session_procedure_done(status, status);
        return;
    }
    put(out, body, n);
    kmm_session_procedure_done(0, 0);
}

// The slot of a SUID given in the message: its status when it has none (14 no entry of its
// system, 15 none of its own).
u8 suid_slot_status(const u8 *suid, u16 *slot) {
    *slot = kmm_suid_find(suid);
    if (*slot != KMM_SUID_NONE) {
        return KMM_STATUS_DONE;
    }
    return kmm_suid_system_known(suid) == 0 ? KMM_STATUS_NO_SUID_NETWORK : KMM_STATUS_NO_SUID;
}

void suid_load(void) {
    ByteBuffer *in = kmm_session_rx_body();
    u8 status = KMM_STATUS_DONE;
    u8 head[10] = {};  // flags, SUID, algorithm id, key length
    u8 key[16] = {};
    if (in != nullptr) {
        u8 prefix[13];  // not interpreted
        const u16 skip = in->unread == 39 ? 13 : 4;
        if (bbuf_read(in, prefix, skip) != skip) {
            read_short(0);
        }
    }
    if (in == nullptr || bbuf_read(in, head, sizeof head) != sizeof head) {
        read_short(1);
    }
    u8 *suid = &head[1];
    if (head[8] != KEY_ALG_AES128 || head[9] != sizeof key) {
        status = KMM_STATUS_ALG_UNSUPPORTED;
    } else if (bbuf_read(in, key, sizeof key) != sizeof key) {
        read_short(2);
        status = KMM_STATUS_NOT_PERFORMED;  // a key cut short is never stored
    }
    u16 slot = KMM_SUID_NONE;
    if (status == KMM_STATUS_DONE) {
        if ((head[0] & 1) != 0) {
            status = suid_slot_status(suid, &slot);
        } else {
            u8 flag = 0;
            if (kmm_suid_current(&flag, suid) == 0) {
                std::memset(suid, 0, SUID_BYTES);
                status = KMM_STATUS_NO_SUID;
            } else {
                slot = kmm_suid_find(suid);
            }
        }
    }
    if (status == KMM_STATUS_DONE) {
        if (!authkey_set(key, suid)) {
            status = KMM_STATUS_NO_ROOM;
        } else if (KmmSuidEntry *e = kmm_suid_entry_at(slot); e != nullptr) {
            e->key_stored = 1;
        }
    }
    wipe(key, sizeof key);
    u8 body[9] = {static_cast<u8>(status == KMM_STATUS_DONE ? 1 : 0)};
    std::memcpy(&body[1], suid, SUID_BYTES);
    body[8] = status;
    suid_answer(body, sizeof body, status);
}

void suid_delete(void) {
    ByteBuffer *in = kmm_session_rx_body();
    u8 head[8] = {};  // flags, SUID
    u8 *suid = &head[1];
    u8 status = KMM_STATUS_DONE;
    bool every = false;
    u16 slot = KMM_SUID_NONE;
    // A body cut short names no key for certain: nothing is deleted.
    if (in == nullptr || bbuf_read(in, head, sizeof head) != sizeof head) {
        read_short(3);
        status = KMM_STATUS_NOT_PERFORMED;
    } else if ((head[0] & 1) != 0) {
        status = suid_slot_status(suid, &slot);
    } else if ((head[0] & 2) != 0) {
        every = true;
        std::memset(suid, 0, SUID_BYTES);
    } else {
        u8 flag = 0;
        if (kmm_suid_current(&flag, suid) == 0) {
            status = KMM_STATUS_NO_SUID_NETWORK;
        }
    }
    u16 deleted = 0;
    if (status == KMM_STATUS_DONE) {
        if (!authkey_delete(every ? nullptr : suid, &deleted) || deleted == 0) {
            status = KMM_STATUS_NOT_PERFORMED;
        } else if (every) {
            for (u16 i = 0; i < kmm_suid_count(); ++i) {
                if (KmmSuidEntry *e = kmm_suid_entry_at(i); e != nullptr) {
                    e->key_stored = 0;
                }
            }
        } else if (KmmSuidEntry *e = kmm_suid_entry_at(kmm_suid_find(suid)); e != nullptr) {
            e->key_stored = 0;
        }
    }
    u8 body[10] = {};
    std::memcpy(body, suid, SUID_BYTES);
    body[7] = static_cast<u8>(deleted >> 8);
    body[8] = static_cast<u8>(deleted);
    body[9] = status;
    suid_answer(body, sizeof body, status);
}

}  // namespace

void kmm_handle_capabilities(void) {
    ByteBuffer *out = kmm_session_tx_body();
    u16 options[2] = {};
    kmm_get_registration_settings(options);  // [0] offers 35/36, [1] offers 37/38
    const bool first = options[0] == 1;
    const bool second = options[1] == 1;
    put_u8(out, sizeof kCapAlgorithms);
    put(out, kCapAlgorithms, sizeof kCapAlgorithms);
    const u8 keys[3] = {2, 6, 11};
    put(out, keys, 3);
    put_u8(out, static_cast<u8>(sizeof kCapIds + (first ? 2 : 0) + (second ? 2 : 0) + 1));
    put(out, kCapIds, sizeof kCapIds);
    if (first) {
        const u8 pair[2] = {35, 36};
        put(out, pair, 2);
    }
    if (second) {
        const u8 pair[2] = {37, 38};
        put(out, pair, 2);
    }
    put_u8(out, 39);
    kmm_session_procedure_done(0, 0);
}

void kmm_handle_change_rsi(void) {
    ByteBuffer *in = kmm_session_rx_body();
    ByteBuffer *out = kmm_session_tx_body();
    u32 n = 0;
    if (!get_be(in, 1, &n)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 3, 0);
    }
    u32 mn_bytes = kmm_message_number_bytes(kmm_rx_mn_bits());
    if (kmm_transport_arrival_kind() == KMM_TRANSPORT_KFD && kmm_rx_mn_bits() == 0 && n != 0) {
        const u32 per_entry = (in != nullptr ? bbuf_unread(in) : 0) / n;
        mn_bytes = per_entry == 7 ? 1 : per_entry == 8 ? 2 : per_entry == 10 ? 4 : 0;
    }
    // The answer holds 7 bytes per entry: entries beyond what fits are not handled.
    n = cap_entries(out, n, 7);
    put_u8(out, static_cast<u8>(n));
    u8 first_status = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 o = 0, r = 0, mn = 0;
        const bool whole = get_be(in, 3, &o) && get_be(in, 3, &r) && get_be(in, mn_bytes, &mn);
        put_u24(out, o);
        put_u24(out, r);
        u8 status = 1;  // an entry read short is refused
        if (whole) {
            status = change_rsi_entry(o, r, mn);
        } else {
            evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 3, i);
        }
        put_u8(out, status);
        if (first_status == 0) {
            first_status = status;
        }
    }
    kmm_session_procedure_done(0, first_status);
}
u8 kmm_changeover_entry(ByteBuffer *in, ByteBuffer *out) {
    u32 sv = 0, av = 0;
    const bool whole = get_be(in, 1, &sv) && get_be(in, 1, &av);
    const u8 s = static_cast<u8>(sv);
    const u8 a = static_cast<u8>(av);
    if (!whole) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 5, 0);
        const u8 none[2] = {0, 0};
        put(out, none, 2);
        return 1;
    }
    const u32 ss = keystore_get_keyset_state(s);
    const u32 sa = keystore_get_keyset_state(a);
    const bool group = keyset_same_group(s, a);
    if (ss == 1 && sa == 2 && group && s != a) {
        keystore_activate_keyset(a);
        if (erase_superseded()) {
            keystore_list_keys(&g_list, KEYSET_STATE_ANY, s, KEY_ALG_ANY);
            for (u16 i = 0; i < g_list.count; ++i) {
                keystore_erase_record(g_list.records[i]);
            }
            g_list = {};
        }
        const u8 e[2] = {s, a};
        put(out, e, 2);
        return 0;
    }
    if (sa == 1 && group) {
        const u8 e[2] = {0, a};
        put(out, e, 2);
        return 0;
    }
    const u8 e[2] = {ss == 1 ? s : u8{0}, 0};
    put(out, e, 2);
    return ss == 0 || sa == 0 ? 2 : 1;
}

void kmm_handle_message_5(void) {
    ByteBuffer *in = kmm_session_rx_body();
    ByteBuffer *out = kmm_session_tx_body();
    u32 n = 0;
    if (!get_be(in, 1, &n)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 5, 0);
    }
    n = cap_entries(out, n, 2);
    put_u8(out, static_cast<u8>(n));
    u8 first = 0;
    for (u32 i = 0; i < n; ++i) {
        const u8 st = kmm_changeover_entry(in, out);
        first = first != 0 ? first : st;
    }
    kmm_session_procedure_done(0, first);
}

void kmm_handle_delete_key(void) {
    ByteBuffer *in = kmm_session_rx_body();
    ByteBuffer *out = kmm_session_tx_body();
    u32 n = 0;
    if (!get_be(in, 1, &n)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 8, 0);
    }
    n = cap_entries(out, n, 4);
    put_u8(out, static_cast<u8>(n));
    u8 first = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 algid = 0, key_id = 0;
        const bool whole = get_be(in, 1, &algid) && get_be(in, 2, &key_id);
        put_u8(out, static_cast<u8>(algid));
        const u8 id[2] = {static_cast<u8>(key_id >> 8), static_cast<u8>(key_id)};
        put(out, id, 2);
        u8 status = 1;  // an entry read short is refused
        if (whole) {
            status = 2;
            const KeyRecord *r = nullptr;
            while (keystore_find_key_by_algid(&r, static_cast<u8>(algid), static_cast<u16>(key_id),
                                              KEY_LOOKUP_ANY, KEYSET_STATE_ANY) &&
                   r != nullptr) {
                keystore_erase_record(r);
                status = 0;
            }
        } else {
            evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 8, i);
        }
        put_u8(out, status);
        first = first != 0 ? first : status;
    }
    kmm_session_procedure_done(0, first);
}

void kmm_read_key_item_header(ByteBuffer *in, u8 has_extended_format, const KeyRecord **kek_out) {
    g_key_item_status = 0;
    *kek_out = nullptr;
    if (in == nullptr) {
        evlog_record(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 0x100, 0);
        return;
    }
    u32 format = 0, extended = 0, algid = 0, key_id = 0, extra = 0;
    bool ok = get_be(in, 1, &format);
    if (has_extended_format != 0) {
        ok = get_be(in, 1, &extended) && ok;
    }
    ok = get_be(in, 1, &algid) && ok;
    ok = get_be(in, 2, &key_id) && ok;
    if (!ok) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 0x100, 1);
    }
    if (algid != KEY_ALG_CLEAR) {
        const KeyRecord *r = nullptr;
        if (keystore_find_key_by_algid(&r, static_cast<u8>(algid), static_cast<u16>(key_id),
                                       KEY_KIND_KEK, KEYSET_STATE_ANY) &&
            r != nullptr) {
            keystore_copy_to_slot(kek_out, r, KEYSTORE_SLN_KEK_COPY);
        } else {
            g_key_item_status = 6;
        }
    }
    if ((format & 0x80) != 0 && !get_be(in, 1, &extra)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), 0x100, 2);
    }
    if ((format & 0x40) != 0 && g_key_item_status != 6) {
        g_key_item_status = 1;
    }
}

u8 kmm_key_item_status(void) { return g_key_item_status; }
// A pending delayed acknowledgement goes now, as the next job; the answer is one zero byte.
void kmm_handle_hello(void) {
    kmm_delayed_ack_send_now();
    put_u8(kmm_session_tx_body(), 0);
    kmm_session_procedure_done(0, 0);
}
void kmm_write_keyset_list(ByteBuffer *cursor, u32 state) {
    KeysetList sets{};
    keystore_list_keysets(&sets, state, KEY_ALG_ANY, 0xFF);
    put_u16(cursor, sets.count);
    put(cursor, sets.ids, sets.count);
}

void kmm_write_key_group(ByteBuffer *cursor, u8 keyset, u32 state, u8 algorithm) {
    keystore_list_keys(&g_list, state, keyset, algorithm);
    const u8 head[3] = {keyset, algorithm, static_cast<u8>(g_list.count)};
    put(cursor, head, 3);
    for (u16 i = 0; i < g_list.count && i < 0xFF; ++i) {
        u8 set = 0, alg = 0;
        u16 sln = 0, key_id = 0;
        keystore_get_key_ids(g_list.records[i], &set, &alg, &sln, &key_id);
        put_u16(cursor, key_id);
    }
}

// One group per keyset holding DES keys, then one per keyset holding AES-256 keys.
void kmm_write_key_groups(ByteBuffer *cursor, u32 state) {
    KeysetList des{}, aes{};
    keystore_list_keysets(&des, state, KEY_ALG_DES_OFB, 0xFF);
    keystore_list_keysets(&aes, state, KEY_ALG_AES256, 0xFF);
    put_u16(cursor, static_cast<u16>(des.count + aes.count));
    for (u8 i = 0; i < des.count; ++i) {
        kmm_write_key_group(cursor, des.ids[i], state, KEY_ALG_DES_OFB);
    }
    for (u8 i = 0; i < aes.count; ++i) {
        kmm_write_key_group(cursor, aes.ids[i], state, KEY_ALG_AES256);
    }
}

void kmm_write_active_key_items(ByteBuffer *request, ByteBuffer *cursor) {
    const Page p = read_page(request);
    keystore_list_keys(&g_list, 1, 0, KEY_ALG_ANY);
    Paged r = page(p, g_list.count);
    // A page longer than the answer holds ends at the last item that fits: the next marker
    // names the first one left out.
    constexpr u32 kItemBytes = 6;
    const u32 room = body_room(cursor);
    const u32 fit = room > 5 ? (room - 5) / kItemBytes : 0;
    if (r.n > fit) {
        evlog_record_input(KMM_RESP_EVLOG_CAPPED, SYS_HERE(), r.n, fit);
        r = {fit, p.marker + fit};
    }
    put_u24(cursor, r.next);
    put_u16(cursor, static_cast<u16>(r.n));
    for (u32 i = 0; i < r.n; ++i) {
        u8 keyset = 0, alg = 0;
        u16 sln = 0, key_id = 0;
        keystore_get_key_ids(g_list.records[p.marker + i], &keyset, &alg, &sln, &key_id);
        put_u8(cursor, keyset);
        put_u16(cursor, sln);
        put_u8(cursor, alg);
        put_u16(cursor, key_id);
    }
}

void kmm_handle_inventory(void) {
    ByteBuffer *in = kmm_session_rx_body();
    ByteBuffer *out = kmm_session_tx_body();
    u32 type = 0;
    if (!get_be(in, 1, &type)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), KMM_ID_INVENTORY, 0);
    }
    put_u8(out, static_cast<u8>(type));
    switch (type) {
    case 2:
    case 3: kmm_write_keyset_list(out, type - 1); break;
    case 4:
    case 5: kmm_write_key_groups(out, type - 3); break;
    case 11: write_rsi_items(out); break;
    case 0xF7: write_current_suid(out); break;
    case 0xF8: write_suid_items(in, out); break;
    case 0xF9: write_keyset_tags(out); break;
    case 0xFD: kmm_write_active_key_items(in, out); break;
    case 0xFE: put_u16(out, kmm_read_mn_window()); break;
    case 0xFF: put_u24(out, kmm_read_rsi(RSI_CLASS_KMF)); break;
    default: kmm_session_procedure_done(1, 0); return;
    }
    kmm_session_procedure_done(0, 0);
}
// Messages 40 (load the AES-128 key of a SUID) and 42 (delete the key of one SUID, of every
// SUID or of the current network's). Their statuses travel in the answers 41 and 43.
void kmm_handle_suid_key(void) {
    const u8 id = kmm_rx_message_id();
    if (id == KMM_ID_SUID_KEY_LOAD) {
        suid_load();
    } else if (id == KMM_ID_SUID_KEY_DELETE) {
        suid_delete();
    }
}
// The KMF RSI and the message-number window, each stored when it changed; the answer repeats
// them with status 0. A short body stores nothing and a value the store did not take are answered
// with status 1.
void kmm_handle_config_load(void) {
    ByteBuffer *in = kmm_session_rx_body();
    u32 rsi = 0, window = 0;
    u8 status = 0;
    if (!get_be(in, 3, &rsi) || !get_be(in, 2, &window)) {
        evlog_record_input(KMM_RESP_EVLOG_SHORT, SYS_HERE(), KMM_ID_CONFIG_LOAD, 0);
        status = 1;
    } else {
        const bool rsi_ok = rsi == kmm_read_rsi(RSI_CLASS_KMF) || kmm_write_rsi(RSI_CLASS_KMF, rsi);
        const bool window_ok = window == kmm_read_mn_window() ||
                               kmm_write_mn_window(static_cast<u16>(window));
        if (!rsi_ok || !window_ok) {
            evlog_record(KMM_RESP_EVLOG_STORE, SYS_HERE(), rsi_ok ? 1 : 0, window_ok ? 1 : 0);
            status = 1;
        }
    }
    ByteBuffer *out = kmm_session_tx_body();
    put_u24(out, rsi);
    const u8 w[2] = {static_cast<u8>(window >> 8), static_cast<u8>(window)};
    put(out, w, 2);
    put_u8(out, status);
    kmm_session_procedure_done(0, 0);
}
