// instrumentation/smlog.cpp: the system-management event log: categories, records, queueing,
// settings, and its two back ends (circular files, the log-stream port).
#include "instrumentation/smlog.h"

#include <cstring>
#include <ctime>

#include "board/rtc.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "ports/port.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

struct SmLogRecord {
    u64 time_ms;
    SmLogRecord *next;
    u32 category;
    u8 *bytes;  // L + 1 bytes
    u8 drop_report;
    u8 linked;  // on the free or the pending list
};

namespace {

constexpr u32 DB_CONFIG = 1;
constexpr u32 SLOT_PROBE_LIMIT = 512;
constexpr u32 MAX_L = 75;

const SmLogCategoryInfo kInfo[SMLOG_CATEGORIES] = {
    {7, 2, 20, 40448, "DIAGNOSTICS", "SMLOG/1/DIAGNOSTICS-2"},
    {5, 1, 21, 42496, "KEY_PRESS", "SMLOG/1/KEY_PRESS-1"},
    {6, 1, 21, 42496, "LOCATION", "SMLOG/1/LOCATION-1"},
    {0, 2, 75, 150016, "P25_TRUNK_QOS", "SMLOG/1/P25_TRUNK_QOS-2"},
    {4, 1, 14, 28160, "PACKET_DATA", "SMLOG/1/PACKET_DATA-1"},
    {3, 2, 23, 46080, "TEST", "SMLOG/1/TEST-2"},
};

using Writer = void (*)(u32 category, SmLogRecord *record);

struct CatState {
    Writer writer;
    FsRequest request;
    FileHandle *file;
    SmLogRecord *free_head;
    SmLogRecord *pending_head;
    SmLogRecord **pending_tail;
    s32 drops;
    u32 write_offset;
    u8 enabled;
    u8 busy;
    u8 lap;
};

struct Engine {
    u8 initialised;
    u8 logging;
    PortHandle *port;
    u32 mask;
    u8 mask_read;
    SmLogSources sources;
    CatState cat[SMLOG_CATEGORIES];
    SmLogRecord records[SMLOG_CATEGORIES][SMLOG_RECORDS];
    u8 data[SMLOG_CATEGORIES][SMLOG_RECORDS][MAX_L + 1];
};
constinit Engine g{};

void write_record(u32 category, SmLogRecord *record);
void send_record(u32 category, SmLogRecord *record);

// ---- settings --------------------------------------------------------------------------------

u32 field_or(u32 id, u32 fallback) {
    if (!db_is_open(DB_CONFIG) || !db_has_instance(nullptr, id, 0) ||
        db_field_element_count(nullptr, id, 0) == 0) {
        return fallback;
    }
    return db_read_field(nullptr, id, 0, 0, 8, false, false);
}

bool nv_put(u32 item, const void *value, u32 length) {
    if (!nv_begin()) {
        return false;  // no store loaded
    }
    nv_write(item, value, length);
    nv_end(nullptr);
    return true;
}

// ---- the settings' writes: NV items 37 (the mask) and 38 (the auto-start) -------------------
// A change is written at once when its item was not written within the last minute; otherwise
// it waits in RAM for the minute's end, or for the power-down, whose flush (the deferred writers'
// registry, in the CP task) writes what still waits. Kept apart from the engine's state, which
// the tests reset.

constexpr u32 SETTING_MASK = 0;
constexpr u32 SETTING_AUTOSTART = 1;
constexpr u32 SETTINGS = 2;

struct Setting {
    u32 item;
    u32 length;
    u8 value[4];  // the current value (stored or waiting)
    u8 known;     // value holds the current value
    u8 dirty;     // value waits for its write
    u8 open;      // the item was written less than a minute ago
    Timer *timer;
    u32 writes;
};
constinit Setting g_settings[SETTINGS] = {{SMLOG_NV_MASK, 4, {}, 0, 0, 0, nullptr, 0},
                                          {SMLOG_NV_AUTOSTART, 1, {}, 0, 0, 0, nullptr, 0}};
u8 g_settings_registered = 0;

// Writes the value the setting holds now when it still waits (any task; the NV session may be
// opened from any task).
void setting_write_waiting(Setting &st) {
    u8 value[4];
    {
        KSchedGuard lock;
        if (st.dirty == 0) {
            return;
        }
        std::memcpy(value, st.value, sizeof value);
        st.dirty = 0;
    }
    if (nv_put(st.item, value, st.length)) {
        KSchedGuard lock;
        ++st.writes;
    } else {
        KSchedGuard lock;
        st.dirty = 1;  // no store loaded: it stays in RAM for the next chance
    }
}

void settings_flush(void) {
    for (Setting &st : g_settings) {
        setting_write_waiting(st);
    }
}

void setting_spacing_run(void *payload) {
    u32 index = 0;
    std::memcpy(&index, payload, sizeof index);
    Setting &st = g_settings[index];
    st.open = 0;
    if (st.dirty != 0) {
        setting_write_waiting(st);
        st.open = 1;
        tmr_start(st.timer, SMLOG_SETTING_SPACING_MS);
    }
}

void setting_spacing_expired(u32 index) {
    void *payload = msg_alloc_call(TASK_PERS, setting_spacing_run, sizeof index);
    std::memcpy(payload, &index, sizeof index);
    msg_post(TASK_PERS);
}
const TmrFn kSpacingExpired[SETTINGS] = {[] { setting_spacing_expired(SETTING_MASK); },
                                         [] { setting_spacing_expired(SETTING_AUTOSTART); }};

const u8 *setting_value(u32 index) {
    Setting &st = g_settings[index];
    if (st.known == 0) {
        std::memset(st.value, 0, sizeof st.value);
        nv_read(st.item, st.value, st.length);
        st.known = 1;
    }
    return st.value;
}

void setting_change(u32 index, const u8 *value) {
    Setting &st = g_settings[index];
    if (std::memcmp(setting_value(index), value, st.length) == 0) {
        return;  // written only on a change
    }
    {
        KSchedGuard lock;
        std::memcpy(st.value, value, st.length);
        st.dirty = 1;
    }
    if (g_settings_registered == 0) {
        g_settings_registered = 1;
        nvdefer_register(settings_flush);
    }
    if (st.open != 0) {
        return;  // written at the minute's end or at power-down
    }
    setting_write_waiting(st);
    if (st.timer == nullptr || tmr_is_valid(st.timer) == 0) {
        st.timer = tmr_create_callback(kSpacingExpired[index]);
    }
    st.open = 1;
    tmr_start(st.timer, SMLOG_SETTING_SPACING_MS);
}

u32 read_mask(void) {
    if (g.mask_read == 0) {
        g.mask = be32_get(setting_value(SETTING_MASK));
        g.mask_read = 1;
    }
    return g.mask;
}

void apply_defaults(void) {
    u8 marker = 0;
    if (nv_read(SMLOG_NV_DEFAULTS, &marker, 1) != 0) {
        return;  // copied once already
    }
    const u8 one = 1;
    nv_put(SMLOG_NV_DEFAULTS, &one, 1);
    const bool b01 = field_or(SMLOG_FIELD_DEFAULT_BITS_0_1, 0) == 1;
    smlog_set_category_enabled(0, b01);
    smlog_set_category_enabled(1, b01);
    smlog_set_category_enabled(7, field_or(SMLOG_FIELD_DEFAULT_BIT_7, 0) == 1);
    smlog_set_category_enabled(6, field_or(SMLOG_FIELD_DEFAULT_BIT_6, 0) == 1);
    smlog_set_category_enabled(5, field_or(SMLOG_FIELD_DEFAULT_BIT_5, 0) == 1);
    smlog_write_autostart(field_or(SMLOG_FIELD_DEFAULT_AUTOSTART, 0) == 1 ? 1 : 0);
}

// ---- the record lists ------------------------------------------------------------------------

u32 L_of(u32 category) { return kInfo[category].record_length; }

void reset_category(u32 c) {
    CatState &s = g.cat[c];
    s = CatState{};
    s.pending_tail = &s.pending_head;
    for (u32 k = 0; k < SMLOG_RECORDS; ++k) {
        SmLogRecord &r = g.records[c][k];
        r = SmLogRecord{};
        r.category = c;
        r.bytes = g.data[c][k];
        std::memset(r.bytes, 0, MAX_L + 1);
        // Pushed in array order: the first allocation takes the last record.
        r.next = s.free_head;
        r.linked = 1;
        s.free_head = &r;
    }
}

// ---- time stamp and position ------------------------------------------------------------------

void put_uptime_stamp(u8 **cursor, u64 ms) {
    smlog_put_marker(cursor);
    smlog_put_u8(cursor, static_cast<u8>(ms >> 32));
    smlog_put_u32(cursor, static_cast<u32>(ms));
}

void put_position_value(u8 **cursor, s32 value) {
    const u32 v = static_cast<u32>(value);
    smlog_put_u8(cursor, static_cast<u8>(v >> 16));
    smlog_put_u8(cursor, static_cast<u8>(v >> 8));
    smlog_put_u8(cursor, static_cast<u8>(v));
}

// ---- the file back end ------------------------------------------------------------------------

u8 slot_flags(FileHandle *file, u32 L, u32 k) {
    u8 flags = 0xFF;
    if (fs_read(file, k * L, 1, &flags) != 0) {
        return 0xFF;
    }
    return flags;
}
bool slot_erased(u8 flags) { return (flags & 0x80) != 0; }
bool slot_passed_over(u8 flags) { return (flags & 0xC0) == 0x40; }
u8 slot_lap(u8 flags) { return (flags & 0x20) != 0 ? 1 : 0; }

void create_file(u32 c);

void create_done(u32 result, FileHandle *handle, FsRequest *, void *context) {
    const u32 c = static_cast<u32>(reinterpret_cast<uintptr_t>(context));
    CatState &s = g.cat[c];
    if (s.file != nullptr) {
        fatal(c, result, SYS_HERE());
    }
    if (result == FS_DONE && handle != nullptr) {
        s.file = handle;
        s.write_offset = 0;
        s.lap = 0;
        s.enabled = 1;
        return;
    }
    if (result != FS_DONE && handle == nullptr) {
        evlog_record(SMLOG_EVLOG_OPEN, SYS_HERE(), c, result);
        return;  // the category stays off until the next start
    }
    fatal(c, result, SYS_HERE());
}

void create_file(u32 c) {
    CatState &s = g.cat[c];
    fs_close(&s.file);
    std::memset(&s.request, 0, sizeof s.request);
    s.request.name = kInfo[c].path;
    s.request.size = 0;
    s.request.callback.created = create_done;
    s.request.context = reinterpret_cast<void *>(static_cast<uintptr_t>(c));
    fs_create_async(&s.request);
}

void recreate(u32 c, u32 size) {
    evlog_record(SMLOG_EVLOG_RECREATE, SYS_HERE(), c, size);
    create_file(c);
}

u8 file_slot_flags(void *file, u32 L, u32 k) {
    return slot_flags(static_cast<FileHandle *>(file), L, k);
}

// The write position of an opened file: where the records of the newest lap end.
void find_write_position(u32 c) {
    CatState &s = g.cat[c];
    const u32 L = L_of(c);
    const u32 S = kInfo[c].size_limit;
    if (L > SLOT_PROBE_LIMIT || S <= SLOT_PROBE_LIMIT || s.file == nullptr) {
        recreate(c, 0);
        return;
    }
    const u32 size = fs_size(s.file);
    if (size == 0) {
        s.write_offset = 0;
        s.lap = 0;
        s.enabled = 1;
        return;
    }
    SmLogPosition at{};
    if (!smlog_find_position(size / L, L, S, file_slot_flags, s.file, &at)) {
        recreate(c, size);
        return;
    }
    s.write_offset = at.offset;
    s.lap = at.lap;
    s.enabled = 1;
}

void open_category(u32 c) {
    CatState &s = g.cat[c];
    s.writer = smlog_read_mode_setting() == 1 ? send_record : write_record;
    s.write_offset = 0;
    if (s.file != nullptr) {
        evlog_record(SMLOG_EVLOG_HANDLE, SYS_HERE(), c, 0);
    }
    FileHandle *file = nullptr;
    const int r = fs_open(&file, kInfo[c].path);
    if (r == 1) {
        create_file(c);
        return;
    }
    if (r != 0) {
        evlog_record(SMLOG_EVLOG_OPEN, SYS_HERE(), c, static_cast<u32>(r));
        return;
    }
    s.file = file;
    find_write_position(c);
}

void write_done(u32 result, FsRequest *, void *context) {
    SmLogRecord *record = static_cast<SmLogRecord *>(context);
    if (result != FS_DONE) {
        evlog_record(SMLOG_EVLOG_WRITE, SYS_HERE(), record->category, result);
    }
    smlog_release_record(record);
}

void stamp_header(SmLogRecord *record);

void write_record(u32 c, SmLogRecord *record) {
    CatState &s = g.cat[c];
    stamp_header(record);
    if (s.file == nullptr) {
        fatal(c, 0, SYS_HERE());
    }
    const u32 L = L_of(c);
    std::memset(&s.request, 0, sizeof s.request);
    s.request.file = s.file;
    s.request.offset = s.write_offset;
    s.request.context = record;
    s.request.callback.finished = write_done;
    s.request.length = L;
    s.request.data = record->bytes;
    s.write_offset += L;
    if (s.write_offset + L >= kInfo[c].size_limit) {
        s.write_offset = 0;
        s.lap ^= 1;  // the last record of a lap goes without its marker
    } else {
        s.request.length = L + 1;
        record->bytes[L] = 0xFF;
    }
    fs_write_async(&s.request);
}

// ---- the stream back end ----------------------------------------------------------------------

SmLogStreamOps g_stream_ops{};  // the wiring's, kept across the tests' resets

void send_record(u32 c, SmLogRecord *record) {
    CatState &s = g.cat[c];
    const u32 L = L_of(c);
    const u32 n = static_cast<u32>(std::strlen(kInfo[c].path));
    const u32 total = n + L + 3;
    u8 *frame = static_cast<u8 *>(mem_alloc(total));
    be16_put(frame, static_cast<u16>(n + 1 + L));
    std::memcpy(frame + 2, kInfo[c].path, n);
    frame[2 + n] = '/';
    stamp_header(record);
    std::memcpy(frame + 3 + n, record->bytes, L);
    smlog_port_send(frame, total);
    s.write_offset += L;
    smlog_release_record(record);
}

// ---- header -----------------------------------------------------------------------------------

void stamp_header(SmLogRecord *record) {
    u8 *cursor = record->bytes;
    smlog_put_marker(&cursor);
    smlog_put_timestamp(&cursor, static_cast<u32>(record->time_ms >> 32),
                        static_cast<u32>(record->time_ms));
    if (cursor - record->bytes != static_cast<long>(SMLOG_HEADER_BYTES)) {
        evlog_record(SMLOG_EVLOG_HEADER, SYS_HERE(), record->category,
                     static_cast<u32>(cursor - record->bytes));
    }
    u32 flags = 0xFFu & ~0x80u & ~0x40u;
    if (g.cat[record->category].lap == 0) {
        flags &= ~0x20u;
    }
    if (record->drop_report != 0) {
        flags &= ~0x10u;
    }
    record->bytes[0] = static_cast<u8>(flags);
}

}  // namespace

