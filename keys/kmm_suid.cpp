// keys/kmm_suid.cpp: the SUID table.
#include "keys/kmm_suid.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "keys/kmm_bearer.h"
#include "keys/kmm_session.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "runtime/task.h"

namespace {

constexpr u32 kDatabase = 1;

struct Table {
    KmmSuidEntry entries[KMM_SUID_ENTRIES + 1];  // the last stays zero: no entry
    u16 count;
    u8 initialized;
    KmmChannelHook previous;
    KmmChannelHookInstall install;
    void (*notice)(void);
};
Table g_t;

// The configuration is open before any key session; a programmed configuration that left it
// closed is recorded and the step that needs it is skipped.
bool have_database(u32 step) {
    if (db_is_open(kDatabase)) {
        return true;
    }
    evlog_record_input(KMM_SUID_EVLOG_NO_DATABASE, SYS_HERE(), step, 0);
    return false;
}

u32 network_field(u32 field, u16 network, u8 width) {
    return db_read_field(nullptr, field, network, 0, width, false, false);
}

void select_network(u16 network) {
    if (cfg_network_type(network) == 3) {
        kmm_suid_select(network_field(KMM_SUID_FIELD_WACN, network, 32),
                        static_cast<u16>(network_field(KMM_SUID_FIELD_SYSTEM, network, 16)),
                        network_field(KMM_SUID_FIELD_UNIT, network, 32));
    } else {
        kmm_suid_select(0, 0, 0);
    }
}

}  // namespace

void kmm_suid_set_hook_install(KmmChannelHookInstall install) { g_t.install = install; }
void kmm_suid_set_change_notice(void (*notice)(void)) { g_t.notice = notice; }

void kmm_suid_select(u32 wacn, u16 system_id, u32 unit_id) {
    if (g_t.initialized == 0) {
        return;
    }
    KmmSession *s = kmm_session();
    if (wacn == 0 || system_id == 0 || unit_id == 0) {
        s->suid_slot = KMM_SUID_NONE;
        return;
    }
    u8 suid[SUID_BYTES];
    suid_pack(wacn, system_id, unit_id, suid);
    u16 slot = kmm_suid_find(suid);
    if (slot == KMM_SUID_NONE && g_t.count < KMM_SUID_ENTRIES) {
        slot = g_t.count++;
        g_t.entries[slot].key_stored = 0;
        std::memcpy(g_t.entries[slot].suid, suid, SUID_BYTES);
        if (g_t.notice != nullptr) {
            g_t.notice();  // the lists of the table rebuild
        }
    }
    s->suid_slot = slot;
}

void kmm_suid_network_changed(u16 profile) {
    // Without the configuration the current SUID stays as it was.
    if (have_database(1)) {
        const u16 network = static_cast<u16>(
            db_read_field(nullptr, KMM_SUID_FIELD_PROFILE_NETWORK, profile, 0, 16, false, false));
        KmmSession *s = kmm_session();
        if (network != s->current_network) {
            select_network(network);
            s->current_network = network;
        }
    }
    kmm_poll_timer_restart();
    if (g_t.previous != nullptr) {
        g_t.previous(profile);
    }
}

void kmm_suid_table_init(void) {
    if (g_t.initialized != 0) {
        return;
    }
    // Without the configuration no network is known: the table stays unbuilt (a later opening
    // builds it) and no stored key is taken for a SUID without network.
    if (!have_database(0)) {
        kmm_session()->suid_slot = KMM_SUID_NONE;
        return;
    }
    g_t.initialized = 1;
    std::memset(g_t.entries, 0, sizeof g_t.entries);
    g_t.count = 0;
    const u16 networks = db_record_count(nullptr, KMM_SUID_FIELD_NETWORKS);
    for (u16 n = 0; n < networks; ++n) {
        if (cfg_network_type(n) == 3) {
            select_network(n);
        }
    }
    kmm_suid_mark_stored_keys();
    keystore_save();
    kmm_poll_timer_start(KMM_SUID_POLL_START_MS);
    u16 profile = 0xFFFF;
    KmmChannelHook previous =
        g_t.install != nullptr ? g_t.install(kmm_suid_network_changed, &profile) : nullptr;
    if (profile == 0xFFFF) {
        kmm_session()->suid_slot = KMM_SUID_NONE;
    } else {
        kmm_suid_network_changed(profile);
    }
    g_t.previous = previous;
}

