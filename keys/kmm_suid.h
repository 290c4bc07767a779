// keys/kmm_suid.h: the SUID table: the subscriber unit identities (WACN, system id, unit id) the
// radio can use, one per P25 trunked network of the configuration, each with a flag telling
// whether an authentication key is stored for it, and the slot of the current network's SUID.
// Built once, when the key-fill link or the local KMF IP session opens; follows channel changes.
// With the configuration database closed the build waits for a later opening and a channel change
// keeps the current SUID (each recorded); neither stops the radio. An added entry is announced
// through the change notice the wiring sets (KMM_SUID_MSG_CHANGED to the PERS task, on which the
// lists of the table rebuild).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u16 KMM_SUID_ENTRIES = 20;
constexpr u16 KMM_SUID_NONE = 20;  // the slot of no entry
constexpr MessageId KMM_SUID_MSG_CHANGED = 0x2C46;  // the table gained an entry

struct KmmSuidEntry {
    u8 key_stored;
    u8 suid[7];
};
static_assert(sizeof(KmmSuidEntry) == 8);

// The channel-change hook service (set once at start by the wiring): installs a hook, gives the
// current channel profile (0xFFFF when none) and returns the previous hook.
using KmmChannelHook = void (*)(u16 profile);
using KmmChannelHookInstall = KmmChannelHook (*)(KmmChannelHook hook, u16 *profile_out);
void kmm_suid_set_hook_install(KmmChannelHookInstall install);
// Called (PERS task) each time an entry is added; none set: nothing is announced.
void kmm_suid_set_change_notice(void (*notice)(void));
// The change notice the wiring sets: KMM_SUID_MSG_CHANGED to the PERS task.
void kmm_suid_post_changed(void);

void kmm_suid_table_init(void);
void kmm_suid_select(u32 wacn, u16 system_id, u32 unit_id);
void kmm_suid_network_changed(u16 profile);
u16 kmm_suid_find(const u8 *suid);
u8 kmm_suid_system_known(const u8 *suid);
u16 kmm_suid_count(void);
u8 kmm_suid_current(u8 *flag_out, u8 *suid_out);
u8 kmm_suid_entry(u16 index, u8 *is_current_out, u8 *flag_out, u8 *suid_out);
// The entry whose key-stored flag the SUID key responder writes (null for the no-entry slot).
KmmSuidEntry *kmm_suid_entry_at(u16 slot);

// The build's step for stored authentication keys: an entry whose SUID has a key gets its flag;
// the key of a SUID without entry is deleted, unless the table is full (its network may be one
// that found no room: the key is kept and the fact recorded).
void kmm_suid_mark_stored_keys(void);

// For tests: empty, the current slot none, marked initialized or not (without the configuration).
void kmm_suid_reset_for_tests(u8 initialized);

// Configuration fields read (database 1), by network index.
constexpr u32 KMM_SUID_FIELD_WACN = 0x1E601;     // 32 bits read
constexpr u32 KMM_SUID_FIELD_SYSTEM = 0x1E600;   // 16 bits read
constexpr u32 KMM_SUID_FIELD_UNIT = 0x1C801;     // 32 bits read
constexpr u32 KMM_SUID_FIELD_NETWORKS = 0x1C8FF;  // the count of networks
constexpr u32 KMM_SUID_FIELD_PROFILE_NETWORK = 0x10518;  // network of a channel profile
constexpr u32 KMM_SUID_POLL_START_MS = 120'000;

enum : s32 {
    KMM_SUID_EVLOG_KEPT_KEYS = 8240,    // a full table kept the keys of SUIDs it lacks (kept, 0)
    KMM_SUID_EVLOG_NO_DATABASE = 8243,  // the configuration closed: build (0) or change (1) skipped
};
