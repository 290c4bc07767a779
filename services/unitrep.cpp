// services/unitrep.cpp: the unit report store and the tracked-unit list.
#include "services/unitrep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "board/rtc.h"
#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/gps_geo.h"
#include "location/loc_unitpos.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/ids_names.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kFieldTrackMax = 0x12612;
constexpr u32 kFieldRowLimit = 0x12613;
constexpr u32 kAliasCopy = 67;
constexpr u32 kUnitMax = 0xFFFFFE;

struct Store {
    UnitReportSlot slots[UNITREP_SLOTS];
    u32 tracked[UNITREP_TRACK_MAX];
    u8 count;
    u8 track_max = UNITREP_TRACK_MAX;
    u8 row_limit = UNITREP_TRACK_MAX;
};
Store g_store;

// A u8 limit of database 1: 10 when the database is closed or the field does not read back
// exactly one element, and never above 10.
u8 read_limit(u32 field) {
    u8 v = UNITREP_TRACK_MAX;
    if (!db_initialised() || !db_is_open(1) ||
        db_read_array(nullptr, field, 0, 1, DB_OUT_8, &v, false) != 1) {
        return UNITREP_TRACK_MAX;
    }
    return v < UNITREP_TRACK_MAX ? v : UNITREP_TRACK_MAX;
}

u8 tracked_index(u32 unit_id) {
    for (u8 i = 0; i < g_store.count; ++i) {
        if (g_store.tracked[i] == unit_id) {
            return i;
        }
    }
    return UNITREP_NONE;
}

void make_placeholder(u8 slot, u32 unit_id) {
    unitrep_slot_reset(slot);
    g_store.slots[slot].in_use = 1;
    g_store.slots[slot].unit_id = unit_id;
    g_store.slots[slot].receive_time = 0;
}

// Writes a tracked-unit list to NV item 104; false when the NV session cannot be opened.
bool save_list(const u32 *list) {
    if (!nv_begin()) {
        return false;
    }
    nv_write(UNITREP_NV_ITEM, list, UNITREP_TRACK_MAX * sizeof(u32));
    nv_end(nullptr);
    return true;
}

void sort_slots() {
    std::qsort(g_store.slots, UNITREP_SLOTS, sizeof(UnitReportSlot), unitrep_compare_newest_first);
}

u8 report_row(u8 list, u32 row, u32 size, char *name, u32 *name_length, u8 *flags, u32 *unit_id) {
    if (name != nullptr && size > 0) {
        name[0] = '\0';
    }
    if (name_length != nullptr) {
        *name_length = 0;
    }
    if (flags != nullptr) {
        *flags = 0;
    }
    if (unit_id != nullptr) {
        *unit_id = 0;
    }
    const u8 slot = unitrep_find_row(list, row);
    if (slot == UNITREP_NONE) {
        // The view asks only for rows it counted just before.
        evlog_record(UNITREP_EVLOG_NO_ROW, SYS_HERE(), list, row);
        return UNITREP_NONE;
    }
    unitrep_slot_display_name(slot, size, name, name_length);
    if (flags != nullptr && g_store.slots[slot].kind == 1) {
        *flags = 0x10;
    }
    if (unit_id != nullptr) {
        *unit_id = g_store.slots[slot].unit_id;
    }
    return slot;
}

}  // namespace

void unitrep_init(void) {
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        unitrep_slot_reset(i);
    }
    g_store.track_max = read_limit(kFieldTrackMax);
    g_store.row_limit = read_limit(kFieldRowLimit);
    nv_read(UNITREP_NV_ITEM, g_store.tracked, sizeof g_store.tracked);
    g_store.count = 0;
    for (u32 i = 0; i < UNITREP_TRACK_MAX; ++i) {
        if (i >= g_store.track_max) {
            g_store.tracked[i] = 0;
        } else if (g_store.tracked[i] != 0) {
            // Entries stay in their stored order; a hole is closed up so the list stays contiguous.
            g_store.tracked[g_store.count] = g_store.tracked[i];
            if (g_store.count != i) {
                g_store.tracked[i] = 0;
            }
            make_placeholder(g_store.count, g_store.tracked[g_store.count]);
            ++g_store.count;
        }
    }
}