// ---- the write position of a log file ---------------------------------------------------------

bool smlog_find_position(u32 n, u32 L, u32 S, SmLogSlotFlags flags_of, void *ctx,
                         SmLogPosition *out) {
    if (n == 0 || L == 0 || n * L > S) {
        return false;
    }
    u32 k = 0;
    u8 flags = 0xFF;
    for (; k < n; ++k) {
        flags = flags_of(ctx, L, k);
        if (!slot_passed_over(flags)) {
            break;
        }
    }
    if (k == n) {
        return false;
    }
    if (slot_erased(flags)) {
        const u32 probe = SLOT_PROBE_LIMIT / L + 1;
        if (n <= probe) {
            return false;
        }
        out->offset = 0;
        out->lap = slot_lap(flags_of(ctx, L, probe)) ^ 1;
        return true;
    }
    const u8 lap = slot_lap(flags);
    u32 lo = k;
    u32 hi = n;
    while (hi != lo + 1) {
        const u32 mid = (lo + hi) / 2;
        u32 j = mid;
        for (;;) {
            const u8 f = flags_of(ctx, L, j);
            if (slot_erased(f)) {
                if (j != lo) {
                    hi = j;
                } else {
                    lo = mid;
                }
                break;
            }
            if (slot_passed_over(f)) {
                if (j - 1 > lo) {
                    --j;
                    continue;
                }
                lo = mid;
                break;
            }
            if (j == lo || slot_lap(f) == lap) {
                lo = mid;
            } else {
                hi = j;
            }
            break;
        }
    }
    // The newest record ends its lap when no record fits behind it (the writer's own wrap test):
    // the next one goes to offset 0 in the other lap, never past the size limit.
    if (hi * L + L >= S) {
        out->offset = 0;
        out->lap = lap ^ 1;
        return true;
    }
    out->offset = hi * L;
    out->lap = lap;
    return true;
}

