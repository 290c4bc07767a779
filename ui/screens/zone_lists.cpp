// ui/screens/zone_lists.cpp: the zone lists, the zone picker and the source-driven list.
#include "ui/screens/zone_lists.h"

#include <cstdio>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_ids.h"

namespace {

constexpr u16 kNone = 0xFFFF;
constexpr MessageId kZoneSelected = 0x284B;

u16 g_scan_override = kNone;
struct ZoneCache {
    u8 valid = 0;
    u16 zone = 0;
    u16 list = kNone;
};
ZoneCache g_cache;
ListSourceFn g_source_a = nullptr;
ListSourceFn g_source_b = nullptr;
const ZoneSelectionOps *g_ops = nullptr;

void post_user_request(u32 entry, u8 node, u8 sub, u8 from_list, u16 list, u32 flag) {
    if (g_ops != nullptr && g_ops->post_user_request != nullptr) {
        g_ops->post_user_request(entry, node, sub, from_list, list, flag);
    }
}
void post_entry_notice(u16 entry, u8 node, u8 sub) {
    if (g_ops != nullptr && g_ops->post_entry_notice != nullptr) {
        g_ops->post_entry_notice(entry, node, sub);
    }
}
u32 key_select_remembered(u8 node, u8 sub, u16 zone) {
    return g_ops != nullptr && g_ops->key_select_remembered != nullptr
               ? g_ops->key_select_remembered(node, sub, zone)
               : 0;
}
u32 recent_get(u32 slot, u16 *entry, u8 *is_member) {
    return g_ops != nullptr && g_ops->recent_get != nullptr
               ? g_ops->recent_get(slot, entry, is_member)
               : 0;
}

ListCursor *cursor_of(void *object) { return static_cast<ListCursor *>(object); }

// One element of field at instance; false when the database is closed or the read does not give
// exactly one value.
bool read_one(u32 field, u16 instance, u16 *out) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) != 1) {
        return false;
    }
    *out = static_cast<u16>(db_read_field(nullptr, field, instance, 0, 16, false, false));
    return true;
}
u16 read_or(u32 field, u16 instance, u16 fallback) {
    u16 v = 0;
    return read_one(field, instance, &v) ? v : fallback;
}
u8 item_type(u16 node) { return static_cast<u8>(read_or(LIST_ITEM_TYPE, node, 0)); }
u16 item_ref(u16 node) { return read_or(LIST_ITEM_REF, node, kNone); }

bool zone_wraps() {
    if (db_is_open(1) && db_has_instance(nullptr, ZONE_WRAP_OPTION, 0) &&
        db_field_element_count(nullptr, ZONE_WRAP_OPTION, 0) != 0 &&
        db_read_field(nullptr, ZONE_WRAP_OPTION, 0, 0, 8, false, false) != 0) {
        return true;
    }
    return cfg_radio_option_34_21();
}

bool usable_type(u8 type) { return type == ZONE_ITEM_CHANNEL || type == ZONE_ITEM_SCAN_LIST; }

bool never_current(void *) { return false; }
void release_nothing(void *) {}

// Kind 2: the item's number in place of its name.
bool numbered_text(void *object, char *text, u32 size, u8 *length, u8 *type, u8 *is_first,
                   u8 *is_last, u32 *entry_id) {
    const bool ok = list_item_text(object, text, size, length, type, is_first, is_last, entry_id);
    const ListCursor *c = cursor_of(object);
    if (!ok || list_cursor_on_pseudo(c) || size == 0) {
        return ok;
    }
    const short number = static_cast<short>(zone_item_number(list_cursor_item_ref(c), *type));
    const int n = std::snprintf(text, size, "%hd", number);
    const u32 written = n < 0 ? 0u : static_cast<u32>(n);
    *length = static_cast<u8>(written < size ? written : size - 1);
    return ok;
}

}  // namespace

// ---- kind 0 -----------------------------------------------------------------------------------

u16 zone_list_first_zone(void) { return read_or(ZONE_LIST_HEAD, 1, 0); }
u16 zone_list_last_zone(void) { return read_or(LIST_ITEM_PREV, zone_list_first_zone(), 0); }

