// ui/screens/list_ids.cpp: the talkgroup and unit lists and kind 32's row text.
#include "ui/screens/list_ids.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_cfg_lookup.h"
#include "ui/screens/list_kinds.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/talkgroup_list.h"

struct UnitList {
    ListCursor base;  // first: the cursor operations take the object as a ListCursor
    u8 has_entry_1;
    u8 has_entry_2;
    ListUnitAddress own;
};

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

constexpr u8 kEntryOne = 1;
constexpr u8 kEntryAll = 2;
constexpr u32 kValueEntryOne = 6;

ListUnitAddress (*g_own_address)(void) = nullptr;
struct Remembered {
    u16 network_key = 0;
    u16 cursor = 0;
};
Remembered g_remembered;

// A unit record's field: one that does not read is recorded and read as 0.
u32 unit_field(u32 field, u16 unit, u8 width) {
    u32 v = 0;
    if (!list_cfg_read_one(field, unit, width, &v)) {
        evlog_record_input(LIST_IDS_EVLOG_UNIT_FIELD, SYS_HERE(), field, unit);
        return 0;
    }
    return v;
}

ListUnitAddress own_address() {
    return g_own_address != nullptr ? g_own_address() : ListUnitAddress{};
}

bool never_current(void *) { return false; }

// The unit-folder switch (and position key) of the entry's network; 0 (no folder) while the
// configuration is closed, which its replacement causes.
u16 unit_folder_key(u16 entry) {
    return db_is_open(1) ? cfg_channel_network_setting_81(entry) : 0;
}

// The first unit node of the entry's network: its directory's node's target, 0 without a folder.
u16 unit_folder_of(u16 entry) {
    if (unit_folder_key(entry) == 0) {
        return 0;
    }
    u16 network = 0;
    if (!cfg_channel_network_index(entry, &network)) {
        return 0;
    }
    const u16 directory = list_cfg_u16_or(NETWORK_UNIT_DIRECTORY, network, 0xFFFF);
    if (directory == 0xFFFF) {
        return 0;
    }
    const u16 node = list_cfg_u16_or(UNIT_DIRECTORY_NODE, directory, 0);
    return node == 0 ? 0 : list_cfg_u16_or(LIST_ITEM_REF, node, 0);
}

void post_unit(u8 node, u8 sub, const ListUnitAddress &a, u16 key) {
    alignas(8) u8 m[36] = {};
    uimsg_set_head(m, UNIT_MSG_SELECT, sizeof m, UIMSG_KIND_STACK, node, sub,
                   board_local_platform(), board_local_sub_id());
    uimsg_put32(m + 16, a.unit_id);
    uimsg_put16(m + 20, a.system_id);
    uimsg_put32(m + 24, a.wacn);
    uimsg_put16(m + 28, key);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

// Moves slot's view by the request's steps for a unit select or detail; false when the view is
// gone or of another kind (its provider is then not a unit list: recorded, nothing read). *at is
// the cursor to put back, *short_move whether the move fell short.
bool unit_move(const TaskMessage *request, u8 slot, u8 node, u8 sub, u32 *at, bool *short_move) {
    if (list_view_get_kind(slot) != 31) {
        evlog_record(LIST_IDS_EVLOG_KIND, SYS_HERE(), list_view_get_kind(slot), slot);
        return false;
    }
    if (list_view_get_provider(slot, node, sub) == nullptr) {
        return false;
    }
    const s16 steps = static_cast<s16>(uimsg_u16(request, uimsg_1c56::STEPS));
    *at = list_view_get_cursor(slot, node, sub);
    const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
    *short_move = made != steps;
    if (*short_move) {
        evlog_record(LIST_IDS_EVLOG_MOVE, SYS_HERE(), slot, static_cast<u16>(made));
    }
    return true;
}

bool unit_filter_not_own(void *object) {
    const auto *u = static_cast<const UnitList *>(object);
    if (list_cursor_on_pseudo(&u->base)) {  // a leading entry: only ever there when added
        return true;
    }
    const ListUnitAddress a = unit_address_read(row_target(&u->base));
    return !(a.unit_id == u->own.unit_id && a.system_id == u->own.system_id &&
             a.wacn == u->own.wacn);
}
void filter_release(void *) {}
const ListFilterOps UNIT_FILTER = {unit_filter_not_own, filter_release};

}  // namespace

// ---- kind 30 -----------------------------------------------------------------------------------

ListCursor *talkgroup_list_create(u16) {
    ListCursor *c = list_cursor_alloc();
    u16 head = 0;
    const u16 list = talkgroup_sources_list();
    if (talkgroup_sources_registered()) {
        const u16 node = list_cfg_u16_or(TALKGROUP_LIST_NODE, list, 0);
        head = node == 0 ? 0 : list_cfg_u16_or(LIST_ITEM_REF, node, 0);
    }
    const u16 start = talkgroup_sources_registered()
                          ? list_cfg_u16_or(TALKGROUP_NAME_NODE, talkgroup_sources_record(), 0)
                          : 0;
    list_cursor_init(c, head, start);
    return c;
}