// ---- descriptors ------------------------------------------------------------------------------

const SmLogCategoryInfo *smlog_category_info(u32 index) {
    return index < SMLOG_CATEGORIES ? &kInfo[index] : nullptr;
}

void smlog_set_sources(const SmLogSources &sources) { g.sources = sources; }

// ---- puts -------------------------------------------------------------------------------------

void smlog_put_u8(u8 **cursor, u8 value) { *(*cursor)++ = value; }
void smlog_put_byte(u8 **cursor, u8 value) { smlog_put_u8(cursor, value); }
void smlog_put_word16(u8 **cursor, u16 value) {
    smlog_put_u8(cursor, static_cast<u8>(value >> 8));
    smlog_put_u8(cursor, static_cast<u8>(value));
}
void smlog_put_u16be(u8 **cursor, u16 value) { smlog_put_word16(cursor, value); }
void smlog_put_u32(u8 **cursor, u32 value) {
    be32_put(*cursor, value);
    *cursor += 4;
}
void smlog_put_marker(u8 **cursor) { smlog_put_u8(cursor, 0xFF); }

bool smlog_time_of_day_stamp(const struct tm &tm, u32 clock_source, u8 out[6]) {
    const int year = tm.tm_year + 1900;
    if (year < 2000 || year > 2000 + 1023) {
        return false;
    }
    const u32 source = clock_source == 2 ? 1 : 2;
    be16_put(out, static_cast<u16>(source << 14 | static_cast<u32>(year - 2000) << 4 |
                                   static_cast<u32>(tm.tm_mon + 1)));
    be16_put(out + 2, static_cast<u16>(static_cast<u32>(tm.tm_mday) << 11 |
                                       static_cast<u32>(tm.tm_hour) << 6 |
                                       static_cast<u32>(tm.tm_min)));
    be16_put(out + 4, static_cast<u16>(static_cast<u32>(tm.tm_sec) << 10));
    return true;
}