ListCursor *zone_list_create(void) {
    ListCursor *c = list_cursor_alloc();
    list_cursor_init(c, zone_list_first_zone(), list_get_selected_group());
    return c;
}

bool zone_list_is_current(void *provider) {
    return list_cursor_value(cursor_of(provider)) == list_get_selected_group();
}

bool zone_list_filter_accept(void *provider) {
    const u16 ref = list_cursor_item_ref(cursor_of(provider));
    return ref != kNone && usable_type(item_type(ref));
}

u8 zone_list_select(void *provider, u8 node, u8 sub) {
    const ListCursor *c = cursor_of(provider);
    list_set_selected_group(list_cursor_value(c));
    const u16 zone = list_get_selected_group();
    if (key_select_remembered(node, sub, zone) == 0) {
        (void)zone_select_item(zone, list_cursor_item_ref(c), node, sub);
    }
    return list_cursor_item_type(c);
}

bool zone_select_item(u16 zone, u16 item, u8 node, u8 sub) {
    u16 remembered = kNone;
    u8 member = 0;
    u16 r = kNone;
    if (zone != 0 && recent_get(static_cast<u32>(zone - 1), &remembered, &member) != 0) {
        if (member == 0) {
            post_user_request(remembered, node, sub, 0, kNone, 1);
            return true;
        }
        r = remembered;
    } else {
        const u8 type = item_type(item);
        r = item_ref(item);
        if (type == ZONE_ITEM_CHANNEL) {
            post_user_request(r, node, sub, 0, kNone, 1);
            return true;
        }
        if (type != ZONE_ITEM_SCAN_LIST) {
            // The zone list admits only these two types: programmed data that names another is
            // taken as no item at all.
            evlog_record(ZONE_EVLOG_ITEM_TYPE, SYS_HERE(), zone, type);
            return false;
        }
    }
    if (list_browse_mode2() != 0) {
        u16 channel = kNone;
        if (cfg_list_first_channel_item(zone, &channel)) {
            post_user_request(channel, node, sub, 0, kNone, 1);
        }
    } else {
        post_entry_notice(r, node, sub);
    }
    return true;
}

u8 zone_step(u8 node, u8 sub, u8 up) {
    const bool wrap = zone_wraps();
    const u16 first = zone_list_first_zone();
    const u16 last = zone_list_last_zone();
    const u16 start = list_get_selected_group();
    u16 s = start;
    // A zone whose default item is unusable is passed over; at most one round of the zones.
    const u32 zones = last >= first ? static_cast<u32>(last - first) + 1u : 1u;
    for (u32 tries = 0; tries < zones; ++tries) {
        u16 next = 0;
        if (up != 0) {
            if (s == last) {
                if (!wrap || first == last) {
                    return 1;
                }
                next = first;
            } else {
                next = static_cast<u16>(s + 1);
            }
        } else {
            if (s == first) {
                if (!wrap || first == last) {
                    return 1;
                }
                next = last;
            } else {
                next = static_cast<u16>(s - 1);
            }
        }
        if (next == start) {
            return 1;
        }
        const u16 ref = item_ref(next);
        const u8 type = item_type(ref);
        if (!usable_type(type)) {
            evlog_record(ZONE_EVLOG_ITEM_TYPE, SYS_HERE(), next, type);
            s = next;
            continue;
        }
        list_set_selected_group(next);
        const u32 remembered = key_select_remembered(node, sub, next);
        if (remembered != 0) {
            return static_cast<u8>(remembered ^ 1u);
        }
        (void)zone_select_item(next, ref, node, sub);
        return 0;
    }
    return 1;
}

const ListProvider ZONE_LIST_OPS = {
    .on_message = nullptr,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = list_item_text,
    .is_current = zone_list_is_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};
const ListFilterOps ZONE_LIST_FILTER = {zone_list_filter_accept, release_nothing};

// ---- kinds 1, 2, 18 ---------------------------------------------------------------------------

