// ui/screens/keyset_list.cpp
#include "ui/screens/keyset_list.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr s32 EVLOG_KEYSET_CURSOR = 1231;  // a cursor above 0xFFFF given (value, 0)

KeysetListObject *of(void *object) { return static_cast<KeysetListObject *>(object); }

bool is_empty(void *o) { return of(o)->count == 0; }
u32 get_cursor(void *o) { return of(o)->cursor; }
void set_cursor(void *o, u32 position) {
    if (position > 0xFFFF) {
        evlog_record(EVLOG_KEYSET_CURSOR, SYS_HERE(), position, 0);
    }
    of(o)->cursor = static_cast<u16>(position);
}
void first(void *o) { of(o)->cursor = of(o)->first; }
void last(void *o) { of(o)->cursor = of(o)->last; }
bool prev(void *o) {
    KeysetListObject *l = of(o);
    if (l->count == 0 || l->cursor <= l->first) {
        return false;
    }
    --l->cursor;
    return true;
}
bool next(void *o) {
    KeysetListObject *l = of(o);
    if (l->count == 0 || l->cursor >= l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}
void destroy(void *o) { mem_free(o); }

// The keyset under the cursor; a cursor past the table is an impossible state.
u8 id_at_cursor(const KeysetListObject *l) {
    if (l->cursor > 3) {
        fatal(l->cursor, 0, SYS_HERE());
    }
    return l->ids[l->cursor];
}

void post_notices(void) {
    const u8 own = board_local_platform();
    alignas(8) u8 changed[12] = {};
    uimsg_set_head(changed, KEYSET_MSG_CHANGED, sizeof changed, UIMSG_KIND_STACK, 4, 2, 0, 0);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(changed));
    alignas(8) u8 result[52] = {};
    uimsg_set_head(result, KEYSET_MSG_RESULT, sizeof result, UIMSG_KIND_STACK, 4, 2, own, 2);
    uimsg_put32(result + 48, KEYSET_RESULT_ACTIVATED);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(result));
}

}  // namespace

const ListProvider KEYSET_LIST_OPS = {
    .on_message = nullptr,
    .is_empty = is_empty,
    .get_cursor = get_cursor,
    .set_cursor = set_cursor,
    .first = first,
    .last = last,
    .prev = prev,
    .next = next,
    .item_text = keyset_list_item_text,
    .is_current = keyset_list_is_current,
    .extra_value = nullptr,
    .destroy = destroy,
};

KeysetListObject *keyset_list_create(void) {
    auto *l = static_cast<KeysetListObject *>(mem_calloc(1, sizeof(KeysetListObject)));
    // The key store's keysets in table order, and the active one among them.
    KeysetList table{};
    keystore_list_keysets(&table, KEYSET_STATE_ANY, KEY_ALG_ANY, 0xFF);
    if (table.count > 4) {
        fatal(table.count, 0, SYS_HERE());
    }
    l->count = table.count;
    bool found = false;
    for (u8 i = 0; i < table.count; ++i) {
        l->ids[i] = table.ids[i];
        if (!found && keystore_get_keyset_state(table.ids[i]) == KEYSET_STATE_ACTIVE) {
            l->active_index = i;
            found = true;
        }
    }
    l->cursor = l->active_index;
    l->first = 0;
    l->last = static_cast<u16>(table.count != 0 ? table.count - 1 : 0);
    l->active = l->active_index;
    return l;
}

bool keyset_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                           u8 *is_first, u8 *is_last, u32 *entry_id) {
    const KeysetListObject *l = of(object);
    *item_type = 0;
    *entry_id = 0;
    if (l->count == 0 || size < 3) {
        if (size > 0) {
            text[0] = '\0';
        }
        *length = 0;
        *is_first = 0;
        *is_last = 0;
        return false;
    }
    str_put_hex2(id_at_cursor(l), text);
    text[2] = '\0';
    *length = 2;
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}

bool keyset_list_is_current(void *object) {
    const KeysetListObject *l = of(object);
    return l->count != 0 && keystore_get_keyset_state(id_at_cursor(l)) == KEYSET_STATE_ACTIVE;
}

u8 keyset_list_select(void *object) {
    if (object == nullptr) {
        return 0;
    }
    const KeysetListObject *l = of(object);
    if (l->count == 0) {
        return 0;
    }
    keystore_activate_keyset(id_at_cursor(l));
    (void)keystore_save();
    post_notices();
    return 1;
}
