// p25sig/trunking/site_table.cpp
#include "p25sig/trunking/site_table.h"

#include <algorithm>
#include <cstring>

#include "BaseLibrary/random.h"
#include "callctl/cp_site.h"
#include "callctl/sess.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "p25sig/trunking/cc_hunt_bg.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

constexpr u32 KEY_NONE = 0xFFFFFFFFu;
constexpr u32 ACCESS_UNKNOWN = 8;
constexpr u32 PENALTY_DECAY[3] = {16, 3, 7};
constexpr u32 MAX_SHORT_CANDIDATES = 16;

struct CurrentCandidate {
    u16 index;
    u16 site_id;
    u16 rfss_id;
    u32 system_key;
    u32 access;
    u32 eight;
};

struct SiteTable {
    SiteTableImage image;
    SiteRuntime rt[SITE_MAX];
    u16 current = SITE_NONE;
    u16 stored_current = SITE_NONE;  // the index NV item 78 gets with its next write
    u16 nv_current = SITE_NONE;      // the index NV item 78 holds
    bool loaded = false;
    u16 cached = SITE_NONE;
    u16 candidates = 0;
    bool fast_ageing = false;
    u32 loss_threshold = 0;  // tenths of a percent
    u32 access_count = 0;
    CurrentCandidate candidate{SITE_NONE, 0xFFFF, 0xFFFF, KEY_NONE, 0, 8};
    Timer *ageing_timer = nullptr;
    Timer *penalty_timer = nullptr;
    Timer *write_timer = nullptr;
    bool dirty = false;
    bool written_once = false;
    u64 last_write_ms = 0;
    bool current_written_once = false;
    u64 last_current_write_ms = 0;
    u32 nv_writes = 0;
    u32 current_writes = 0;
} g;

SiteEntry default_entry(void) { return {KEY_NONE, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0}; }

u16 key_system(u32 key) { return static_cast<u16>(key & 0xFFF); }
u32 key_wacn(u32 key) { return key >> 12; }
u32 now_ms(void) { return static_cast<u32>(sys_time_ms()); }

bool acceptable(u16 i) {
    const u32 key = g.image.entries[i].system_key;
    return system_acceptable(key_system(key), key_wacn(key)) != 0;
}

bool refused(u32 state) { return state == 2 || state == 4; }

// The site call control gave an access state last, kept by identity.
void note_candidate(u16 i, u32 access) {
    const SiteEntry &e = g.image.entries[i];
    g.candidate = {i, e.site_id, e.rfss_id, e.system_key, access, 8};
}

void count_access(void) {
    u32 n = 0;
    for (u32 i = 0; i < g.image.count; ++i) {
        if (((g.rt[i].access_a | g.rt[i].access_b) & 0x6) != 0) {
            ++n;
        }
    }
    g.access_count = n;
}

// ---- Writing items 79 and 78. The image is written at most once per SITE_NV_MIN_INTERVAL_MS,
// the current index only when it differs from the one item 78 holds and at most once per
// SITE_CURRENT_NV_MIN_INTERVAL_MS (a radio that leaves its control channel for every call and
// comes back to the same site writes nothing). Whenever the image is written, a current index
// that waits goes with it in the same NV session (g.stored_current names an entry of the image
// being written): a power cut leaves both old or both new, never an index into another table.
// What waits is written by the write timer, or at power-down by the deferred NV writers.

bool current_waits(void) { return g.stored_current != g.nv_current; }

u64 image_due_ms(void) {
    return g.written_once ? g.last_write_ms + SITE_NV_MIN_INTERVAL_MS : 0;
}

u64 current_due_ms(void) {
    return g.current_written_once ? g.last_current_write_ms + SITE_CURRENT_NV_MIN_INTERVAL_MS : 0;
}