void smlog_put_timestamp(u8 **cursor, u32 time_hi, u32 time_lo) {
    struct tm tm {};
    u8 stamp[6];
    if (rtc_get_time(&tm) < 0 || !smlog_time_of_day_stamp(tm, rtc_time_source(), stamp)) {
        put_uptime_stamp(cursor, static_cast<u64>(time_hi) << 32 | time_lo);
        return;
    }
    std::memcpy(*cursor, stamp, sizeof stamp);
    *cursor += sizeof stamp;
}

u32 smlog_latitude_units(u32 degrees, u32 minutes, u32 fraction) {
    const u64 f = ((static_cast<u64>(fraction) * 325781 + 32) >> 6);
    const u64 m = ((f + static_cast<u64>(minutes) * 50903310 + 32) >> 6);
    return static_cast<u32>((m + static_cast<u64>(degrees) * 47721853 + 256) >> 9);
}

u32 smlog_longitude_units(u32 degrees, u32 minutes, u32 fraction) {
    const u64 f = ((static_cast<u64>(fraction) * 325781 + 32) >> 6);
    const u64 m = ((f + static_cast<u64>(minutes) * 50903316 + 64) >> 7);
    return static_cast<u32>((m + static_cast<u64>(degrees) * 23860929 + 256) >> 9);
}