void unitrep_slot_reset(u8 slot) {
    UnitReportSlot &s = g_store.slots[slot];
    if (s.text != nullptr) {
        mem_free(s.text);
    }
    s = UnitReportSlot{};
    s.kind = 5;
}

u8 unitrep_slot_for_unit(u32 unit_id) {
    // The unit's own slot wherever it lies: a hole left by a removal before it must not give the
    // unit a second slot.
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        if (g_store.slots[i].in_use != 0 && g_store.slots[i].unit_id == unit_id) {
            return i;
        }
    }
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        if (g_store.slots[i].in_use == 0) {
            return i;
        }
    }
    u8 oldest = UNITREP_NONE;
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        if (!unitrep_slot_is_tracked(i) &&
            (oldest == UNITREP_NONE ||
             g_store.slots[i].receive_time < g_store.slots[oldest].receive_time)) {
            oldest = i;
        }
    }
    return oldest;
}

void unitrep_store_report(const char *text, const ReportedUnit &unit, u32 calendar_time,
                          u32 receive_time) {
    const u8 slot = unitrep_slot_for_unit(unit.unit_id);
    if (slot == UNITREP_NONE) {
        return;  // at most 10 of the 20 slots are tracked, so an untracked one always exists
    }
    UnitReportSlot &s = g_store.slots[slot];
    if (s.receive_time > receive_time) {
        evlog_record(UNITREP_EVLOG_OLDER, SYS_HERE(), unit.unit_id, slot);
    }
    unitrep_slot_reset(slot);
    if (text != nullptr && text[0] != '\0') {
        const size_t n = std::strlen(text) + 1;
        s.text = static_cast<char *>(mem_alloc(n));
        std::memcpy(s.text, text, n);
    }
    s.kind = unit.kind;
    s.calendar_time = calendar_time;
    s.receive_time = receive_time;
    s.unit_id = unit.unit_id;
    s.in_use = 1;
    u32 alias_length = unit.alias_length < sizeof unit.alias ? unit.alias_length : sizeof unit.alias;
    alias_length = static_cast<u32>(strnlen(unit.alias, alias_length));
    const u32 n = str_utf8_copy(s.alias, unit.alias, alias_length, kAliasCopy);
    s.alias[n < kAliasCopy ? n : kAliasCopy - 1] = '\0';
}

bool unitrep_is_tracked(u32 unit_id) { return tracked_index(unit_id) != UNITREP_NONE; }

bool unitrep_slot_is_tracked(u8 slot) {
    const UnitReportSlot &s = g_store.slots[slot];
    return s.in_use != 0 && s.unit_id >= 1 && s.unit_id <= kUnitMax && unitrep_is_tracked(s.unit_id);
}

bool unitrep_slot_is_placeholder(u8 slot) {
    return g_store.slots[slot].in_use != 0 && g_store.slots[slot].receive_time == 0;
}

u8 unitrep_check_track_request(u32 kind, u32 value, const char *text, u32 *unit_id_out) {
    if (unit_id_out != nullptr) {
        *unit_id_out = 0;
    }
    u32 unit_id = 0;
    if (kind == UNITREP_BY_UNIT) {
        const u16 channel = chan_get_profile();
        if (text != nullptr && text[0] != '\0') {
            const int parsed = cfg_parse_unit_id(channel, text, &unit_id, false);
            if (parsed == 1) {
                return UNITREP_INVALID_ID;
            }
            if (parsed == 2) {
                return UNITREP_OWN_ID;
            }
        } else {
            unit_id = value;
            if (unit_id == 0 || unit_id > kUnitMax || unit_id == cp_get_chan_unit_id()) {
                return UNITREP_INVALID_ID;
            }
        }
    } else if (kind == UNITREP_BY_SLOT) {
        if (value >= g_store.row_limit || value >= UNITREP_SLOTS || g_store.slots[value].in_use == 0) {
            return UNITREP_BAD_REQUEST;
        }
        unit_id = g_store.slots[value].unit_id;
    } else {
        evlog_record(UNITREP_EVLOG_BAD_REQUEST, SYS_HERE(), kind, value);
        return UNITREP_BAD_REQUEST;
    }
    if (unit_id_out != nullptr) {
        *unit_id_out = unit_id;
    }
    if (unitrep_is_tracked(unit_id)) {
        return UNITREP_ALREADY;
    }
    return g_store.count >= g_store.track_max ? UNITREP_FULL : UNITREP_OK;
}