// Writes what waits: the image when it is due (or always), the current index with it or when
// it is due itself. A current index never goes alone while a change of the image waits: the
// index may name an entry the stored image does not hold yet. False when the store took nothing
// (not loaded): what waits stays.
bool write_waiting(bool always) {
    const u64 now = sys_time_ms();
    const bool current_due = current_waits() && (always || now >= current_due_ms());
    const bool image = g.dirty && (always || now >= image_due_ms() || current_due);
    const bool current = current_waits() && (image || (current_due && !g.dirty));
    if (!image && !current) {
        return true;
    }
    if (!nv_begin()) {
        return false;  // the store is not loaded: the change waits for the next flush
    }
    if (image) {
        u8 bytes[SITE_IMAGE_BYTES];
        site_image_encode(g.image, bytes);
        nv_write(SITE_NV_ITEM, bytes, SITE_IMAGE_BYTES);
        g.dirty = false;
        g.written_once = true;
        g.last_write_ms = now;
        ++g.nv_writes;
    }
    if (current) {
        u8 bytes[2];
        be16_put(bytes, g.stored_current);
        nv_write(SITE_CURRENT_NV_ITEM, bytes, sizeof bytes);
        g.nv_current = g.stored_current;
        g.current_written_once = true;
        g.last_current_write_ms = now;
        ++g.current_writes;
    }
    nv_end(nullptr);
    return true;
}

void write_now(void) { (void)write_waiting(true); }

void flush_call(void *);
void write_alarm(void) { msg_post_call(TASK_CP, flush_call); }

// Writes what is due and sets the write timer for what still waits.
void write_due(void) {
    const bool taken = write_waiting(false);
    u64 due = ~u64{0};
    if (g.dirty) {
        due = image_due_ms();
    }
    if (current_waits()) {
        due = std::min(due, current_due_ms());
    }
    if (due == ~u64{0}) {
        if (g.write_timer != nullptr) {
            tmr_stop(g.write_timer);
        }
        return;
    }
    if (g.write_timer == nullptr) {
        g.write_timer = tmr_create_callback(write_alarm);
    }
    const u64 now = sys_time_ms();
    if (!taken) {
        due = now + SITE_NV_MIN_INTERVAL_MS;  // the store is not loaded yet: try again later
    }
    tmr_start(g.write_timer, static_cast<u32>(due > now ? due - now : 0));
}

void flush_call(void *) { write_due(); }

void image_changed(void) {
    g.dirty = true;
    write_due();
}

// The current index to be stored: written when it differs from item 78's and its write is due.
void write_current(u16 index) {
    g.stored_current = index;
    write_due();
}

// ---- Timers: the one-second ageing and penalty passes run in the CP task.

void age_call(void *) { site_age(); }
void penalty_call(void *) { site_decay_penalties(); }
void age_alarm(void) { msg_post_call(TASK_CP, age_call); }
void penalty_alarm(void) { msg_post_call(TASK_CP, penalty_call); }

void start_ageing_timer(void) {
    if (g.ageing_timer == nullptr) {
        g.ageing_timer = tmr_create_callback(age_alarm);
    }
    if (tmr_is_running(g.ageing_timer) == 0) {
        tmr_start_periodic(g.ageing_timer, 1000);
    }
}

void start_penalty_timer(void) {
    if (g.penalty_timer == nullptr) {
        g.penalty_timer = tmr_create_callback(penalty_alarm);
    }
    if (tmr_is_running(g.penalty_timer) == 0) {
        tmr_start_periodic(g.penalty_timer, 1000);
    }
}

void set_scan_mark(u16 i, u32 mark) {
    if (g.rt[i].scan_mark != mark) {
        g.rt[i].scan_mark = mark;
        g.rt[i].changed_ms = now_ms();
    }
}

bool identity_incomplete(const SiteEntry &e) {
    return e.system_key == KEY_NONE || e.rfss_id == 0xFFFF || e.site_id == 0xFFFF;
}

// Removes the entries the predicate names, closing the gaps in order; the current index follows
// its site. Answers how many went.
template <typename Pred>
u32 remove_where(Pred remove) {
    u32 out = 0;
    u16 new_current = SITE_NONE;
    u16 new_stored = SITE_NONE;
    const u32 n = g.image.count;
    for (u32 i = 0; i < n; ++i) {
        if (remove(static_cast<u16>(i))) {
            continue;
        }
        if (i == g.current) {
            new_current = static_cast<u16>(out);
        }
        if (i == g.stored_current) {
            new_stored = static_cast<u16>(out);
        }
        g.image.entries[out] = g.image.entries[i];
        g.rt[out] = g.rt[i];
        ++out;
    }
    for (u32 i = out; i < n; ++i) {
        g.image.entries[i] = default_entry();
        g.rt[i] = site_runtime_template();
    }
    g.image.count = static_cast<u16>(out);
    g.current = new_current;
    g.stored_current = new_stored;  // written with the compacted image
    g.cached = SITE_NONE;
    return n - out;
}

