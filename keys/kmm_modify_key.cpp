// keys/kmm_modify_key.cpp: the modify-key and rekey procedures.
#include "keys/kmm_modify_key.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/crypto_job.h"
#include "keys/kmm_key_item.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_session.h"
#include "keys/kmm_tables.h"
#include "keys/kmm_transport.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct ModifyKey {
    u32 state;  // 0 idle, 1 reading, 2 item running, 3 finishing
    u8 first_status;
    u8 keys_remaining;
    u8 keyset;
    u8 algorithm;
    u8 key_length;
    const KeyRecord *kek;
};
struct Rekey {
    u32 state;  // 0 idle, 1 reading, 2 keyset header, 3 item running, 4 finishing
    u8 first_status;
    u8 keysets_remaining;
    u8 keys_remaining;
    u16 count_position;
    u8 item_count;
    u8 keyset;
    u8 algorithm;
    u8 key_length;
    const KeyRecord *kek;
};
constexpr ModifyKey kModifyIdle = {0, 0, 0, 0, 0x80, 0, nullptr};
constexpr Rekey kRekeyIdle = {0, 0, 0, 0, 0, 0, 0, 0x80, 0, nullptr};
ModifyKey g_mk = kModifyIdle;
Rekey g_rk = kRekeyIdle;

u8 get_u8(ByteBuffer *in, u32 which) {
    u8 v = 0;
    if (in == nullptr || bbuf_read(in, &v, 1) != 1) {
        evlog_record_input(KMM_MODKEY_EVLOG_SHORT, SYS_HERE(), which, 0);
    }
    return v;
}
void skip(ByteBuffer *in, u32 n, u32 which) {
    u8 b[31];
    while (n > 0) {
        const u16 step = static_cast<u16>(n < sizeof b ? n : sizeof b);
        if (in == nullptr || bbuf_read(in, b, step) != step) {
            evlog_record_input(KMM_MODKEY_EVLOG_SHORT, SYS_HERE(), which, 0);
            return;
        }
        n -= step;
    }
}
void put(const u8 *bytes, u16 n) {
    ByteBuffer *out = kmm_session_tx_body();
    if (out != nullptr && bbuf_write(out, bytes, n) != n) {
        evlog_record(KMM_MODKEY_EVLOG_SHORT, SYS_HERE(), 0x100, n);
    }
}
void put_item(u8 algorithm, const KmmKeyItemResult &r) {
    const u8 item[4] = {algorithm, static_cast<u8>(r.key_id >> 8), static_cast<u8>(r.key_id), r.status};
    put(item, 4);
}

// Each item's completion comes back as a call of its own: the next item never starts inside the
// one before it.
template <void (*Done)(const KmmKeyItemResult *)>
constexpr auto post_result = crypto_done_in_task<TASK_PERS, KmmKeyItemResult, Done>;

// --- Modify key (19).

void modify_key_item_done(const KmmKeyItemResult *result);

void modify_key_next_item(void) {
    if (g_mk.keys_remaining == 0) {
        evlog_record(KMM_MODKEY_EVLOG_STATE, SYS_HERE(), g_mk.state, 1);
    }
    g_mk.state = 2;
    const KmmKeyItemJob job{g_mk.kek, g_mk.algorithm, g_mk.keyset, g_mk.key_length, 0,
                            post_result<modify_key_item_done>};
    kmm_process_key_item(&job);
}

void modify_key_item_done(const KmmKeyItemResult *result) {
    const KmmKeyItemResult &r = *result;
    if (g_mk.state != 2) {
        evlog_record(KMM_MODKEY_EVLOG_STATE, SYS_HERE(), g_mk.state, 2);
    }
    put_item(g_mk.algorithm, r);
    if (r.status != 0 && g_mk.first_status == 0) {
        g_mk.first_status = r.status;
    }
    if (g_mk.keys_remaining > 0) {
        --g_mk.keys_remaining;
    }
    if (g_mk.keys_remaining > 0) {
        modify_key_next_item();
        return;
    }
    g_mk.state = 3;
    kmm_session_schedule_key_erase();
    const u8 first = g_mk.first_status;
    g_mk = kModifyIdle;
    kmm_session_procedure_done(0, first);
}

// --- Rekey (30).

void rekey_item_done(const KmmKeyItemResult *result);

void rekey_finish(bool empty) {
    g_rk.state = 4;
    if (!empty) {
        kmm_session_schedule_key_erase();
    }
    ByteBuffer *out = kmm_session_tx_body();
    if (out != nullptr && bbuf_write_at(out, g_rk.count_position, &g_rk.item_count, 1) == 0) {
        evlog_record(KMM_MODKEY_EVLOG_SHORT, SYS_HERE(), 0x200, g_rk.count_position);
    }
    const u8 first = g_rk.first_status;
    g_rk = kRekeyIdle;
    kmm_session_procedure_done(0, first);
}

