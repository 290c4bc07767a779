// ui/screens/list_scan.cpp: the scan-list lists (kinds 19, 27, 28) and the zone prefix.
#include "ui/screens/list_scan.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_range.h"

namespace {

constexpr u16 kNone = 0xFFFF;
const ScanListServiceOps *g_ops = nullptr;

ListCursor *of(void *object) { return static_cast<ListCursor *>(object); }

bool db_open(u32 aux) {
    if (db_is_open(1)) {
        return true;
    }
    evlog_record_input(SCAN_EVLOG_DB_CLOSED, SYS_HERE(), aux, 0);
    return false;
}

// A scan-list field the list needs; a field that does not read is recorded and read as fallback.
u16 list_field(u32 field, u16 list, u16 fallback) {
    u16 v = 0;
    if (scan_cfg_read(field, list, &v)) {
        return v;
    }
    evlog_record_input(SCAN_EVLOG_FIELD, SYS_HERE(), field, list);
    return fallback;
}

// The cursor's list, or kNone when the list is empty or the database closed.
u16 cursor_list(void *provider) {
    const ListCursor *c = of(provider);
    if (c->cursor == kNone || !db_open(c->cursor)) {
        return kNone;
    }
    return c->cursor;
}

using Range = ListRange<ListCursor, SCAN_EVLOG_CURSOR>;
constexpr auto is_empty = Range::is_empty;
constexpr auto get_cursor = Range::get_cursor;
constexpr auto set_cursor = Range::set_cursor;
constexpr auto first = Range::first;
constexpr auto last = Range::last;
constexpr auto prev = Range::prev;
constexpr auto next = Range::next;
bool never_current(void *) { return false; }
void release_nothing(void *) {}

const ListFilterOps kNotType1 = {scan_list_filter_not_type_1, release_nothing};
const ListFilterOps kTyped = {scan_list_filter_typed, release_nothing};
const ListFilterOps kZone = {scan_list_filter_zone, release_nothing};
const ListFilterOps kNotKind3 = {scan_list_filter_not_kind_3, release_nothing};

}  // namespace

void scan_lists_set_service_ops(const ScanListServiceOps *ops) { g_ops = ops; }
const ScanListServiceOps *scan_lists_service_ops(void) { return g_ops; }

bool scan_cfg_read(u32 field, u16 instance, u16 *out) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) != 1) {
        return false;
    }
    *out = static_cast<u16>(db_read_field(nullptr, field, instance, 0, 16, false, false));
    return true;
}

void scan_node_text(u16 node, char *text, u32 size, u8 *item_type) {
    *item_type = 0;
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    if (!db_is_open(1) || !db_has_instance(nullptr, LIST_ITEM_TEXT, node)) {
        return;
    }
    const u16 room = static_cast<u16>(size - 1 > 0xFFFFu ? 0xFFFFu : size - 1);
    const u16 n = db_read_string(nullptr, LIST_ITEM_TEXT, node, room, 0, text, false);
    text[n < room ? n : room] = '\0';
    u16 type = 0;
    if (scan_cfg_read(LIST_ITEM_TYPE, node, &type)) {
        *item_type = static_cast<u8>(type);
    }
}

void scan_zone_prefix(u16 zone, char *out, u32 size) {
    if (size == 0) {
        return;
    }
    char p[SCAN_ZONE_PREFIX_MAX + 1] = {};
    if (zone == 0) {
        p[0] = '?';
    } else if (zone <= 26) {
        p[0] = static_cast<char>('A' + zone - 1);
    } else {
        // Base-26 digits of zone - 27, least significant first, then written the other way
        // round; the prefix keeps its leading letters.
        char digits[8] = {};
        u32 n = 0;
        u32 v = static_cast<u32>(zone) - 27u;
        do {
            digits[n++] = static_cast<char>('A' + v % 26u);
            v /= 26u;
        } while (v != 0);
        if (n == 1) {
            digits[n++] = 'A';  // two letters at least: 27 is "AA"
        }
        for (u32 i = 0; i < SCAN_ZONE_PREFIX_MAX; ++i) {
            p[i] = digits[n - 1 - i];
        }
    }
    std::snprintf(out, size, "%s", p);
}

void list_format_zone_name(const char *name, u16 zone, char *out, u32 size) {
    if (size == 0) {
        return;
    }
    if (!db_is_open(1) || db_record_count(nullptr, SCAN_ZONE_COUNT) <= 1) {
        std::snprintf(out, size, "%s", name);
        return;
    }
    char prefix[SCAN_ZONE_PREFIX_MAX + 1] = {};
    scan_zone_prefix(zone, prefix, sizeof prefix);
    std::snprintf(out, size, "%s%s %s", prefix, ":", name);
}

ListCursor *scan_lists_create(u16 start) {
    ListCursor *c = list_cursor_alloc();
    const u16 count = db_open(0) ? db_record_count(nullptr, SCAN_LIST_COUNT) : 0;
    if (count == 0) {
        c->cursor = kNone;
        return c;
    }
    c->first = 0;
    c->last = static_cast<u16>(count - 1);
    c->cursor = start == kNone || start > c->last ? 0 : start;
    return c;
}