bool make_room(void) {
    for (u32 i = 0; i < g.image.count; ++i) {
        g.rt[i].candidate_mark = 0;
    }
    g.candidates = 0;
    u32 removed = remove_where([](u16 i) {
        const SiteEntry &e = g.image.entries[i];
        const u32 rx = site_rx_hz(i);
        const u32 tx = site_tx_hz(i);
        return identity_incomplete(e) || g.rt[i].scan_mark == 0 || rf_band_rx_freq_ok(rx) == 0 ||
               rf_band_tx_freq_ok(tx) == 0;
    });
    if (removed == 0) {
        removed = remove_where([](u16 i) { return g.rt[i].changed_ms == 0; });
    }
    if (removed == 0) {
        // Nothing can go: keep only the current site.
        const bool had_current = g.current < g.image.count;
        const SiteEntry current = had_current ? g.image.entries[g.current] : default_entry();
        const SiteRuntime current_rt = had_current ? g.rt[g.current] : site_runtime_template();
        evlog_record(SITE_EVLOG_RESET, SYS_HERE(), g.image.count, 0);
        // The reset and the entry kept go to flash in one save.
        const bool session = nv_begin();
        site_table_reset();
        if (had_current) {
            g.image.entries[0] = current;
            g.rt[0] = current_rt;
            g.image.count = 1;
            g.dirty = true;
            site_set_current(0, true);
            write_now();  // the kept entry and its index with the reset
        }
        if (session) {
            nv_end(nullptr);
        }
    }
    return g.image.count < SITE_MAX;
}

// Applies fn to every valid, acceptable entry of a type other than 2 on the physical channel's
// receive frequency.
template <typename Fn>
void each_on_current_frequency(Fn fn) {
    const u32 rx = sess_get_rx_frequency();
    for (u16 i = 0; i < g.image.count; ++i) {
        if (site_rx_hz(i) == rx && g.image.entries[i].cch_type != 2 && acceptable(i)) {
            fn(i);
        }
    }
}

}  // namespace

// ---- The image codec.

void site_image_encode(const SiteTableImage &image, u8 *out) {
    std::memset(out, 0, SITE_IMAGE_BYTES);
    be16_put(out, image.count);
    for (u32 i = 0; i < SITE_MAX; ++i) {
        u8 *p = out + 4 + SITE_ENTRY_BYTES * i;
        const SiteEntry &e = image.entries[i];
        be32_put(p, e.system_key);
        be16_put(p + 4, e.site_id);
        be16_put(p + 6, e.rfss_id);
        be16_put(p + 8, e.tx_channel);
        be16_put(p + 10, e.rx_channel);
        be32_put(p + 12, e.cch_type);
    }
}

void site_image_decode(const u8 *in, SiteTableImage *image) {
    u16 count = be16_get(in);
    if (count > SITE_MAX) {
        evlog_record(SITE_EVLOG_BAD_COUNT, SYS_HERE(), count, 0);
        count = SITE_MAX;
    }
    image->count = count;
    for (u32 i = 0; i < SITE_MAX; ++i) {
        const u8 *p = in + 4 + SITE_ENTRY_BYTES * i;
        SiteEntry &e = image->entries[i];
        e.system_key = be32_get(p);
        e.site_id = be16_get(p + 4);
        e.rfss_id = be16_get(p + 6);
        e.tx_channel = be16_get(p + 8);
        e.rx_channel = be16_get(p + 10);
        e.cch_type = be32_get(p + 12);
        if (e.cch_type > 2) {
            e.cch_type = 0;
        }
    }
}

void site_image_default(SiteTableImage *image) {
    image->count = 0;
    for (SiteEntry &e : image->entries) {
        e = default_entry();
    }
}

