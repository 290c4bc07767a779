// ui/screens/msgstore_list.cpp
#include "ui/screens/msgstore_list.h"

#include <cstring>

#include "hooks/heap.h"

namespace {

struct MessageStoreList {
    u16 cursor;
    u16 first;
    u16 last;
    u8 flags[2];
    u32 ids[2];
    u16 count;
    u8 view;
};

MsgstoreView g_views[MSGSTORE_LIST_VIEWS] = {};

MessageStoreList *as_list(void *object) { return static_cast<MessageStoreList *>(object); }

u16 view_count(u32 view) { return g_views[view].count != nullptr ? g_views[view].count() : 0; }

void set_count(MessageStoreList *l) {
    l->count = view_count(l->view);
    l->last = static_cast<u16>(l->count - 1);  // 0xFFFF for an empty view
}

void *create(u8 view) {
    auto *l = static_cast<MessageStoreList *>(mem_alloc(sizeof(MessageStoreList)));
    std::memset(l, 0, sizeof *l);
    l->view = view;
    set_count(l);
    return l;
}

MessageId notification(const MessageStoreList *l) {
    return l->view == 0 ? MSGSTORE_LIST_MSG_VIEW0 : MSGSTORE_LIST_MSG_VIEWS;
}

bool ms_on_message(const TaskMessage *message, void **object) {
    MessageStoreList *l = as_list(*object);
    if (message->id != notification(l)) {
        return true;
    }
    set_count(l);
    if (msg_field_u8(message, MSGSTORE_LIST_MOVE_AT) != 0) {
        l->cursor = msg_field_u16(message, MSGSTORE_LIST_CURSOR_AT);
    }
    if (l->count == 0) {
        l->cursor = 0;
    } else if (l->cursor > l->last) {
        l->cursor = l->last;
    }
    return false;
}
bool ms_is_empty(void *object) { return as_list(object)->count == 0; }
u32 ms_get(void *object) { return as_list(object)->cursor; }
void ms_set(void *object, u32 position) { as_list(object)->cursor = static_cast<u16>(position); }
void ms_first(void *object) { as_list(object)->cursor = as_list(object)->first; }
void ms_last(void *object) { as_list(object)->cursor = as_list(object)->last; }
bool ms_prev(void *object) {
    MessageStoreList *l = as_list(object);
    if (l->cursor <= l->first) {
        return false;
    }
    --l->cursor;
    return true;
}
bool ms_next(void *object) {
    MessageStoreList *l = as_list(object);
    if (l->count == 0 || l->cursor >= l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}
bool ms_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                  u8 *is_last, u32 *entry_id) {
    MessageStoreList *l = as_list(object);
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size > 0) {
        text[0] = '\0';
    }
    if (l->count == 0 || g_views[l->view].row == nullptr) {
        return false;
    }
    *entry_id = g_views[l->view].row(l->cursor, size, text, length, item_type, nullptr);
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}
bool ms_is_current(void *) { return false; }
void ms_extra_value(void *object, u32 *value) {
    MessageStoreList *l = as_list(object);
    *value = 0;
    if (l->count != 0 && g_views[l->view].row != nullptr) {
        g_views[l->view].row(l->cursor, 0, nullptr, nullptr, nullptr, value);
    }
}
void ms_destroy(void *object) { mem_free(object); }

const ListProvider MSGSTORE_OPS = {ms_on_message, ms_is_empty,  ms_get,        ms_set,
                                   ms_first,      ms_last,      ms_prev,       ms_next,
                                   ms_item_text,  ms_is_current, ms_extra_value, ms_destroy};

}  // namespace

void msgstore_list_set_views(const MsgstoreView (&views)[MSGSTORE_LIST_VIEWS]) {
    for (u32 i = 0; i < MSGSTORE_LIST_VIEWS; ++i) {
        g_views[i] = views[i];
    }
}

void *msgstore_list_create(const ListProvider **ops) {
    *ops = &MSGSTORE_OPS;
    return create(0);
}
void *msgstore_list_create_1(const ListProvider **ops) {
    *ops = &MSGSTORE_OPS;
    return create(1);
}
void *msgstore_list_create_2(const ListProvider **ops) {
    *ops = &MSGSTORE_OPS;
    return create(2);
}