void kmm_suid_mark_stored_keys(void) {
    // Keys of SUIDs that belong to no trunked network are deleted; a full table may lack a
    // network's SUID, so it deletes nothing.
    u16 it = 0;
    u8 suid[SUID_BYTES];
    u16 kept = 0;
    bool deleted = false;
    while (authkey_next(&it, suid)) {
        const u16 slot = kmm_suid_find(suid);
        if (slot != KMM_SUID_NONE) {
            g_t.entries[slot].key_stored = 1;
        } else if (g_t.count >= KMM_SUID_ENTRIES) {
            ++kept;
        } else {
            u16 count = 0;
            deleted = authkey_delete(suid, &count) || deleted;
        }
        ++it;
    }
    if (kept != 0) {
        evlog_record(KMM_SUID_EVLOG_KEPT_KEYS, SYS_HERE(), kept, 0);
    }
    if (deleted) {
        authkey_save();
    }
}

u16 kmm_suid_find(const u8 *suid) {
    for (u16 i = 0; i < g_t.count; ++i) {
        if (std::memcmp(g_t.entries[i].suid, suid, SUID_BYTES) == 0) {
            return i;
        }
    }
    return KMM_SUID_NONE;
}

u8 kmm_suid_system_known(const u8 *suid) {
    const u32 system = u32{suid[0]} << 24 | u32{suid[1]} << 16 | u32{suid[2]} << 8 | suid[3];
    if ((system & 0xFFFFF000u) == 0 || (system & 0xFFFu) == 0) {
        return 0;
    }
    for (u16 i = 0; i < g_t.count; ++i) {
        if (std::memcmp(g_t.entries[i].suid, suid, 4) == 0) {
            return 1;
        }
    }
    return 0;
}

u16 kmm_suid_count(void) { return g_t.count; }

u8 kmm_suid_current(u8 *flag_out, u8 *suid_out) {
    u16 slot = g_t.initialized != 0 ? kmm_session()->suid_slot : KMM_SUID_NONE;
    if (slot > KMM_SUID_NONE) {
        slot = KMM_SUID_NONE;
    }
    *flag_out = g_t.entries[slot].key_stored;
    std::memcpy(suid_out, g_t.entries[slot].suid, SUID_BYTES);
    return slot != KMM_SUID_NONE ? 1 : 0;
}

u8 kmm_suid_entry(u16 index, u8 *is_current_out, u8 *flag_out, u8 *suid_out) {
    if (index >= g_t.count) {
        return 0;
    }
    *is_current_out = kmm_session()->suid_slot == index ? 1 : 0;
    *flag_out = g_t.entries[index].key_stored;
    std::memcpy(suid_out, g_t.entries[index].suid, SUID_BYTES);
    return 1;
}

KmmSuidEntry *kmm_suid_entry_at(u16 slot) {
    return slot < g_t.count ? &g_t.entries[slot] : nullptr;
}

void kmm_suid_reset_for_tests(u8 initialized) {
    const KmmChannelHookInstall install = g_t.install;
    void (*const notice)(void) = g_t.notice;
    g_t = {};
    g_t.install = install;
    g_t.notice = notice;
    g_t.initialized = initialized;
    kmm_session()->suid_slot = KMM_SUID_NONE;
    kmm_session()->current_network = 0xFFFF;
}

void kmm_suid_post_changed(void) { msg_send_byte(TASK_PERS, KMM_SUID_MSG_CHANGED, 0); }