SiteRuntime site_runtime_template(void) {
    SiteRuntime r{};
    r.configured_class = 2;
    r.klass = 2;
    r.access_a = ACCESS_UNKNOWN;
    r.access_b = ACCESS_UNKNOWN;
    return r;
}

// ---- Loading.

void site_table_load(void) {
    u8 bytes[SITE_IMAGE_BYTES];
    if (nv_read(SITE_NV_ITEM, bytes, SITE_IMAGE_BYTES) != 0) {
        site_image_decode(bytes, &g.image);
    } else {
        site_image_default(&g.image);
    }
    u8 current[2] = {0xFF, 0xFF};
    nv_read(SITE_CURRENT_NV_ITEM, current, sizeof current);
    g.current = be16_get(current);
    g.stored_current = g.current;
    g.nv_current = g.current;
    for (SiteRuntime &r : g.rt) {
        r = site_runtime_template();
    }
    g.cached = SITE_NONE;
    g.candidates = 0;
    g.access_count = 0;
    g.candidate = CurrentCandidate{SITE_NONE, 0xFFFF, 0xFFFF, KEY_NONE, 0, 8};
    g.loaded = true;
    start_ageing_timer();
    nvdefer_register(site_flush);  // a change still waiting is written at power-down
}

void site_table_reset(void) {
    site_image_default(&g.image);
    for (SiteRuntime &r : g.rt) {
        r = site_runtime_template();
    }
    g.current = SITE_NONE;
    g.stored_current = SITE_NONE;
    g.cached = SITE_NONE;
    g.candidates = 0;
    write_now();
}

u32 trunk_site_count(void) { return g.loaded ? g.image.count : 0; }
bool site_valid(u16 index) { return g.loaded && index < SITE_MAX && index < g.image.count; }

u16 site_find(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn) {
    if (!g.loaded) {
        return SITE_NONE;
    }
    const u32 key = iden_system_key(system_id, wacn);
    auto match = [&](u16 i) {
        const SiteEntry &e = g.image.entries[i];
        return e.site_id == site_id && e.rfss_id == rfss_id && (e.system_key == key || e.system_key == 0);
    };
    if (site_valid(g.cached) && match(g.cached)) {
        return g.cached;
    }
    for (u16 i = 0; i < g.image.count; ++i) {
        if (match(i)) {
            g.cached = i;
            return i;
        }
    }
    return SITE_NONE;
}

// ---- Accessors.

u16 site_system_id(u16 i) { return site_valid(i) ? key_system(g.image.entries[i].system_key) : 0xFFFF; }
u32 site_wacn(u16 i) { return site_valid(i) ? key_wacn(g.image.entries[i].system_key) : KEY_NONE; }
u16 site_site_id(u16 i) { return site_valid(i) ? g.image.entries[i].site_id : 0xFFFF; }
u16 site_rfss_id(u16 i) { return site_valid(i) ? g.image.entries[i].rfss_id : 0xFFFF; }

u32 site_rx_hz(u16 i) {
    if (!site_valid(i) || g.image.entries[i].rx_channel == 0xFFFF) {
        return 0;
    }
    const SiteEntry &e = g.image.entries[i];
    return iden_downlink_hz(e.rx_channel, key_system(e.system_key), key_wacn(e.system_key));
}

u32 site_tx_hz(u16 i) {
    if (!site_valid(i)) {
        return 0;
    }
    const SiteEntry &e = g.image.entries[i];
    if (e.rx_channel == 0xFFFF || e.tx_channel == 0xFFFF) {
        return 0;
    }
    const u16 sys = key_system(e.system_key);
    const u32 wacn = key_wacn(e.system_key);
    return e.tx_channel == e.rx_channel ? iden_uplink_hz(e.rx_channel, sys, wacn)
                                        : iden_downlink_hz(e.tx_channel, sys, wacn);
}

u32 site_cch_type(u16 i) { return site_valid(i) ? g.image.entries[i].cch_type : 0; }

u32 site_class(u16 i) {
    if (!site_valid(i)) {
        return 2;
    }
    if (!acceptable(i)) {
        return 4;
    }
    return g.rt[i].klass <= 4 ? g.rt[i].klass : 2;
}

