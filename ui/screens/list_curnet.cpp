// ui/screens/list_curnet.cpp: the current network's item and entry lists.
#include "ui/screens/list_curnet.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_cfg_lookup.h"
#include "ui/screens/list_view_nav.h"

namespace {

// The target and item type of the row under the cursor: none (0xFFFF, type 0) on a leading
// entry, in an empty list and while the configuration is closed (it is being replaced).
u16 row_target(const ListCursor *c) {
    return c->cursor == 0 || list_cursor_on_pseudo(c) || !db_is_open(1) ? 0xFFFF
                                                                          : list_cursor_item_ref(c);
}
u8 row_type(const ListCursor *c) {
    return c->cursor == 0 || list_cursor_on_pseudo(c) || !db_is_open(1) ? 0
                                                                         : list_cursor_item_type(c);
}

const CurrentNetworkOps *g_ops = nullptr;
struct Reported {
    u16 entry = 0;
    u8 flag = 0;
};
Reported g_reported;

// One element of field at instance; false (recorded) when the database is closed or the field
// does not hold exactly one value there.
bool read_field(u32 field, u16 instance, u32 *out) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) != 1) {
        evlog_record_input(LIST_CURNET_EVLOG_FIELD, SYS_HERE(), field, instance);
        return false;
    }
    *out = db_read_field(nullptr, field, instance, 0, 16, false, false);
    return true;
}
u16 field_or(u32 field, u16 instance, u16 fallback) {
    u32 v = 0;
    return read_field(field, instance, &v) ? static_cast<u16>(v) : fallback;
}
u16 current_network() {
    return g_ops != nullptr && g_ops->network_index != nullptr ? g_ops->network_index() : 0;
}

bool never_current(void *) { return false; }
void filter_release(void *) {}

void set_reported(void *payload) {
    u16 entry = 0;
    std::memcpy(&entry, payload, sizeof entry);
    g_reported.entry = entry;
    g_reported.flag = 1;
}

}  // namespace

void network_lists_set_ops(const CurrentNetworkOps *ops) { g_ops = ops; }

// ---- kind 33 ----------------------------------------------------------------------------------

u32 network_item_entry_id(u32 type) {
    static constexpr u8 kIds[] = {0, 7, 1, 3, 6, 2};
    return type < sizeof kIds ? kIds[type] : 7;
}

void network_items_build(u8 slot, u8 node, u8 sub, u8 wrap) {
    ListCursor *c = list_cursor_alloc();
    const u16 network = current_network();
    u16 head = 0;
    const u16 directory = field_or(NETWORK_ITEM_DIRECTORY, network, 0xFFFF);
    if (field_or(NETWORK_ITEM_FOLDER, network, 0) != 0 && directory != 0xFFFF) {
        const u16 dir_node = field_or(ITEM_DIRECTORY_NODE, directory, 0);
        head = dir_node == 0 ? 0 : list_cfg_u16_or(LIST_ITEM_REF, dir_node, 0);
    }
    list_cursor_init(c, head, head);
    list_view_attach_provider(slot, node, sub, wrap, c, &NETWORK_ITEMS_OPS);
}

bool network_items_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                             u8 *is_first, u8 *is_last, u32 *entry_id) {
    if (!list_item_text(object, text, size, length, item_type, is_first, is_last, entry_id)) {
        return false;
    }
    const auto *c = static_cast<const ListCursor *>(object);
    *entry_id = network_item_entry_id(list_cfg_u16_or(NETWORK_ITEM_TYPE, row_target(c), 0));
    return true;
}

bool network_items_filter(void *object) {
    const auto *c = static_cast<const ListCursor *>(object);
    return !list_cursor_on_pseudo(c) &&
           list_cfg_u16_or(NETWORK_ITEM_TYPE, row_target(c), 0) != 0;
}

namespace {
const ListFilterOps NETWORK_ITEMS_FILTER = {network_items_filter, filter_release};
}