void rekey_next_key(void) {
    if (g_rk.keys_remaining == 0) {
        evlog_record(KMM_MODKEY_EVLOG_STATE, SYS_HERE(), g_rk.state, 3);
    }
    g_rk.state = 3;
    const KmmKeyItemJob job{g_rk.kek, g_rk.algorithm, g_rk.keyset, g_rk.key_length, 0,
                            post_result<rekey_item_done>};
    kmm_process_key_item(&job);
}

void rekey_next_keyset(void) {
    ByteBuffer *in = kmm_session_rx_body();
    // Keyset blocks without keys are passed over here, without recursion.
    while (g_rk.keysets_remaining > 0) {
        g_rk.state = 2;
        const u8 f = get_u8(in, 10);
        g_rk.keyset = get_u8(in, 11);
        g_rk.algorithm = get_u8(in, 12);
        skip(in, ((f & 0x40) != 0 ? 3u : 0u) + ((f & 0x20) != 0 ? 5u : 0u) + (f & 0x1Fu), 13);
        g_rk.key_length = get_u8(in, 14);
        g_rk.keys_remaining = get_u8(in, 15);
        if (g_rk.keys_remaining != 0) {
            rekey_next_key();
            return;
        }
        --g_rk.keysets_remaining;
    }
    rekey_finish(false);
}

void rekey_item_done(const KmmKeyItemResult *result) {
    const KmmKeyItemResult &r = *result;
    if (g_rk.state != 3) {
        evlog_record(KMM_MODKEY_EVLOG_STATE, SYS_HERE(), g_rk.state, 4);
    }
    if (kmm_session_tx_body() != nullptr) {
        put_item(g_rk.algorithm, r);
        ++g_rk.item_count;
    }
    if (r.status != 0 && g_rk.first_status == 0) {
        g_rk.first_status = r.status;
    }
    if (g_rk.keys_remaining > 0) {
        --g_rk.keys_remaining;
    }
    if (g_rk.keys_remaining > 0) {
        rekey_next_key();
        return;
    }
    if (g_rk.keysets_remaining > 0) {
        --g_rk.keysets_remaining;
    }
    if (g_rk.keysets_remaining > 0) {
        rekey_next_keyset();
        return;
    }
    rekey_finish(false);
}

}  // namespace

void kmm_handle_modify_key(void) {
    if (g_mk.state != 0) {
        evlog_record(KMM_MODKEY_EVLOG_STATE, SYS_HERE(), g_mk.state, 0);
    }
    g_mk = kModifyIdle;
    g_mk.state = 1;
    ByteBuffer *in = kmm_session_rx_body();
    kmm_read_key_item_header(in, kmm_transport_arrival_kind() == KMM_TRANSPORT_KFD ? 1 : 0, &g_mk.kek);
    g_mk.keyset = get_u8(in, 1);
    g_mk.algorithm = get_u8(in, 2);
    g_mk.key_length = get_u8(in, 3);
    g_mk.keys_remaining = get_u8(in, 4);
    const u8 head[2] = {KMM_ID_MODIFY_KEY, g_mk.keys_remaining};
    put(head, 2);
    if (g_mk.keys_remaining == 0) {
        g_mk = kModifyIdle;
        kmm_session_procedure_done(0, 0);
        return;
    }
    modify_key_next_item();
}

void kmm_handle_rekey(void) {
    if (g_rk.state != 0) {
        evlog_record(KMM_MODKEY_EVLOG_STATE, SYS_HERE(), g_rk.state, 0);
    }
    g_rk = kRekeyIdle;
    g_rk.state = 1;
    ByteBuffer *in = kmm_session_rx_body();
    kmm_read_key_item_header(in, 0, &g_rk.kek);
    g_rk.keysets_remaining = get_u8(in, 5);
    const u8 head[2] = {KMM_ID_REKEY, 0};
    put(head, 2);
    ByteBuffer *out = kmm_session_tx_body();
    g_rk.count_position = out != nullptr && out->write_pos > 0 ? static_cast<u16>(out->write_pos - 1) : 0;
    if (g_rk.keysets_remaining == 0) {
        rekey_finish(true);
        return;
    }
    rekey_next_keyset();
}

void kmm_modify_key_reset_for_tests(void) {
    g_mk = kModifyIdle;
    g_rk = kRekeyIdle;
}