u32 site_access_a(u16 i) { return site_valid(i) ? g.rt[i].access_a : ACCESS_UNKNOWN; }
u32 site_access_b(u16 i) { return site_valid(i) ? g.rt[i].access_b : ACCESS_UNKNOWN; }
u32 site_candidate_mark(u16 i) { return site_valid(i) ? g.rt[i].candidate_mark : 0; }
u32 site_scan_mark(u16 i) { return site_valid(i) ? g.rt[i].scan_mark : 0; }

u32 site_penalty(u16 i, u32 which) {
    if (!site_valid(i) || which > 2) {
        return 0;
    }
    KSchedGuard lock;
    return g.rt[i].penalty[which];
}

u32 site_penalty_sum(u16 i) { return site_penalty(i, 0) + site_penalty(i, 1) + site_penalty(i, 2); }

u16 site_rssi(u16 i) {
    if (!site_valid(i)) {
        return 0;
    }
    KSchedGuard lock;
    return g.rt[i].rssi;
}

SiteEntry site_entry(u16 i) { return site_valid(i) ? g.image.entries[i] : default_entry(); }

SiteListingRecord site_listing_record(u16 i) {
    SiteListingRecord r{};
    if (!site_valid(i)) {
        return r;
    }
    const SiteEntry &e = g.image.entries[i];
    r.system_id = key_system(e.system_key);
    r.wacn = key_wacn(e.system_key);
    r.site_id = e.site_id;
    r.rfss_id = e.rfss_id;
    r.tx_identifier = static_cast<u16>(e.tx_channel >> 12);
    r.tx_number = static_cast<u16>(e.tx_channel & 0xFFF);
    r.rx_identifier = static_cast<u16>(e.rx_channel >> 12);
    r.rx_number = static_cast<u16>(e.rx_channel & 0xFFF);
    r.klass = site_class(i);
    r.valid = 1;
    r.is_current = i == g.current ? 1 : 0;
    r.cch_type = e.cch_type;
    return r;
}

u32 site_class_by_identity(u16 s, u16 r, u16 sys, u32 wacn) { return site_class(site_find(s, r, sys, wacn)); }
u32 site_access_a_by_identity(u16 s, u16 r, u16 sys, u32 wacn) { return site_access_a(site_find(s, r, sys, wacn)); }
u32 site_access_b_by_identity(u16 s, u16 r, u16 sys, u32 wacn) { return site_access_b(site_find(s, r, sys, wacn)); }
u32 site_usable_a_by_identity(u16 s, u16 r, u16 sys, u32 wacn) {
    const u16 i = site_find(s, r, sys, wacn);
    return site_valid(i) && !refused(g.rt[i].access_a) ? 1 : 0;
}
u32 site_usable_b_by_identity(u16 s, u16 r, u16 sys, u32 wacn) {
    const u16 i = site_find(s, r, sys, wacn);
    return site_valid(i) && !refused(g.rt[i].access_b) ? 1 : 0;
}

// ---- The current site.

u16 site_get_current(void) { return site_valid(g.current) && acceptable(g.current) ? g.current : SITE_NONE; }

void site_set_current(u16 index, bool store) {
    if (!site_valid(index) || index == g.current) {
        return;
    }
    g.current = index;
    if (store) {
        write_current(index);
    }
}

void site_clear_current(void) { g.current = SITE_NONE; }

u8 trunk_current_site_valid(void) {
    KSchedGuard lock;
    return site_valid(g.current) ? 1 : 0;
}

// ---- Adding and learning.

u16 site_add(const SiteEntry &entry, const SiteRuntime &runtime) {
    if (!g.loaded) {
        return SITE_NONE;
    }
    if (g.image.count >= SITE_MAX && !make_room()) {
        evlog_record(SITE_EVLOG_FULL, SYS_HERE(), entry.system_key, entry.site_id);
        return SITE_NONE;
    }
    const u16 i = g.image.count;
    g.image.entries[i] = entry;
    g.rt[i] = runtime;
    g.image.count = static_cast<u16>(i + 1);
    image_changed();
    return i;
}

