// ui/screens/key_item_list.cpp
#include "ui/screens/key_item_list.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {

u16 (*g_selected_group)(void) = nullptr;
u16 (*g_aux_selection)(void) = nullptr;

constexpr u16 kNoSelection = 0xFFFF;

// One u16 of a field's instance; false when the configuration does not give exactly one value.
bool read_one(u32 field, u16 instance, u16 *out) {
    if (!db_has_instance(nullptr, field, instance)) {
        return false;
    }
    u16 v = 0;
    if (db_read_array(nullptr, field, instance, 1, DB_OUT_16, &v, false) != 1) {
        return false;
    }
    *out = v;
    return true;
}

bool never_current(void *) { return false; }

// The start of a list keyed by `key`: the folder node of the first mapping record with that key,
// else the head.
u16 mapped_start(u16 head, u16 key) {
    u16 first = 0;
    u16 last = db_record_count(nullptr, KEY_MAP_COUNT);
    if (last == 0 || !db_find_range(nullptr, KEY_MAP_KEY, key, &first, &last)) {
        return head;
    }
    u16 node = 0;
    if (!read_one(KEY_MAP_NODE, first, &node) || node == 0) {
        return head;
    }
    return node;
}

// The entry under the cursor, when it is of the selectable type: its target.
bool chosen_target(void *provider, u16 *target) {
    if (provider == nullptr) {
        return false;
    }
    const ListCursor *c = static_cast<const ListCursor *>(provider);
    if (c->first == 0 || list_cursor_on_pseudo(c) ||
        list_cursor_item_type(c) != KEY_ITEMS_SELECTABLE_TYPE) {
        return false;
    }
    *target = list_cursor_item_ref(c);
    return true;
}

void post_choice(MessageId id, u8 node, u8 sub, u16 target, u8 flag) {
    alignas(8) u8 m[16] = {};
    uimsg_set_head(m, id, sizeof m, UIMSG_KIND_STACK, node, sub, board_local_platform(),
                   board_local_sub_id());
    uimsg_put16(m + 12, target);
    m[14] = flag;
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

}  // namespace

const ListProvider KEY_ITEMS_OPS = {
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

void key_items_set_selection_queries(u16 (*selected_group)(void), u16 (*aux_selection)(void)) {
    g_selected_group = selected_group;
    g_aux_selection = aux_selection;
}

u16 key_folder_head(void) {
    if (!db_is_open(1)) {
        return 0;
    }
    u16 node = 0;
    u16 target = 0;
    if (!read_one(KEY_FOLDER_NODE, 0, &node) || !read_one(LIST_ITEM_REF, node, &target)) {
        return 0;
    }
    return target;
}

ListCursor *key_items_create(char kind) {
    const u16 head = key_folder_head();
    u16 start = head;
    if (kind == '#' || kind == '$') {
        u16 (*query)(void) = kind == '#' ? g_selected_group : g_aux_selection;
        const u16 key = query != nullptr ? query() : kNoSelection;
        if (!db_is_open(1)) {
            // The configuration is being replaced: the list opens empty.
            evlog_record(KEY_ITEMS_EVLOG_DB_CLOSED, SYS_HERE(), static_cast<u32>(kind), 0);
        } else {
            start = mapped_start(head, key);
        }
    }
    ListCursor *c = list_cursor_alloc();
    list_cursor_init(c, head, start);
    return c;
}

u8 key_items_select(void *provider, u8 node, u8 sub, u8 flag) {
    u16 target = 0;
    if (!chosen_target(provider, &target)) {
        return 0;
    }
    post_choice(KEY_ITEMS_MSG_CHOSEN, node, sub, target, flag);
    return 1;
}

u8 key_items_select_plain(void *provider, u8 node, u8 sub) {
    u16 target = 0;
    if (!chosen_target(provider, &target)) {
        return 0;
    }
    post_choice(KEY_ITEMS_MSG_CHOSEN_PLAIN, node, sub, target, 0);
    return 1;
}
