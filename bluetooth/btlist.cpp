// bluetooth/btlist.cpp
#include "bluetooth/btlist.h"

#include <cstdio>
#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

BtDevice *g_list;
u32 g_count;
u8 g_cursor;
u8 g_rep_count;

BtDevice *entry(u32 index) {
    if (g_list == nullptr || index >= g_count) {
        fatal(index, g_count, SYS_HERE());
    }
    return &g_list[index];
}

BtDevice *must_find(u64 address) {
    BtDevice *d = btlist_find(address);
    if (d == nullptr) {
        fatal(static_cast<u32>(address), static_cast<u32>(address >> 32), SYS_HERE());
    }
    return d;
}

bool any_connected_audio(void) {
    for (u32 i = 0; i < g_count; ++i) {
        if (g_list[i].state != 0 && btdev_has_audio(&g_list[i]) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void btlist_create(void) {
    g_count = 0;
    if (g_list != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_list = static_cast<BtDevice *>(mem_alloc(BTLIST_MAX * sizeof(BtDevice)));
    std::memset(static_cast<void *>(g_list), 0, BTLIST_MAX * sizeof(BtDevice));
    (void)btlist_check();
}

void btlist_destroy(void) {
    (void)btlist_check();
    mem_free(g_list);
    g_list = nullptr;
    g_count = 0;
}

bool btlist_exists(void) { return g_list != nullptr; }

u32 btlist_check(void) {
    if (g_count > BTLIST_MAX || g_list == nullptr) {
        fatal(g_count, 0, SYS_HERE());
    }
    for (u32 i = 0; i < g_count; ++i) {
        for (u32 j = i + 1; j < g_count; ++j) {
            if (g_list[i].address == g_list[j].address) {
                fatal(i, j, SYS_HERE());
            }
        }
    }
    return g_count;
}

void btlist_add(u64 address, u8 kind, u8 profiles, u8 paired, u8 link_flag,
                const u8 *link_status, const char *name) {
    if (g_list == nullptr || g_count >= BTLIST_MAX) {
        fatal(g_count, BTLIST_MAX, SYS_HERE());
    }
    BtDevice &d = g_list[g_count];
    std::memset(static_cast<void *>(&d), 0, sizeof d);
    d.kind = kind;
    d.profiles = profiles;
    d.paired = paired;
    d.link_flag = link_flag;
    d.address = address;
    if (link_status != nullptr) {
        std::memcpy(d.link_status, link_status, BT_LINK_STATUS_BYTES);
    }
    if ((address & BT_ADDR_LE) != 0) {
        d.link_status[3] = 1;
        d.link_status[4] = 1;
    }
    bt_name_copy(d.name, name);
    ++g_count;
}

u32 btlist_count(void) { return g_count; }
u32 btlist_is_empty(void) { return g_count == 0 ? 1 : 0; }
u32 btlist_is_full(void) { return g_count > BTLIST_MAX - 1 ? 1 : 0; }
BtDevice *btlist_at(u32 index) { return entry(index); }

u64 btdev_address(const BtDevice *d) { return d->address; }
const char *btdev_name(const BtDevice *d) { return d->name; }
void btdev_set_name(BtDevice *d, const char *name) { bt_name_copy(d->name, name); }
u8 btdev_kind(const BtDevice *d) { return d->kind; }
u8 btdev_state(const BtDevice *d) { return d->state; }
u8 btdev_set_state(BtDevice *d, u8 state) {
    const u8 old = d->state;
    d->state = state;
    d->changed = 0;
    return old;
}
u8 btdev_paired(const BtDevice *d) { return d->paired; }
void btdev_set_paired(BtDevice *d, u8 flag) { d->paired = flag; }
void btdev_set_link_flag(BtDevice *d, u8 flag) { d->link_flag = flag; }
const u8 *btdev_link_status(const BtDevice *d) { return d->link_status; }
void btdev_set_link_status(BtDevice *d, const u8 *status) {
    std::memcpy(d->link_status, status, BT_LINK_STATUS_BYTES);
    if (btdev_is_le(d) != 0) {
        d->link_status[3] = 1;
    }
}
u32 btdev_is_le(const BtDevice *d) { return (d->address & BT_ADDR_LE) != 0 ? 1 : 0; }
u32 btdev_is_linked(const BtDevice *d) { return d->link_flag != 0 || btdev_is_le(d) != 0 ? 1 : 0; }
u32 btdev_available(const BtDevice *d) { return btdev_is_linked(d) != 0 && d->state == 0 ? 1 : 0; }
u32 btdev_has_audio(const BtDevice *d) {
    return btdev_is_le(d) == 0 && (d->link_status[1] != 0 || (d->link_status[0] & 1) != 0) ? 1
                                                                                          : 0;
}

void btdev_name_add_suffix(BtDevice *d) {
    char suffix[4];
    std::snprintf(suffix, sizeof suffix, "%c%02X", BT_NAME_SUFFIX_MARK,
                  static_cast<unsigned>(d->address & 0xFF));
    size_t at = std::strlen(d->name);
    if (at > 28) {
        at = 29;
    }
    std::memcpy(d->name + at, suffix, 4);
}

u64 btlist_address_at(u32 index) { return entry(index)->address; }
void btlist_set_kind_at(u32 index, u8 kind) { entry(index)->kind = kind; }
u8 btlist_profiles_at(u32 index) { return entry(index)->profiles; }
u8 btlist_state_at(u32 index) { return entry(index)->state; }

BtDevice *btlist_find(u64 address) {
    for (u32 i = 0; i < g_count; ++i) {
        if (g_list[i].address == address) {
            return &g_list[i];
        }
    }
    return nullptr;
}

u32 btlist_find_index(u64 address, u32 *index) {
    for (u32 i = 0; i < g_count; ++i) {
        if (g_list[i].address == address) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

u32 btlist_set_state_by_address(u64 address, u8 state) {
    BtDevice *d = btlist_find(address);
    if (d == nullptr) {
        return 0;
    }
    (void)btdev_set_state(d, state);
    return 1;
}

void btlist_set_paired_by_address(u64 address, u8 flag) { must_find(address)->paired = flag; }
u8 btlist_state_by_address(u64 address) { return must_find(address)->state; }
const u8 *btlist_link_status_by_address(u64 address) { return must_find(address)->link_status; }

u32 btlist_has_name(const char *name) {
    for (u32 i = 0; i < g_count; ++i) {
        if (bt_name_compare(g_list[i].name, name) == 0) {
            return 1;
        }
    }
    return 0;
}

void btlist_lookup_copy(u64 address, BtDevice *out, const BtDevice *fallback) {
    std::memset(static_cast<void *>(out), 0, sizeof *out);
    if (address == 0) {
        return;
    }
    if (const BtDevice *d = btlist_find(address)) {
        *out = *d;
    } else if (fallback != nullptr && fallback->address == address) {
        *out = *fallback;
    } else {
        out->address = address;
    }
}

u8 btlist_first_connected(u64 *address) {
    for (u32 i = 0; i < g_count; ++i) {
        if (g_list[i].state != 0) {
            *address = g_list[i].address;
            return g_list[i].state;
        }
    }
    return 0;
}

u8 btlist_first_connected_of_type(u64 type, u64 *address) {
    for (u32 i = 0; i < g_count; ++i) {
        if (g_list[i].state != 0 && (g_list[i].address & BT_ADDR_LE) == (type & BT_ADDR_LE)) {
            *address = g_list[i].address;
            return g_list[i].state;
        }
    }
    return 0;
}

u32 btlist_has_audio_at(u32 index) { return btdev_has_audio(entry(index)); }
u32 bt_headset_audio_any(void) { return any_connected_audio() ? 1 : 0; }

u32 btlist_count_available(void) {
    u32 n = 0;
    for (u32 i = 0; i < g_count; ++i) {
        n += btdev_available(&g_list[i]);
    }
    return n;
}

BtDevice *btlist_nth_available(u32 n) {
    for (u32 i = 0; i < g_count; ++i) {
        if (btdev_available(&g_list[i]) != 0 && n-- == 0) {
            return &g_list[i];
        }
    }
    fatal(n, g_count, SYS_HERE());
}

u32 btlist_count_paired(void) {
    u32 n = 0;
    for (u32 i = 0; i < g_count; ++i) {
        n += g_list[i].paired != 0 ? 1 : 0;
    }
    return n;
}

u32 btlist_paired_full(void) { return btlist_count_paired() > 3 ? 1 : 0; }

u32 btlist_nth_paired_ptr(u32 n, BtDevice **out) {
    for (u32 i = 0; i < g_count; ++i) {
        if (g_list[i].paired != 0 && n-- == 0) {
            *out = &g_list[i];
            return 1;
        }
    }
    return 0;
}

BtDevice *btlist_nth_paired(u32 n) {
    BtDevice *d = nullptr;
    if (btlist_nth_paired_ptr(n, &d) == 0) {
        fatal(n, g_count, SYS_HERE());
    }
    return d;
}

u32 btlist_swap_paired(u32 n) {
    if (n == 0) {
        fatal(0, 0, SYS_HERE());
    }
    BtDevice *a = nullptr;
    BtDevice *b = nullptr;
    if (btlist_nth_paired_ptr(n, &a) == 0 || btlist_nth_paired_ptr(n - 1, &b) == 0) {
        return 0;
    }
    const BtDevice t = *a;
    *a = *b;
    *b = t;
    return 1;
}

void btlist_mark_all_kind1(void) {
    for (u32 i = 0; i < g_count; ++i) {
        g_list[i].kind = 1;
    }
}

void btlist_clear_link_flags(void) {
    for (u32 i = 0; i < g_count; ++i) {
        g_list[i].link_flag = 0;
    }
}

void btrep_count_inc(void) { ++g_rep_count; }
u32 btrep_count(void) { return g_rep_count; }

s32 btlist_pick_paired_victim(void) {
    if (g_count == 0) {
        fatal(0, 0, SYS_HERE());
    }
    s32 best = -1;
    s32 best_score = 0;
    for (u32 i = 0; i < g_count; ++i) {
        const BtDevice &d = g_list[i];
        if (d.paired == 0) {
            continue;
        }
        const s32 score = d.kind + (btdev_is_linked(&d) != 0 ? 1 : -3) + (d.state != 0 ? 3 : 0);
        if (best < 0 || score < best_score) {
            best = static_cast<s32>(i);
            best_score = score;
        }
    }
    return best;
}

s32 btlist_pick_victim(void) {
    if (g_count == 0) {
        fatal(0, 0, SYS_HERE());
    }
    s32 best = -1;
    s32 best_score = 0;
    for (u32 i = 0; i < g_count; ++i) {
        const BtDevice &d = g_list[i];
        const s32 score = d.kind + (d.paired != 0 ? 2 : 0) + (btdev_is_linked(&d) != 0 ? 1 : -3) +
                          (d.state != 0 ? 3 : 0);
        if (best < 0 || score <= best_score) {
            best = static_cast<s32>(i);
            best_score = score;
        }
    }
    return best;
}

void btlist_disambiguate_names(void) {
    if (g_count < 2) {
        return;
    }
    for (u32 i = 0; i < g_count; ++i) {
        BtDevice &p = g_list[i];
        if (p.suffixed != 0 || p.paired != 0 || btdev_is_linked(&p) == 0) {
            continue;
        }
        bool any = false;
        for (u32 j = i + 1; j < g_count; ++j) {
            BtDevice &q = g_list[j];
            if (q.suffixed == 0 && q.paired == 0 && bt_name_compare(q.name, p.name) == 0) {
                btdev_name_add_suffix(&q);
                q.suffixed = 1;
                any = true;
            }
        }
        if (any) {
            btdev_name_add_suffix(&p);
            p.suffixed = 1;
        }
    }
    (void)btlist_check();
}

void btrep_begin(u8 flag, u8 enable) {
    g_cursor = 0;
    g_rep_count = 0;
    for (u32 i = 0; i < g_count; ++i) {
        g_list[i].report_state = enable == 0 || (flag == 0 && g_list[i].kind != 0) ? 2 : 1;
    }
}

u32 btrep_next(u32 *report_state, BtDevice *record) {
    if (g_cursor >= g_count) {
        return 1;
    }
    const bool audio_busy = any_connected_audio();
    for (u32 i = g_cursor; i < g_count; ++i) {
        const BtDevice &d = g_list[i];
        if (d.report_state == 4 || d.paired == 0 || (btdev_has_audio(&d) != 0 && audio_busy)) {
            continue;
        }
        g_cursor = static_cast<u8>(i);
        *report_state = d.report_state;
        *record = d;
        if (d.report_state != 1) {
            ++g_cursor;
        }
        return 0;
    }
    g_cursor = static_cast<u8>(g_count);
    return 1;
}

void btrep_mark(u8 flag) {
    if (g_cursor < g_count) {
        g_list[g_cursor].report_state = flag != 0 ? 2 : 4;
    }
}

u32 btrep_advance(void) {
    ++g_cursor;
    return g_cursor >= g_count ? 1 : 0;
}

void bt_addr_format(u64 address, char out[BT_ADDR_TEXT_BYTES]) {
    if (address == 0) {
        std::snprintf(out, BT_ADDR_TEXT_BYTES, "ADDRESS UNDEFINED");
        return;
    }
    static const char *const kPrefix[4] = {"PA", "RA", "PI", "SI"};
    const char *prefix = (address & BT_ADDR_LE) != 0 ? kPrefix[(address >> 49) & 3] : "";
    const int n = std::snprintf(out, BT_ADDR_TEXT_BYTES, "%s%02X:%02X:%02X:%02X:%02X:%02X", prefix,
                                static_cast<unsigned>((address >> 40) & 0xFF),
                                static_cast<unsigned>((address >> 32) & 0xFF),
                                static_cast<unsigned>((address >> 24) & 0xFF),
                                static_cast<unsigned>((address >> 16) & 0xFF),
                                static_cast<unsigned>((address >> 8) & 0xFF),
                                static_cast<unsigned>(address & 0xFF));
    if (n < 0 || n > 19) {
        fatal(static_cast<u32>(n), 19, SYS_HERE());
    }
}

void bt_addr_format_short(u64 address, char out[BT_ADDR_SHORT_BYTES]) {
    out[0] = '\0';
    if ((address & 0xFFFFFFFFFFFFULL) == 0) {
        return;
    }
    const int n = std::snprintf(out, BT_ADDR_SHORT_BYTES, "%02X%02X%02X",
                                static_cast<unsigned>((address >> 40) & 0xFF),
                                static_cast<unsigned>((address >> 32) & 0xFF),
                                static_cast<unsigned>((address >> 24) & 0xFF));
    if (n != 6) {
        fatal(static_cast<u32>(n), 6, SYS_HERE());
    }
}

void bt_name_copy(char dst[BT_NAME_BYTES], const char *src) {
    if (src == nullptr) {
        std::snprintf(dst, BT_NAME_BYTES, "NAME UNKNOWN");
        return;
    }
    size_t n = 0;
    while (n < BT_NAME_BYTES - 1 && src[n] != '\0') {
        ++n;
    }
    if (n == BT_NAME_BYTES - 1 && src[n] != '\0') {
        // Cut before a UTF-8 continuation byte so no character is split.
        while (n > 0 && (static_cast<u8>(src[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

int bt_name_compare(const char *a, const char *b) { return std::strncmp(a, b, BT_NAME_BYTES); }