u16 site_learn(const SiteBroadcast &b) {
    if (!g.loaded) {
        return SITE_NONE;
    }
    const u32 rx = iden_downlink_hz(b.rx_channel, b.system_id, b.wacn);
    const u32 tx = b.tx_channel == b.rx_channel ? iden_uplink_hz(b.rx_channel, b.system_id, b.wacn)
                                                : iden_downlink_hz(b.tx_channel, b.system_id, b.wacn);
    if (rf_band_rx_freq_ok(rx) == 0 || rf_band_tx_freq_ok(tx) == 0) {
        return SITE_NONE;
    }
    const u16 found = site_find(b.site_id, b.rfss_id, b.system_id, b.wacn);
    if (found == SITE_NONE) {
        const SiteEntry e{iden_system_key(b.system_id, b.wacn), b.site_id, b.rfss_id, b.tx_channel,
                          b.rx_channel, b.cch_type};
        const u16 added = site_add(e, site_runtime_template());
        if (added != SITE_NONE) {
            cp_site_post_update();
        }
        return added;
    }
    SiteEntry &e = g.image.entries[found];
    if (e.rx_channel != b.rx_channel || e.tx_channel != b.tx_channel || e.cch_type != b.cch_type) {
        e.rx_channel = b.rx_channel;
        e.tx_channel = b.tx_channel;
        e.cch_type = b.cch_type;
        const u32 mark = g.rt[found].scan_mark;
        if (mark == 2 || mark >= 4) {
            set_scan_mark(found, 0);
        }
        image_changed();
        cp_site_post_update();
    }
    return found;
}

void site_configure(u16 site_id, u16 rfss_id, u16 system_id, u32 wacn, u32 klass) {
    const u16 i = site_find(site_id, rfss_id, system_id, wacn);
    if (i != SITE_NONE) {
        g.rt[i].configured_class = klass;
        g.rt[i].klass = klass;
        return;
    }
    if (klass == 2) {
        return;
    }
    SiteRuntime r = site_runtime_template();
    r.configured_class = klass;
    r.klass = klass;
    site_add({iden_system_key(system_id, wacn), site_id, rfss_id, 0xFFFF, 0xFFFF, 0}, r);
}

// ---- Marks.

bool site_is_usable(u16 i) {
    if (!site_valid(i) || site_class(i) == 4 || rf_band_rx_freq_ok(site_rx_hz(i)) == 0 ||
        g.image.entries[i].cch_type == 2 || !acceptable(i) || refused(g.rt[i].access_a) ||
        refused(g.rt[i].access_b)) {
        return false;
    }
    const u32 mark = g.rt[i].scan_mark;
    return mark == 0 || mark == 1 || mark == 4;
}

void site_clear_candidates(void) {
    for (u32 i = 0; i < SITE_MAX; ++i) {
        g.rt[i].candidate_mark = 0;
    }
    g.candidates = 0;
}

void site_mark_candidate(u16 i, u32 mark) {
    if (!site_valid(i)) {
        return;
    }
    const u32 old = g.rt[i].candidate_mark;
    const bool was = old == 1 || old == 2;
    const bool will = mark == 1 || mark == 2;
    if (!was && will) {
        ++g.candidates;
        for (u16 j = 0; j < g.image.count && g.candidates > MAX_SHORT_CANDIDATES; ++j) {
            if (j != i && g.rt[j].candidate_mark == 2) {
                g.rt[j].candidate_mark = 0;
                --g.candidates;
            }
        }
    } else if (was && !will && g.candidates > 0) {
        --g.candidates;
    }
    g.rt[i].candidate_mark = mark;
}

u32 site_candidate_count(void) { return g.candidates; }

u32 site_mark_background_candidates(void) {
    u32 n = 0;
    for (u16 i = 0; i < g.image.count; ++i) {
        const bool usable = site_is_usable(i);
        site_mark_candidate(i, usable ? 3 : 0);
        n += usable ? 1u : 0u;
    }
    return n;
}

bool site_first_usable(u16 *index) {
    for (u16 i = 0; i < trunk_site_count(); ++i) {
        if (site_is_usable(i)) {
            *index = i;
            return true;
        }
    }
    return false;
}