void smlog_put_position(u8 **cursor) {
    SmLogFix fix{};
    if (g.sources.current_fix == nullptr || !g.sources.current_fix(&fix) || fix.valid == 0) {
        static constexpr u8 kNone[SMLOG_POSITION_BYTES] = {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};
        std::memcpy(*cursor, kNone, sizeof kNone);
        *cursor += sizeof kNone;
        return;
    }
    s32 lat = static_cast<s32>(smlog_latitude_units(fix.lat_degrees, fix.lat_minutes,
                                                    fix.lat_fraction));
    s32 lon = static_cast<s32>(smlog_longitude_units(fix.lon_degrees, fix.lon_minutes,
                                                     fix.lon_fraction));
    put_position_value(cursor, fix.south != 0 ? -lat : lat);
    put_position_value(cursor, fix.west != 0 ? -lon : lon);
    const u64 now = sys_time_ms();
    const u64 age = now > fix.fix_ms ? (now - fix.fix_ms) / 1000 : 0;
    smlog_put_u16be(cursor, age > 0xFFFE ? 0xFFFF : static_cast<u16>(age));
}

// ---- writers ----------------------------------------------------------------------------------

SmLogRecord *smlog_alloc_record(u32 category, u8 **cursor) {
    *cursor = nullptr;
    if (category >= SMLOG_CATEGORIES || g.initialised == 0 || g.logging == 0) {
        return nullptr;
    }
    SmLogRecord *r = nullptr;
    {
        KSchedGuard lock;
        CatState &s = g.cat[category];
        if (s.enabled == 0) {
            return nullptr;
        }
        r = s.free_head;
        if (r == nullptr) {
            if (s.drops != -1) {
                ++s.drops;
            }
            return nullptr;
        }
        s.free_head = r->next;
        r->next = nullptr;
        r->linked = 0;
    }
    r->time_ms = sys_time_ms();
    r->drop_report = 0;
    r->category = category;
    *cursor = r->bytes + SMLOG_HEADER_BYTES;
    return r;
}