ListCursor *zone_items_create(void) {
    ListCursor *c = list_cursor_alloc();
    u16 head = 0;
    if (!read_one(LIST_ITEM_REF, list_get_selected_group(), &head)) {
        head = 0;
    }
    if (!db_is_open(1)) {
        list_cursor_init(c, head, 0);
        return c;
    }
    const u16 e = list_browse_get_selected_entry() != kNone ? list_browse_get_selected_entry()
                                                             : list_get_browsed_item();
    u16 l = list_browse_get_selected_list();
    if (l == kNone) {
        l = g_scan_override != kNone
                ? g_scan_override
                : (list_browse_is_active() != 0 ? list_browse_get_list() : kNone);
    }
    const bool any_mode =
        list_browse_mode1() != 0 || list_browse_mode2() != 0 || list_browse_mode3() != 0;
    u16 start = kNone;
    if (g_scan_override != kNone && list_browse_mode1() != 0) {
        start = read_or(ZONE_SCAN_NODE, l, kNone);
    } else if (any_mode || (list_browse_is_active() == 0 && list_browse_list_flag() == 0)) {
        start = read_or(ZONE_ENTRY_NODE, e, kNone);
    } else if (l != kNone) {
        start = read_or(ZONE_SCAN_NODE, l, kNone);
    }
    if (start == kNone) {
        start = head;
    }
    list_cursor_init(c, head, start);
    return c;
}

bool zone_items_on_message(const TaskMessage *message, void **object) {
    if (message->id != kZoneSelected) {
        return true;
    }
    list_cursor_free(*object);
    *object = zone_items_create();
    return false;
}

bool zone_items_is_current(void *provider) {
    const u16 target = list_cursor_item_ref(cursor_of(provider));
    const bool by_item = list_browse_mode1() != 0 || list_browse_mode2() != 0 ||
                         list_browse_mode3() != 0 || list_browse_is_active() == 0;
    const u16 wanted = by_item ? list_get_browsed_item() : list_browse_get_list();
    return target != kNone && target == wanted;
}

u8 zone_items_select(void *provider, u8 node, u8 sub) {
    const ListCursor *c = cursor_of(provider);
    return list_select_zone_item(list_cursor_item_ref(c), list_cursor_item_type(c), node, sub);
}

u8 list_select_zone_item(u16 item, u8 type, u8 node, u8 sub) {
    g_scan_override = kNone;
    if (type == ZONE_ITEM_CHANNEL) {
        post_user_request(item, node, sub, 0, kNone, 1);
        list_browse_note_selected_entry(item);
        return 2;
    }
    if (type != ZONE_ITEM_SCAN_LIST) {
        return type;
    }
    u16 option = 0;
    if (list_browse_mode1() != 0 && read_one(ZONE_BROWSE_MEMBER_OPTION, 0, &option) &&
        option != 0 && scan_list_is_type_1(item) != 0) {
        u16 member = 0;
        u16 target = 0;
        if (read_one(ZONE_SCAN_FIRST, item, &member) &&
            read_one(ZONE_MEMBER_ENTRY, member, &target)) {
            post_user_request(target, node, sub, 1, item, 1);
            list_browse_note_selected_entry(target);
            g_scan_override = item;
        } else {
            evlog_record(ZONE_EVLOG_MEMBER, SYS_HERE(), item, 0);
        }
        return 2;
    }
    post_entry_notice(item, node, sub);  // the scan-list selection (0x1CA9)
    list_browse_note_selected_list(item);
    return 9;
}

u16 zone_item_number(u16 target, u8 type) {
    const u32 field = type == ZONE_ITEM_CHANNEL ? ZONE_ENTRY_NUMBER : ZONE_SCAN_NUMBER;
    u16 number = 0;
    if (!read_one(field, target, &number)) {
        evlog_record(ZONE_EVLOG_NUMBER, SYS_HERE(), target, type);
        return 0;
    }
    return number;
}

bool zone_items_channel_filter(void *provider) {
    const ListCursor *c = cursor_of(provider);
    if (list_cursor_item_type(c) != ZONE_ITEM_CHANNEL) {
        return false;
    }
    u16 channel = 0;
    u16 flag = 0;
    return read_one(ZONE_ENTRY_CHANNEL, list_cursor_item_ref(c), &channel) &&
           read_one(ZONE_CHANNEL_PAIRING, channel, &flag) && flag != 0;
}