void talkgroup_list_select(u8 slot, u8 node, u8 sub) {
    const auto *c = static_cast<const ListCursor *>(list_view_get_provider(slot, node, sub));
    if (c == nullptr || row_type(c) != TALKGROUP_ITEM_TYPE) {
        return;
    }
    alignas(8) u8 m[16] = {};
    uimsg_set_head(m, TALKGROUP_MSG_SELECT, sizeof m, UIMSG_KIND_STACK, node, sub,
                   board_local_platform(), board_local_sub_id());
    uimsg_put16(m + 12, row_target(c));
    uimsg_put16(m + 14, list_view_get_key(slot));
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

const ListProvider TALKGROUP_LIST_OPS = {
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

// ---- kind 31 -----------------------------------------------------------------------------------

void unit_list_set_own_address_query(ListUnitAddress (*own_address)(void)) {
    g_own_address = own_address;
}

ListUnitAddress unit_address_read(u16 unit) {
    const ListUnitAddress own = own_address();
    ListUnitAddress a{};
    a.wacn = unit_field(UNIT_WACN, unit, 32);
    a.system_id = static_cast<u16>(unit_field(UNIT_SYSTEM_ID, unit, 16));
    a.unit_id = unit_field(UNIT_ID, unit, 32);
    if (a.wacn == 0) {
        a.wacn = own.wacn;
    }
    if (a.system_id == 0) {
        a.system_id = own.system_id;
    }
    return a;
}

void unit_list_create(u8 slot, u16 key, u8 node, u8 sub, u8 wrap, u32 value, u8 flag) {
    auto *u = static_cast<UnitList *>(mem_alloc(sizeof(UnitList)));
    *u = UnitList{};
    const u16 head = unit_folder_of(key);
    const u16 network_key = unit_folder_key(key);
    const u16 start = network_key == g_remembered.network_key ? g_remembered.cursor : head;
    list_cursor_init(&u->base, head, start);
    if (flag != 0 && list_cfg_u16_or(UNIT_LIST_ALL_OPTION, 0, 0) == 1) {
        u->has_entry_2 = list_cursor_add_entry(&u->base, kEntryAll) ? 1 : 0;
    }
    if (value == kValueEntryOne) {
        u->has_entry_1 = list_cursor_add_entry(&u->base, kEntryOne) ? 1 : 0;
    }
    u->own = own_address();
    list_view_attach_provider(slot, node, sub, wrap, u, &UNIT_LIST_OPS);
}

void unit_list_add_filter(const ListHandle &handle, void *provider) {
    list_view_add_filter(handle, &UNIT_FILTER, provider);
}

void unit_list_select(const TaskMessage *request) {
    const u8 slot = uimsg_u8(request, uimsg_1c56::SLOT);
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    u32 at = 0;
    bool short_move = false;
    if (!unit_move(request, slot, node, sub, &at, &short_move)) {
        return;
    }
    const auto *u = static_cast<const UnitList *>(list_view_get_provider(slot, node, sub));
    const u16 key = list_view_get_key(slot);
    if (list_cursor_on_pseudo(&u->base)) {
        post_unit(node, sub, ListUnitAddress{}, key);
    } else if (row_type(&u->base) == UNIT_ITEM_TYPE) {
        const ListUnitAddress a = unit_address_read(row_target(&u->base));
        g_remembered.network_key = unit_folder_key(key);
        g_remembered.cursor = u->base.cursor;
        post_unit(node, sub, a, key);
    }
    list_view_set_cursor(slot, node, sub, at);
}

void unit_list_detail(const TaskMessage *request) {
    const u8 slot = uimsg_u8(request, uimsg_1c57::SLOT);
    const u8 node = uimsg_u8(request, 8);
    const u8 sub = uimsg_u8(request, 9);
    u32 at = 0;
    bool short_move = false;
    if (!unit_move(request, slot, node, sub, &at, &short_move)) {
        return;
    }
    if (short_move) {
        list_view_set_cursor(slot, node, sub, at);
        return;
    }
    const auto *u = static_cast<const UnitList *>(list_view_get_provider(slot, node, sub));
    u32 unit_id = 0;
    if (!list_cursor_on_pseudo(&u->base)) {
        const u8 type = row_type(&u->base);
        if (type != UNIT_ITEM_TYPE) {
            evlog_record(LIST_IDS_EVLOG_ITEM_TYPE, SYS_HERE(), type, slot);
        }
        unit_id = unit_field(UNIT_ID, row_target(&u->base), 32);
    }
    alignas(8) u8 m[20] = {};
    uimsg_set_head(m, UNIT_MSG_DETAIL, sizeof m, UIMSG_KIND_STACK, node, sub,
                   board_local_platform(), board_local_sub_id());
    uimsg_put16(m + 12, list_view_get_key(slot));
    uimsg_put32(m + 16, unit_id);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
    list_view_set_cursor(slot, node, sub, at);
}

const ListProvider UNIT_LIST_OPS = {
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

// ---- kind 32 -----------------------------------------------------------------------------------

bool source_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                           u8 *is_first, u8 *is_last, u32 *entry_id) {
    if (!list_item_text(object, text, size, length, item_type, is_first, is_last, entry_id)) {
        return false;
    }
    *entry_id = SOURCE_LIST_ENTRY_ID;
    return true;
}

void list_ids_reset(void) { g_remembered = Remembered{}; }