void smlog_commit_record(SmLogRecord *record) {
    if (g.initialised == 0) {
        evlog_record(SMLOG_EVLOG_COMMIT_STOPPED, SYS_HERE(), record->category, 0);
    }
    const u32 c = record->category;
    bool was_busy = false;
    {
        KSchedGuard lock;
        CatState &s = g.cat[c];
        if (record->linked != 0 || *s.pending_tail != nullptr) {
            fatal(c, record->linked, SYS_HERE());
        }
        record->next = nullptr;
        record->linked = 1;
        *s.pending_tail = record;
        s.pending_tail = &record->next;
        was_busy = s.busy != 0;
        s.busy = 1;
    }
    if (!was_busy && g.initialised != 0) {
        smlog_flush(c);
    }
}

void smlog_flush(u32 c) {
    CatState &s = g.cat[c];
    if (s.busy == 0) {
        evlog_record(SMLOG_EVLOG_FLUSH_IDLE, SYS_HERE(), c, 0);
    }
    if (s.enabled == 0) {
        evlog_record(SMLOG_EVLOG_FLUSH_IDLE, SYS_HERE(), c, 1);
    }
    if (s.file == nullptr && s.writer == write_record) {
        fatal(c, 0, SYS_HERE());
    }
    SmLogRecord *r = nullptr;
    {
        KSchedGuard lock;
        r = s.pending_head;
        if (r == nullptr) {
            s.busy = 0;
        } else {
            s.pending_head = r->next;
            if (s.pending_head == nullptr) {
                s.pending_tail = &s.pending_head;
            }
            r->next = nullptr;
            r->linked = 0;
        }
    }
    if (r != nullptr) {
        s.writer(c, r);
    }
}