const ListProvider ZONE_ITEMS_OPS = {
    .on_message = zone_items_on_message,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = list_item_text,
    .is_current = zone_items_is_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};
const ListProvider ZONE_ITEMS_NUMBERED_OPS = {
    .on_message = zone_items_on_message,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = numbered_text,
    .is_current = zone_items_is_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};
const ListFilterOps ZONE_ITEMS_CHANNEL_FILTER = {zone_items_channel_filter, release_nothing};

// ---- kind 26 ----------------------------------------------------------------------------------

ListCursor *zone_picker_create(u16 list) {
    if (list > 299) {
        evlog_record(ZONE_EVLOG_PICKER_LIST, SYS_HERE(), list, 0);
    }
    // The list is remembered before the query, so a zone picked for any list carries over.
    g_cache.list = list;
    g_cache.zone = list_zone_of_scan_list(list);
    g_cache.valid = 1;
    ListCursor *c = list_cursor_alloc();
    list_cursor_init(c, zone_list_first_zone(), g_cache.zone);
    return c;
}

bool zone_picker_is_current(void *provider) {
    return list_cursor_value(cursor_of(provider)) == list_zone_of_scan_list(g_cache.list);
}

u8 zone_picker_select(void *provider) {
    g_cache.zone = list_cursor_value(cursor_of(provider));
    return 0;
}

u16 list_zone_of_scan_list(u16 list) {
    if (g_cache.valid != 0 && list == g_cache.list) {
        return g_cache.zone;
    }
    g_cache.valid = 0;
    u16 zone = kNone;
    if (!read_one(ZONE_SCAN_ZONE, list, &zone)) {
        // The list comes from a UI request or programmed data: no zone, recorded.
        evlog_record(ZONE_EVLOG_SCAN_ZONE, SYS_HERE(), list, 0);
        return kNone;
    }
    return zone;
}

const ListProvider ZONE_PICKER_OPS = {
    .on_message = nullptr,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = list_item_text,
    .is_current = zone_picker_is_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};

u16 list_browse_list_or_none(void) {
    return list_browse_is_active() != 0 ? list_browse_get_list() : kNone;
}

// ---- kind 32 ----------------------------------------------------------------------------------

void list_register_sources(ListSourceFn source_b, ListSourceFn source_a) {
    g_source_b = source_b;
    g_source_a = source_a;
}

ListCursor *source_list_create(u16 key) {
    ListCursor *c = list_cursor_alloc();
    u16 start = 0;
    if (g_source_a != nullptr) {
        const u16 a = g_source_a(key);
        if (a != kNone) {
            const u16 item = read_or(SOURCE_START_ITEM, a, kNone);
            if (item != kNone) {
                start = read_or(LIST_ITEM_REF, item, 0);
            }
        }
    }
    u16 first = 0;
    if (g_source_b != nullptr) {
        const u16 b = g_source_b(key);
        if (b != kNone) {
            first = read_or(SOURCE_FIRST_ITEM, b, 0);
        }
    }
    list_cursor_init(c, first, start);
    return c;
}

u16 source_list_value(u16 key) {
    if (g_source_a == nullptr) {
        return 0;
    }
    const u16 a = g_source_a(key);
    return a == kNone ? 0 : read_or(SOURCE_VALUE, a, 0);
}

void source_list_select(void *provider, u16 key, u8 node, u8 sub) {
    const ListCursor *c = cursor_of(provider);
    if (list_cursor_item_type(c) != SOURCE_LIST_SELECTABLE_TYPE) {
        return;
    }
    alignas(8) u8 m[16] = {};
    uimsg_set_head(m, SOURCE_LIST_MSG_SELECT, sizeof m, UIMSG_KIND_STACK, node, sub,
                   board_local_platform(), board_local_sub_id());
    uimsg_put16(m + 12, list_cursor_item_ref(c));
    uimsg_put16(m + 14, key);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

const ListProvider SOURCE_LIST_OPS = {
    .on_message = nullptr,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = source_list_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};

void zone_lists_set_ops(const ZoneSelectionOps *ops) { g_ops = ops; }

void zone_lists_reset(void) {
    g_scan_override = kNone;
    g_cache = ZoneCache{};
}