u32 site_count_scan_candidates(void) {
    u32 n = 0;
    for (u16 i = 0; i < trunk_site_count(); ++i) {
        n += site_is_usable(i) ? 1u : 0u;
    }
    return n;
}

void site_forget_access_states(void) {
    for (u16 i = 0; i < g.image.count; ++i) {
        g.rt[i].access_a = ACCESS_UNKNOWN;
        g.rt[i].access_b = ACCESS_UNKNOWN;
        if (g.rt[i].scan_mark == 7) {
            set_scan_mark(i, 0);
        }
    }
    g.access_count = 0;
}

void site_report_failure(u32 code) {
    if (code < 2 || code > 6) {
        return;
    }
    const u32 rx = sess_get_rx_frequency();
    for (u16 i = 0; i < trunk_site_count(); ++i) {
        SiteRuntime &r = g.rt[i];
        if (site_rx_hz(i) != rx || g.image.entries[i].cch_type == 2) {
            continue;
        }
        if (r.access_a == 1 || refused(r.access_a) || r.access_b == 1 || refused(r.access_b)) {
            continue;
        }
        switch (code) {
        case 2:
            site_raise_class(i, 3);
            site_set_penalty(i, 1000, 0);
            break;
        case 4:
            r.mark4_timeout_ms = cc_hunt_background_flag0() != 0 ? sys_random_range(60000, 120000) : 120000;
            break;
        case 5:
            site_set_penalty(i, 1000, 0);
            break;
        case 6:
            site_raise_class(i, 3);
            break;
        default:
            break;
        }
        set_scan_mark(i, code);
    }
}

void site_mark_present(u16 i) {
    if (site_valid(i) && (g.rt[i].scan_mark == 0 || g.rt[i].scan_mark == 3)) {
        set_scan_mark(i, 1);
    }
}

void site_set_access_state_a(u16 i, u32 state) {
    if (!site_valid(i)) {
        return;
    }
    g.rt[i].access_a = state;
    count_access();
    g.rt[i].changed_ms = now_ms();
    g.rt[i].access_count_snapshot = g.access_count;
    note_candidate(i, state);
}

void site_set_access_state_b(u16 i, u32 state) {
    if (!site_valid(i)) {
        return;
    }
    g.rt[i].access_b = state;
    count_access();
    g.rt[i].changed_ms = now_ms();
    g.rt[i].access_count_snapshot = g.access_count;
    note_candidate(i, state);
}

u16 site_current_candidate(u32 *access) {
    const CurrentCandidate &c = g.candidate;
    if (access != nullptr) {
        *access = c.access;
    }
    if (!site_valid(c.index)) {
        return SITE_NONE;
    }
    const SiteEntry &e = g.image.entries[c.index];
    if (e.site_id != c.site_id || e.rfss_id != c.rfss_id || e.system_key != c.system_key) {
        return SITE_NONE;
    }
    return c.index;
}

void site_clear_scan_marks(u32 mark) {
    for (u16 i = 0; i < trunk_site_count(); ++i) {
        if (g.rt[i].scan_mark == mark) {
            set_scan_mark(i, 0);
        }
    }
}

void site_note_rssi(u16 i, u16 strength) {
    if (!site_valid(i)) {
        return;
    }
    KSchedGuard lock;
    SiteRuntime &r = g.rt[i];
    const bool much_stronger = strength + 150 < r.rssi;
    bool store = true;
    if (r.scan_mark == 4) {
        store = much_stronger;
        if (much_stronger) {
            r.scan_mark = 0;
            r.changed_ms = now_ms();
        }
    }
    if (r.penalty[0] > 300 && much_stronger) {
        r.penalty[0] /= 2;
    }
    if (store) {
        r.rssi = strength;
    }
}

void site_set_penalty(u16 i, u32 value, u32 which) {
    if (!site_valid(i) || which > 2) {
        return;
    }
    {
        KSchedGuard lock;
        g.rt[i].penalty[which] = value;
    }
    if (value != 0) {
        start_penalty_timer();
    }
}

void site_fast_ageing(void) { g.fast_ageing = true; }