void smlog_release_record(SmLogRecord *record) {
    const u32 c = record->category;
    CatState &s = g.cat[c];
    bool report = false;
    u16 count = 0;
    {
        KSchedGuard lock;
        if (record->linked != 0) {
            fatal(c, 0, SYS_HERE());
        }
        if (s.drops > 0) {
            count = static_cast<u16>(s.drops > 0xFFFF ? 0xFFFF : s.drops);
            s.drops = -1;
            report = true;
        } else {
            record->next = s.free_head;
            record->linked = 1;
            s.free_head = record;
            s.drops = 0;
        }
    }
    if (report) {
        u8 *cursor = record->bytes + SMLOG_HEADER_BYTES;
        record->drop_report = 1;
        smlog_put_u8(&cursor, 0);
        smlog_put_u16be(&cursor, count);
        smlog_commit_record(record);
    }
    if (g.initialised != 0) {
        smlog_flush(c);
    }
}

// ---- control ----------------------------------------------------------------------------------

void smlog_engine_init(void) {
    if (g.initialised != 0) {
        return;
    }
    apply_defaults();
    for (u32 c = 0; c < SMLOG_CATEGORIES; ++c) {
        reset_category(c);
    }
    if (smlog_read_autostart() != 0) {
        g.logging = 1;
    }
    g.initialised = 1;
    for (u32 c = 0; c < SMLOG_CATEGORIES; ++c) {
        if (smlog_category_enabled(kInfo[c].number) != 0 && g.cat[c].enabled == 0) {
            open_category(c);
        }
    }
}

u32 smlog_enable(void) {
    if (g.initialised == 0) {
        return 1;
    }
    if (g.logging == 0) {
        g.logging = 1;
        smlog_write_autostart(1);
    }
    return 0;
}

void smlog_disable(void) {
    if (g.logging != 0) {
        g.logging = 0;
        smlog_write_autostart(0);
    }
}

u8 smlog_is_active(void) { return g.initialised != 0 && g.logging != 0 ? 1 : 0; }

void smlog_stop_all(void) {
    if (g.initialised == 0) {
        return;
    }
    g.initialised = 0;
    g.logging = 0;
    for (CatState &s : g.cat) {
        s.enabled = 0;
    }
}

u8 smlog_read_autostart(void) { return setting_value(SETTING_AUTOSTART)[0]; }

void smlog_write_autostart(u8 value) { setting_change(SETTING_AUTOSTART, &value); }

u32 smlog_category_enabled(u32 number) {
    if (number >= 32) {
        evlog_record(SMLOG_EVLOG_NUMBER, SYS_HERE(), number, 0);
        return 0;
    }
    return (read_mask() >> number) & 1;
}