u8 unitrep_track_unit(u32 kind, u32 value, const char *text) {
    u32 unit_id = 0;
    const u8 check = unitrep_check_track_request(kind, value, text, &unit_id);
    if (check != UNITREP_OK) {
        return check;
    }
    // The new list is built in a copy and taken only once it is in NV.
    u32 next[UNITREP_TRACK_MAX];
    std::memcpy(next, g_store.tracked, sizeof next);
    std::memmove(&next[1], &next[0], g_store.count * sizeof(u32));
    next[0] = unit_id;
    if (!save_list(next)) {
        return UNITREP_BAD_REQUEST;
    }
    std::memcpy(g_store.tracked, next, sizeof next);
    const u8 slot = unitrep_slot_for_unit(unit_id);
    if (slot != UNITREP_NONE && g_store.slots[slot].in_use == 0) {
        make_placeholder(slot, unit_id);
    }
    ++g_store.count;
    unitrep_post_tracked_changed(true);
    return UNITREP_OK;
}

u8 unitrep_untrack_slot(u8 slot) {
    if (slot >= UNITREP_SLOTS) {
        return UNITREP_REMOVE_FAILED;
    }
    const u8 at = tracked_index(g_store.slots[slot].unit_id);
    if (g_store.slots[slot].in_use == 0 || at == UNITREP_NONE) {
        return UNITREP_REMOVE_FAILED;
    }
    u32 next[UNITREP_TRACK_MAX];
    std::memcpy(next, g_store.tracked, sizeof next);
    std::memmove(&next[at], &next[at + 1], (g_store.count - at - 1u) * sizeof(u32));
    next[g_store.count - 1] = 0;
    if (!save_list(next)) {
        return UNITREP_REMOVE_FAILED;
    }
    std::memcpy(g_store.tracked, next, sizeof next);
    --g_store.count;
    unitrep_post_tracked_changed(false);
    return UNITREP_OK;
}

void unitrep_clear_all(void) {
    std::memset(g_store.tracked, 0, sizeof g_store.tracked);
    g_store.count = 0;
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        unitrep_slot_reset(i);
    }
    unitrep_save_tracked();
    unitrep_post_tracked_changed(false);
}

bool unitrep_save_tracked(void) { return save_list(g_store.tracked); }

void unitrep_post_tracked_changed(bool added) { msg_send_byte(TASK_PERS, UNITREP_MSG_TRACKED_CHANGED, added ? 1 : 0); }

u16 unitrep_tracked_row_count(void) { return g_store.count == 0 ? 1 : g_store.count; }

u16 unitrep_count_other_rows(void) {
    sort_slots();
    u16 n = 0;
    for (u8 i = 0; i < UNITREP_SLOTS && g_store.slots[i].in_use != 0 && n < g_store.row_limit; ++i) {
        if (!unitrep_slot_is_tracked(i) && !unitrep_slot_is_placeholder(i)) {
            ++n;
        }
    }
    return n;
}

u16 unitrep_count_all_rows(void) {
    sort_slots();
    u16 n = 0;
    for (u8 i = 0; i < UNITREP_SLOTS && g_store.slots[i].in_use != 0 && n < g_store.row_limit; ++i) {
        if (unitrep_slot_is_placeholder(i)) {
            break;
        }
        ++n;
    }
    return n;
}