void site_raise_class(u16 i, u32 klass) {
    if (!site_valid(i) || klass < g.rt[i].configured_class) {
        return;
    }
    g.rt[i].klass = klass;
    g.rt[i].changed_ms = now_ms();
}

void site_note_request_penalty(u32 grow) {
    each_on_current_frequency([grow](u16 i) {
        const u32 next = grow != 0 ? (g.rt[i].penalty[2] + 50 > 500 ? 500 : g.rt[i].penalty[2] + 50) : 0;
        site_set_penalty(i, next, 2);
    });
}

void site_raise_class_on_frequency(u32 klass) {
    each_on_current_frequency([klass](u16 i) { site_raise_class(i, klass); });
}

void site_note_quality(u32 ratio, u32 valid) {
    if (!g.loaded || g.loss_threshold == 0 || valid == 0) {
        return;
    }
    const u32 miss_tenths = ratio >= 10000 ? 0 : (10000 - ratio) / 10;
    if (g.loss_threshold < miss_tenths) {
        cp_site_restart();
    } else if (ratio <= 7999) {
        cc_hunt_expedite_background();
    }
}

void site_set_loss_threshold(u32 configured_percent) { g.loss_threshold = configured_percent * 10; }
u32 site_loss_threshold_excess(void) { return g.loss_threshold > 320 ? g.loss_threshold - 320 : 0; }

// ---- Ageing and penalties.

void site_age(void) {
    const u32 now = now_ms();
    for (u16 i = 0; i < g.image.count; ++i) {
        SiteRuntime &r = g.rt[i];
        const u32 t = now - r.changed_ms;
        bool clear = false;
        switch (r.scan_mark) {
        case 2: clear = t > 60000; break;
        case 3: case 7: clear = t > 120000; break;
        case 4: clear = t > r.mark4_timeout_ms; break;
        case 5: case 6: clear = t > 3000; break;
        default: break;
        }
        if (clear) {
            set_scan_mark(i, 0);
        }
        if (r.klass != r.configured_class && t > (cc_hunt_site_flag_c() != 0 ? 60000u : 300000u)) {
            r.klass = r.configured_class;
        }
        const u32 n = r.access_count_snapshot;
        const u32 limit = g.fast_ageing ? 180000 + n * 43000 : 7200000 + n * 300000;
        const u32 limit_a = g.image.entries[i].cch_type == 2 ? 120000 : limit;
        bool changed = false;
        if (refused(r.access_a) && t > limit_a) {
            const bool was4 = r.access_a == 4;
            r.access_a = ACCESS_UNKNOWN;
            changed = true;
            if (was4) {
                cp_site_post_update();
            }
        }
        if (refused(r.access_b) && t > limit) {
            const bool was4 = r.access_b == 4;
            r.access_b = ACCESS_UNKNOWN;
            changed = true;
            if (was4) {
                cp_site_post_update();
            }
        }
        if (changed) {
            count_access();
        }
    }
}

void site_decay_penalties(void) {
    bool any = false;
    {
        KSchedGuard lock;
        for (u16 i = 0; i < g.image.count; ++i) {
            for (u32 k = 0; k < 3; ++k) {
                u32 &p = g.rt[i].penalty[k];
                p = p > PENALTY_DECAY[k] ? p - PENALTY_DECAY[k] : 0;
                any = any || p != 0;
            }
        }
    }
    if (!any && g.penalty_timer != nullptr) {
        tmr_stop(g.penalty_timer);
    }
}

void site_flush(void) { write_now(); }

void site_table_reset_for_tests(void) {
    if (g.ageing_timer != nullptr) {
        tmr_delete(&g.ageing_timer);
    }
    if (g.penalty_timer != nullptr) {
        tmr_delete(&g.penalty_timer);
    }
    if (g.write_timer != nullptr) {
        tmr_delete(&g.write_timer);
    }
    g = SiteTable{};
    site_image_default(&g.image);
    for (SiteRuntime &r : g.rt) {
        r = site_runtime_template();
    }
}

u32 site_nv_writes(void) { return g.nv_writes; }
u32 site_current_nv_writes(void) { return g.current_writes; }
bool site_nv_pending(void) { return g.dirty; }
bool site_current_nv_pending(void) { return current_waits(); }