u16 scan_lists_start_browsed(void) {
    return list_browse_is_active() != 0 ? list_browse_get_list() : kNone;
}

u16 scan_lists_start_preset(u32 param) {
    const u16 preset = list_browse_get_preset_list();
    if (preset != kNone) {
        return preset;
    }
    return param > 0xFFFF ? kNone : static_cast<u16>(param);
}

bool scan_lists_item_text(void *provider, char *text, u32 size, u8 *length, u8 *item_type,
                          u8 *is_first, u8 *is_last, u32 *entry_id) {
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size > 0) {
        text[0] = '\0';
    }
    const u16 list = cursor_list(provider);
    if (list == kNone || size == 0) {
        return false;
    }
    const u16 zone = list_field(SCAN_LIST_ZONE, list, 0);
    char name[64] = {};
    const u32 room = size < sizeof name ? size : static_cast<u32>(sizeof name);
    u16 node = 0;
    if (scan_cfg_read(SCAN_LIST_NODE, list, &node)) {
        scan_node_text(node, name, room, item_type);
    } else {
        evlog_record_input(SCAN_EVLOG_FIELD, SYS_HERE(), SCAN_LIST_NODE, list);
    }
    list_format_zone_name(name, zone, text, size);
    const size_t n = std::strlen(text);
    *length = static_cast<u8>(n > 0xFF ? 0xFF : n);
    const ListCursor *c = of(provider);
    *is_first = c->cursor == c->first ? 1 : 0;
    *is_last = c->cursor == c->last ? 1 : 0;
    return true;
}

void scan_lists_extra(void *provider, u32 *value) {
    *value = 0;
    if (of(provider)->cursor == kNone) {
        evlog_record(SCAN_EVLOG_EMPTY_EXTRA, SYS_HERE(), 0, 0);
        return;
    }
    const u16 list = cursor_list(provider);
    if (list != kNone) {
        *value = list_field(SCAN_LIST_NUMBER, list, 0);
    }
}

const ListProvider SCAN_LISTS_OPS = {
    .on_message = nullptr,
    .is_empty = is_empty,
    .get_cursor = get_cursor,
    .set_cursor = set_cursor,
    .first = first,
    .last = last,
    .prev = prev,
    .next = next,
    .item_text = scan_lists_item_text,
    .is_current = never_current,
    .extra_value = scan_lists_extra,
    .destroy = list_cursor_free,
};

bool scan_list_filter_not_type_1(void *provider) {
    const u16 list = cursor_list(provider);
    return list != kNone && list_field(SCAN_LIST_TYPE, list, 0) != 1;
}

bool scan_list_filter_typed(void *provider) {
    const u16 list = cursor_list(provider);
    return list != kNone && (list_field(SCAN_LIST_TYPE, list, 0) != 0 ||
                             list_field(SCAN_LIST_BROWSE_KIND, list, 0) != 0);
}

bool scan_list_filter_zone(void *provider) {
    const u16 list = cursor_list(provider);
    if (list == kNone) {
        return false;
    }
    if (list_field(SCAN_LIST_TYPE, list, 0) != 0 ||
        list_field(SCAN_LIST_BROWSE_KIND, list, 0) != 2) {
        return true;
    }
    return list_field(SCAN_LIST_ZONE, list, kNone) == list_get_selected_group();
}

bool scan_list_filter_not_kind_3(void *provider) {
    const u16 list = cursor_list(provider);
    return list != kNone && !(list_field(SCAN_LIST_TYPE, list, 0) == 0 &&
                              list_field(SCAN_LIST_BROWSE_KIND, list, 0) == 3);
}

void scan_lists_add_filters(const ListHandle &handle, u32 kind, void *provider) {
    (void)list_view_add_filter(handle, &kNotType1, provider);
    if (kind == 27) {
        (void)list_view_add_filter(handle, &kTyped, provider);
    }
    if (kind == 27 || kind == 28) {
        (void)list_view_add_filter(handle, &kZone, provider);
    }
    if (kind == 28 && scan_lists_kind_3_hidden()) {
        (void)list_view_add_filter(handle, &kNotKind3, provider);
    }
}

bool scan_lists_kind_3_hidden(void) {
    const u16 entry = list_get_browsed_item();
    u16 channel = 0;
    // The browsed entry is a programmed record: one that does not read is on no network.
    return !(entry != kNone && scan_cfg_read(0x10701, entry, &channel) &&
             cfg_entry_is_type_3(entry));
}

void scan_lists_send_detail(void *provider, u8 node, u8 sub, u8 flag) {
    const u16 list = cursor_list(provider);
    if (list != kNone && g_ops != nullptr && g_ops->send_detail != nullptr) {
        g_ops->send_detail(list, node, sub, flag);
    }
}

void scan_lists_send_choice(void *provider, u8 node, u8 sub) {
    alignas(8) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = SCAN_LISTS_MSG_CHOICE;
    head->kind = 0;
    m[8] = node;
    m[9] = sub;
    const u16 list = of(provider)->cursor;
    std::memcpy(m + 10, &list, sizeof list);  // read with msg_field_u16 by the PERS task
    msg_send_copy(TASK_PERS, head);
}