int unitrep_compare_newest_first(const void *a, const void *b) {
    const auto *x = static_cast<const UnitReportSlot *>(a);
    const auto *y = static_cast<const UnitReportSlot *>(b);
    const s64 tx = x->in_use != 0 ? static_cast<s64>(x->receive_time) : -1;
    const s64 ty = y->in_use != 0 ? static_cast<s64>(y->receive_time) : -1;
    return tx > ty ? -1 : (tx < ty ? 1 : 0);
}

u8 unitrep_find_row(u8 list, u32 n) {
    if (list == UNITREP_LIST_TRACKED) {
        return n < g_store.count ? unitrep_find_row(UNITREP_LIST_UNIT, g_store.tracked[n]) : UNITREP_NONE;
    }
    if (list == UNITREP_LIST_UNIT) {
        // All 20 slots: a removal can leave a hole before the unit's slot.
        for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
            if (g_store.slots[i].in_use != 0 && g_store.slots[i].unit_id == n) {
                return i;
            }
        }
        return UNITREP_NONE;
    }
    if (list != UNITREP_LIST_OTHER && list != UNITREP_LIST_ALL) {
        return UNITREP_NONE;
    }
    u32 seen = 0;
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        if (g_store.slots[i].in_use == 0 || unitrep_slot_is_placeholder(i) ||
            (list == UNITREP_LIST_OTHER && unitrep_slot_is_tracked(i))) {
            continue;
        }
        if (seen++ == n) {
            return i;
        }
    }
    return UNITREP_NONE;
}

u8 unitrep_get_tracked_row(u32 row, u32 size, char *name, u32 *name_length, u8 *flags,
                           u32 *unit_id) {
    if (name != nullptr && size > 0) {
        name[0] = '\0';
    }
    if (name_length != nullptr) {
        *name_length = 0;
    }
    if (unit_id != nullptr) {
        *unit_id = 0;
    }
    const u8 slot = unitrep_find_row(UNITREP_LIST_TRACKED, row);
    if (slot != UNITREP_NONE) {
        unitrep_slot_display_name(slot, size, name, name_length);
        if (unit_id != nullptr) {
            *unit_id = g_store.slots[slot].unit_id;
        }
    }
    if (flags != nullptr) {
        u8 f = g_store.count < g_store.track_max ? 0x01 : 0;
        f |= row < g_store.count ? 0x02 : 0x20;
        if (slot != UNITREP_NONE && g_store.slots[slot].kind == 1) {
            f |= 0x10;
        }
        *flags = f;
    }
    return slot;
}

u8 unitrep_get_other_row(u32 row, u32 size, char *name, u32 *name_length, u8 *flags,
                         u32 *unit_id) {
    return report_row(UNITREP_LIST_OTHER, row, size, name, name_length, flags, unit_id);
}

u8 unitrep_get_all_row(u32 row, u32 size, char *name, u32 *name_length, u8 *flags, u32 *unit_id) {
    return report_row(UNITREP_LIST_ALL, row, size, name, name_length, flags, unit_id);
}

void unitrep_slot_display_name(u8 slot, u32 size, char *text, u32 *length) {
    if (text == nullptr || length == nullptr || size == 0 || slot >= UNITREP_SLOTS) {
        return;
    }
    // The alias the unit reported, else its unit id. (The ID directory's name is not consulted
    // until the directory offers a lookup of a unit on the current network.)
    const UnitReportSlot &s = g_store.slots[slot];
    int n = 0;
    if (s.alias[0] != '\0') {
        n = std::snprintf(text, size, "%s", s.alias);
    } else {
        n = std::snprintf(text, size, "%lu", static_cast<unsigned long>(s.unit_id));
    }
    *length = static_cast<u32>(n < 0 ? 0 : (static_cast<u32>(n) < size ? n : static_cast<int>(size - 1)));
}