void smlog_set_category_enabled(u32 number, bool on) {
    if (number > 31) {
        evlog_record(SMLOG_EVLOG_NUMBER, SYS_HERE(), number, 0);
        return;
    }
    const u32 before = read_mask();
    const u32 after = on ? before | 1u << number : before & ~(1u << number);
    g.mask = after;
    u8 image[4];
    be32_put(image, after);
    setting_change(SETTING_MASK, image);
}

u8 smlog_read_mode_setting(void) { return static_cast<u8>(field_or(SMLOG_FIELD_MODE, 0)); }
u8 smlog_read_port_setting(void) { return static_cast<u8>(field_or(SMLOG_FIELD_PORT, 0)); }

// ---- the stream port --------------------------------------------------------------------------

u8 smlog_read_port_speed(void) {
    if (!db_is_open(DB_CONFIG) || !db_has_instance(nullptr, SMLOG_FIELD_SPEED, 0) ||
        db_field_element_count(nullptr, SMLOG_FIELD_SPEED, 0) == 0) {
        return SMLOG_SPEED_DEFAULT;
    }
    return static_cast<u8>(db_read_field(nullptr, SMLOG_FIELD_SPEED, 0, 0, 8, false, false));
}

int smlog_port_attach(PortHandle *handle, u32) {
    PortConfig cfg{};
    port_get_config(handle, &cfg);
    u32 first = smlog_read_port_speed();
    std::memcpy(&cfg, &first, sizeof first);
    port_set_config(handle, &cfg);
    g.port = handle;
    if (g_stream_ops.open != nullptr) {
        g_stream_ops.open(handle);
    }
    return 0;
}

void smlog_port_detach(PortHandle *handle) {
    g.port = nullptr;
    if (g_stream_ops.close != nullptr) {
        g_stream_ops.close(handle);
    }
}

void smlog_port_send(u8 *frame, u32 length) {
    PortHandle *port = g.port;
    if (port == nullptr || g_stream_ops.send == nullptr) {
        // No port attached: the frame is dropped (a port attached later gets the next ones).
        evlog_record(SMLOG_EVLOG_STREAM, SYS_HERE(), 0, length);
        mem_free(frame);
        return;
    }
    g_stream_ops.send(port, frame, length);
}

void smlog_stream_status(u8 queued) {
    if (queued == 0) {
        evlog_record(SMLOG_EVLOG_STREAM_REFUSED, SYS_HERE(), 0, 0);
    }
}

void smlog_set_stream_ops(const SmLogStreamOps &ops) { g_stream_ops = ops; }

// ---- tests ------------------------------------------------------------------------------------

SmLogCategoryView smlog_category_view(u32 category) {
    SmLogCategoryView v{};
    if (category >= SMLOG_CATEGORIES) {
        return v;
    }
    KSchedGuard lock;
    const CatState &s = g.cat[category];
    v.enabled = s.enabled;
    v.busy = s.busy;
    v.lap = s.lap;
    v.drops = s.drops;
    v.write_offset = s.write_offset;
    for (const SmLogRecord *r = s.free_head; r != nullptr; r = r->next) {
        ++v.free_records;
    }
    for (const SmLogRecord *r = s.pending_head; r != nullptr; r = r->next) {
        ++v.pending_records;
    }
    return v;
}

u32 smlog_setting_writes(u32 item) {
    for (const Setting &st : g_settings) {
        if (st.item == item) {
            return st.writes;
        }
    }
    return 0;
}

u8 smlog_setting_waiting(u32 item) {
    for (const Setting &st : g_settings) {
        if (st.item == item) {
            return st.dirty;
        }
    }
    return 0;
}

void smlog_test_reset(void) {
    for (CatState &s : g.cat) {
        fs_close(&s.file);
    }
    const SmLogSources keep = g.sources;
    PortHandle *port = g.port;  // the port manager's attachment stands
    g = Engine{};
    g.sources = keep;
    g.port = port;
}