void network_items_add_filter(const ListHandle &handle, void *provider) {
    list_view_add_filter(handle, &NETWORK_ITEMS_FILTER, provider);
}

void network_items_select(const TaskMessage *request) {
    const u8 slot = uimsg_u8(request, uimsg_1c56::SLOT);
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    // A view of another kind holds another provider: recorded, nothing read.
    if (list_view_get_kind(slot) != 33) {
        evlog_record(LIST_CURNET_EVLOG_KIND, SYS_HERE(), list_view_get_kind(slot), slot);
        return;
    }
    const auto *c = static_cast<const ListCursor *>(list_view_get_provider(slot, node, sub));
    if (c == nullptr) {
        return;
    }
    const s16 steps = static_cast<s16>(uimsg_u16(request, uimsg_1c56::STEPS));
    const u32 at = list_view_get_cursor(slot, node, sub);
    const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
    if (made != steps) {
        evlog_record(LIST_CURNET_EVLOG_MOVE, SYS_HERE(), slot, static_cast<u16>(made));
    }
    if (row_type(c) == NETWORK_ITEM_SELECTABLE_TYPE) {
        alignas(8) u8 m[16] = {};
        uimsg_set_head(m, NETWORK_ITEM_MSG_SELECT, sizeof m, UIMSG_KIND_STACK, node, sub,
                       board_local_platform(), sub);
        uimsg_put16(m + 12, row_target(c));
        uimsg_put16(m + 14, 0xFFFF);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
    }
    list_view_set_cursor(slot, node, sub, at);
}

const ListProvider NETWORK_ITEMS_OPS = {
    .on_message = nullptr,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = network_items_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};

// ---- kind 44 ----------------------------------------------------------------------------------

u16 network_entries_head(void) { return field_or(NETWORK_ENTRY_HEAD, current_network(), 0); }

ListCursor *network_entries_create(void) {
    ListCursor *c = list_cursor_alloc();
    const u16 head = network_entries_head();
    const u16 start = g_reported.flag != 0 ? field_or(ENTRY_NODE, g_reported.entry, head) : head;
    list_cursor_init(c, head, start);
    return c;
}

bool network_entries_filter(void *object) {
    const auto *c = static_cast<const ListCursor *>(object);
    if (list_cursor_on_pseudo(c)) {
        return false;
    }
    const u16 entry = row_target(c);
    const u16 key = list_cfg_u16_or(NETWORK_ENTRY_KEY, current_network(), 0xFFFF);
    return key != 0xFFFF && list_cfg_u16_or(ENTRY_NETWORK_KEY, entry, 0xFFFF) == key &&
           list_cfg_u16_or(ENTRY_TYPE, entry, 0) == 2;
}

u8 network_entries_select(void *provider) {
    const auto *c = static_cast<const ListCursor *>(provider);
    const u16 entry = row_target(c);
    if (entry != 0xFFFF && g_ops != nullptr && g_ops->post_network_entry != nullptr) {
        g_ops->post_network_entry(entry);
    }
    return 0;
}

void network_entries_report(u16 entry) {
    void *payload = msg_alloc_call(TASK_PERS, set_reported, sizeof entry);
    std::memcpy(payload, &entry, sizeof entry);
    msg_post(TASK_PERS);
}

const ListProvider NETWORK_ENTRIES_OPS = {
    .on_message = nullptr,
    .is_empty = list_is_empty,
    .get_cursor = list_cursor_get,
    .set_cursor = list_cursor_set,
    .first = list_cursor_first,
    .last = list_cursor_last,
    .prev = list_cursor_prev,
    .next = list_cursor_next,
    .item_text = list_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = list_cursor_free,
};
const ListFilterOps NETWORK_ENTRIES_FILTER = {network_entries_filter, filter_release};

void list_curnet_reset(void) { g_reported = Reported{}; }