namespace {

constexpr u32 kLongTextMax = 4096;  // with its terminator
constexpr u32 kReportHead = 86;      // the report text's offset in 0x2C40

char *g_long_text;
bool g_long_new = true;

void post_store_changed() { msg_send_byte(TASK_PERS, UNITREP_MSG_STORE_CHANGED, 1); }

// Kind-2 parts joined into one text, which the next part after a last part starts afresh. A
// text that would grow past 4 KB keeps what it has; the part is dropped and recorded.
void append_long_text(const char *part, u32 length, bool last) {
    if (g_long_new) {
        g_long_new = false;
        if (g_long_text != nullptr) {
            mem_free(g_long_text);
        }
        g_long_text = static_cast<char *>(mem_alloc(1));
        g_long_text[0] = '\0';
    }
    const u32 old = static_cast<u32>(std::strlen(g_long_text));
    if (old + length + 1 > kLongTextMax) {
        evlog_record_input(UNITREP_EVLOG_LONG_TEXT, SYS_HERE(), old, length);
    } else {
        auto *joined = static_cast<char *>(mem_alloc(old + length + 1));
        std::memcpy(joined, g_long_text, old);
        std::memcpy(joined + old, part, length);
        joined[old + length] = '\0';
        mem_free(g_long_text);
        g_long_text = joined;
    }
    if (last) {
        g_long_new = true;
    }
}

void post_notice(u32 code, u8 result) {
    auto *m = static_cast<u8 *>(mem_calloc(1, UNITREP_NOTICE_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = UNITREP_NOTICE_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    be32_put(m + 12, code);
    m[16] = result;
    msg_send(TASK_PERS, UNITREP_MSG_NOTICE, head);
}

void notice_add(u8 result) { post_notice(result == UNITREP_OK ? 6 : 7, result); }
void notice_remove(u8 result) { post_notice(result == UNITREP_OK ? 8 : 9, result); }

constexpr u32 kFieldLocateAge = 0x12614;
constexpr u32 kNameMax = 33;
constexpr u32 kLabelMax = 98;

struct View {
    u32 filter = UNITREP_FILTER_ALL;
    u32 followed;
    u32 awaited;
    Timer *follow_timer;
    bool age_read;
    u16 locate_age_s;
};
View g_view;

void follow_stop() {
    if (g_view.follow_timer != nullptr) {
        if (g_view.follow_timer != nullptr) {
            tmr_delete(&g_view.follow_timer);
        }
    }
    g_view.filter = UNITREP_FILTER_ALL;
}

// The locate age limit, read once: the programmed seconds, 0 when nothing is programmed.
u16 locate_age_s() {
    if (!g_view.age_read) {
        g_view.age_read = true;
        u16 v = 0;
        if (db_initialised() && db_is_open(1) &&
            db_read_array(nullptr, kFieldLocateAge, 0, 1, DB_OUT_16, &v, false) == 1) {
            g_view.locate_age_s = v;
        }
    }
    return g_view.locate_age_s;
}

u32 now_s() { return static_cast<u32>(sys_time_ms() / 1000); }

// Operation 15: the unit's report of the last 10 s goes to the position receiver again.
void replay(u32 unit_id) {
    const u32 now = now_s();
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        const UnitReportSlot &s = g_store.slots[i];
        if (s.in_use == 0 || s.unit_id != unit_id || s.receive_time == 0 ||
            now - s.receive_time >= UNITREP_REPLAY_S) {
            continue;
        }
        UnitRecord unit{};
        unit.unit_id = s.unit_id;
        const u32 n = static_cast<u32>(strnlen(s.alias, sizeof unit.alias - 1));
        std::memcpy(unit.alias, s.alias, n);
        unit.alias_length = static_cast<u8>(n);
        gps_accept_unit_position(&unit, s.text, 0);
        return;
    }
}

}  // namespace

void unitrep_on_report(TaskMessage *message) {
    const auto *b = reinterpret_cast<const u8 *>(message);
    if (message->length < kReportHead + 1 || b[85] != 0) {
        return;
    }
    ReportedUnit unit{};
    std::memcpy(&unit.unit_id, b + 8, 4);
    unit.alias_length = b[12];
    std::memcpy(unit.alias, b + 13, sizeof unit.alias);
    unit.alias[sizeof unit.alias - 1] = '\0';
    std::memcpy(&unit.kind, b + 80, 4);
    // The text runs to its terminator or to the message's end, whichever comes first.
    const char *text = reinterpret_cast<const char *>(b + kReportHead);
    const u32 length = static_cast<u32>(strnlen(text, message->length - kReportHead));
    const time_t now = rtc_get_time(nullptr);
    const u32 calendar = now < 0 ? 0 : static_cast<u32>(now);
    const u32 received = static_cast<u32>(sys_time_ms() / 1000);
    if (unit.kind == 2) {
        append_long_text(text, length, b[84] != 0);
        return;
    }
    // The message's text need not end in a terminator: the store reads a terminated copy.
    auto *copy = static_cast<char *>(mem_alloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    unitrep_store_report(copy, unit, calendar, received);
    post_store_changed();
    if ((unit.kind == 1 || unit.kind == 3) && g_view.awaited != 0 && unit.unit_id == g_view.awaited) {
        unitrep_locate_unit(unit.unit_id, UNITREP_VIEW_AWAITED);
        g_view.awaited = 0;
    }
    if (unit.kind == 1) {
        unitrep_post_position_view(UNITREP_VIEW_REPORT, unit, copy, received);
    }
    mem_free(copy);
}

void unitrep_on_request(TaskMessage *message) {
    const auto *b = reinterpret_cast<const u8 *>(message);
    if (message->length < 30) {
        return;
    }
    const u32 op = be32_get(b + 12);
    const u32 value = be32_get(b + 16);
    char text[10] = {};
    const u32 text_length = b[20] < 9 ? b[20] : 9;
    std::memcpy(text, b + 21, text_length);
    switch (op) {
    case 0:
        notice_add(unitrep_track_unit(UNITREP_BY_UNIT, value, nullptr));
        break;
    case 2:
        // The report of the unit in the first ten slots only; nothing is sent.
        for (u8 i = 0; i < 10; ++i) {
            if (g_store.slots[i].in_use != 0 && g_store.slots[i].unit_id == value) {
                unitrep_slot_reset(i);
            }
        }
        break;
    case 9:
        notice_add(unitrep_track_unit(UNITREP_BY_UNIT, value, text[0] != '\0' ? text : nullptr));
        break;
    case 10:
        notice_remove(unitrep_untrack_slot(value < UNITREP_SLOTS ? static_cast<u8>(value) : UNITREP_NONE));
        break;
    case 11:
        notice_remove(unitrep_untrack_slot(unitrep_find_row(UNITREP_LIST_UNIT, value)));
        break;
    case 12:
        notice_add(unitrep_track_unit(UNITREP_BY_SLOT, value, text));
        break;
    case 5:
        unitrep_post_tracked_reports();
        break;
    case 6:
        // The slot index is the value's last byte; 255 names no slot.
        if ((value & 0xFF) < UNITREP_SLOTS && g_store.slots[value & 0xFF].in_use != 0) {
            unitrep_follow_unit(g_store.slots[value & 0xFF].unit_id);
        }
        break;
    case 7:
    case 14:
        unitrep_follow_unit(value);
        break;
    case 8:
        follow_stop();
        break;
    case 13:
        unitrep_locate_unit(value, UNITREP_VIEW_LOCATE);
        break;
    case 15:
        replay(value);
        break;
    default:
        break;  // 1, 3, 4 and above 15: nothing
    }
}

const char *unitrep_get_long_text(void) { return g_long_text; }

void unitrep_post_notice(u32 code, u8 result) { post_notice(code, result); }

void unitrep_post_position_view(u32 trigger, const ReportedUnit &unit, const char *text,
                                u32 receive_time) {
    if (g_view.filter != UNITREP_FILTER_ALL && g_view.filter != unit.unit_id) {
        return;
    }
    auto *m = static_cast<u8 *>(mem_calloc(1, UNITREP_VIEW_BYTES));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = UNITREP_VIEW_BYTES;
    head->kind = MSG_KIND_BUILT;
    m[8] = board_local_platform();
    m[10] = board_local_platform();
    be32_put(m + 124, GPS_STATUS_UNDETERMINED);
    be32_put(m + 204, 0xFFFFFFFF);
    m[21] = unitrep_check_track_request(UNITREP_BY_UNIT, unit.unit_id, nullptr, nullptr) == UNITREP_OK ? 1 : 0;
    if (text != nullptr) {
        const char *rmc = std::strstr(text, "RMC");
        const char *gga = std::strstr(text, "GGA");
        GpsFix fix;
        nmea_parse_fix_parts(rmc != nullptr ? rmc + 3 : nullptr, gga != nullptr ? gga + 3 : nullptr,
                             &fix);
        if (fix.status != GPS_STATUS_UNDETERMINED) {
            m[208] = fix.rmc_present;
            m[209] = fix.gga_present;
            gps_fix_put_view(&fix, m + 124);
            GpsFix own;
            (void)gps_get_current_fix(&own);
            if (own.status != GPS_STATUS_UNDETERMINED) {
                be32_put(m + 196, static_cast<u32>(gps_fix_distance(&fix, &own)));
                be16_put(m + 200, gps_fix_bearing(&own, &fix));
                m[192] = 1;
            }
        } else {
            be32_put(m + 124, fix.status);
        }
        const u8 time[6] = {fix.hour, fix.minute, fix.second, fix.year, fix.month, fix.day};
        std::memcpy(m + 128, time, sizeof time);
        // The age in 64-bit seconds: the millisecond clock outgrows 32 bits after 49.7 days.
        const u64 now = sys_time_ms() / 1000;
        const u64 age = now > receive_time ? now - receive_time : 0;
        be32_put(m + 204, age < 0xFFFFFFFF ? static_cast<u32>(age) : 0xFFFFFFFE);
    }
    be32_put(m + 12, trigger);
    be32_put(m + 16, unit.unit_id);
    char name[kNameMax + 1] = {};
    if (unit.alias[0] != '\0') {
        const size_t n = strnlen(unit.alias, sizeof unit.alias);
        std::memcpy(name, unit.alias, n < kNameMax ? n : kNameMax);
    } else {
        const P25Address address{unit.unit_id, static_cast<u16>(chan_get_system_id()), chan_get_wacn()};
        (void)ids_format_id_name(address, chan_get_profile(), sizeof name, name, nullptr, nullptr);
    }
    char id[12];
    std::snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(unit.unit_id));
    auto *label = reinterpret_cast<char *>(m + 22);
    int n = 0;
    if (name[0] != '\0' && std::strcmp(name, id) != 0) {
        n = std::snprintf(label, kLabelMax + 1, "%s\n%s", name, id);
    } else {
        n = std::snprintf(label, kLabelMax + 1, "%s", id);
    }
    const u32 written = n < 0 ? 0 : static_cast<u32>(n);
    m[20] = static_cast<u8>(written < kLabelMax ? written : kLabelMax);
    msg_send(TASK_PERS, UNITREP_MSG_VIEW, head);
}

void unitrep_show_unit(u32 unit_id, u32 trigger) {
    const u8 slot = unitrep_find_row(UNITREP_LIST_UNIT, unit_id);
    if (slot == UNITREP_NONE) {
        return;
    }
    const UnitReportSlot &s = g_store.slots[slot];
    ReportedUnit unit{};
    unit.unit_id = s.unit_id;
    const size_t alias = strnlen(s.alias, sizeof s.alias);
    unit.alias_length = static_cast<u8>(alias);
    if (alias != 0) {
        std::memcpy(unit.alias, s.alias, alias < 66 ? alias : 66);
    }
    unit.kind = s.kind;
    unitrep_post_position_view(trigger, unit, s.text, s.receive_time);
}

void unitrep_locate_unit(u32 unit_id, u32 trigger) {
    // Only on a conventional network whose locate setting is on (the channel context holds the
    // setting as the apply read it from the network's configuration).
    if (chan_get_network_type() != 0 || chan_get_net_locate() == 0) {
        return;
    }
    g_view.awaited = unit_id;
    const u8 slot = unitrep_find_row(UNITREP_LIST_UNIT, unit_id);
    if (slot == UNITREP_NONE) {
        return;
    }
    const u32 received = g_store.slots[slot].receive_time;
    const u32 now = now_s();
    if (now >= received && now - received <= locate_age_s()) {
        unitrep_show_unit(unit_id, trigger);
    }
}

void unitrep_follow_unit(u32 unit_id) {
    g_view.followed = unit_id;
    g_view.awaited = unit_id;
    g_view.filter = unit_id;
    if (g_view.follow_timer == nullptr) {
        g_view.follow_timer = tmr_create_callback(
            [] { msg_post_call(TASK_PERS, [](void *) { unitrep_follow_tick(); }); });
    }
    tmr_start_periodic(g_view.follow_timer, UNITREP_FOLLOW_MS);
    unitrep_show_unit(unit_id, UNITREP_VIEW_FOLLOW);
}

void unitrep_follow_tick(void) {
    // A tick posted before the stop finds no timer: following has ended.
    if (g_view.follow_timer != nullptr) {
        unitrep_show_unit(g_view.followed, UNITREP_VIEW_REFRESH);
    }
}

void unitrep_post_tracked_reports(void) {
    namespace r = unitrep_1430;
    // The texts travel in the message itself: the store may reset a slot before the location
    // side reads the message.
    u32 text_bytes = 0;
    u8 picked[UNITREP_TRACK_MAX];
    u32 count = 0;
    for (u8 i = 0; i < UNITREP_SLOTS && count < UNITREP_TRACK_MAX; ++i) {
        if (g_store.slots[i].in_use == 0) {
            break;
        }
        if (unitrep_slot_is_tracked(i) && !unitrep_slot_is_placeholder(i)) {
            picked[count++] = i;
            if (g_store.slots[i].text != nullptr) {
                text_bytes += static_cast<u32>(std::strlen(g_store.slots[i].text)) + 1;
            }
        }
    }
    const u32 room = 0xFFFF - r::TEXTS;  // a message's length is 16 bits
    const u32 total = r::TEXTS + (text_bytes < room ? text_bytes : room);
    auto *m = static_cast<u8 *>(mem_calloc(1, total));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(total);
    head->kind = MSG_KIND_BUILT;
    be32_put(m + 8, 1);
    be32_put(m + 12, 2);
    u32 at = r::TEXTS;
    for (u32 k = 0; k < count; ++k) {
        const UnitReportSlot &s = g_store.slots[picked[k]];
        u8 *rec = m + r::RECORDS + k * r::RECORD_BYTES;
        rec[0] = s.in_use;
        be32_put(rec + 4, s.unit_id);
        std::memcpy(rec + 8, s.alias, sizeof s.alias);
        be32_put(rec + 76, s.kind);
        be32_put(rec + 84, s.calendar_time);
        be32_put(rec + 88, s.receive_time);
        if (s.text != nullptr) {
            const u32 n = static_cast<u32>(std::strlen(s.text)) + 1;
            if (at + n <= total) {
                std::memcpy(m + at, s.text, n);
                be32_put(rec + 80, at);
                at += n;
            } else {
                evlog_record(UNITREP_EVLOG_REPORTS_ROOM, SYS_HERE(), s.unit_id, n);
            }
        }
    }
    msg_send(TASK_PERS, UNITREP_MSG_TRACKED_REPORTS, head);
}

const UnitReportSlot *unitrep_slot(u8 slot) { return &g_store.slots[slot]; }
u8 unitrep_tracked_count(void) { return g_store.count; }
u32 unitrep_followed_unit(void) { return g_view.followed; }
u32 unitrep_awaited_unit(void) { return g_view.awaited; }
bool unitrep_following(void) { return g_view.follow_timer != nullptr; }
void unitrep_reset_for_tests(void) {
    if (g_long_text != nullptr) {
        mem_free(g_long_text);
        g_long_text = nullptr;
    }
    g_long_new = true;
    for (u8 i = 0; i < UNITREP_SLOTS; ++i) {
        unitrep_slot_reset(i);
    }
    g_store = Store{};
    if (g_view.follow_timer != nullptr) {
        if (g_view.follow_timer != nullptr) {
            tmr_delete(&g_view.follow_timer);
        }
    }
    g_view = View{};
}
