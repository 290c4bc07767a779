// ui/screens/dsvc_entry_list.cpp
#include "ui/screens/dsvc_entry_list.h"

#include <cstdio>
#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

constexpr u32 NAME_BYTES_10 = 33;  // 32 characters and the end

DsvcEntryList *as_list(void *object) { return static_cast<DsvcEntryList *>(object); }

const DsvcStoreOps *g_store_30 = nullptr;
const DsvcStoreOps *g_store_10 = nullptr;

const DsvcStoreOps *store_of(u32 list_id) { return list_id == DSVC_LIST_30 ? g_store_30 : g_store_10; }

u16 store_count(u32 list_id) {
    const DsvcStoreOps *ops = store_of(list_id);
    return ops != nullptr && ops->count != nullptr ? ops->count() : 0;
}

void take_count(DsvcEntryList *l) {
    l->count = store_count(l->list_id);
    l->last = static_cast<u16>(l->count - 1);
}

bool on_message(const TaskMessage *message, void **object) {
    DsvcEntryList *l = as_list(*object);
    const MessageId own = l->list_id == DSVC_LIST_30 ? DSVC_LIST_30_REFRESH : DSVC_LIST_10_REFRESH;
    if (message == nullptr || message->id != own) {
        return true;
    }
    take_count(l);
    if (l->count != 0 && l->cursor > l->last) {
        l->cursor = l->last;
    }
    return false;
}
bool is_empty(void *object) { return as_list(object)->count == 0; }
u32 get_cursor(void *object) { return as_list(object)->cursor; }
void set_cursor(void *object, u32 position) { as_list(object)->cursor = static_cast<u16>(position); }
void first(void *object) { as_list(object)->cursor = as_list(object)->first; }
void last(void *object) { as_list(object)->cursor = as_list(object)->last; }
bool prev(void *object) {
    DsvcEntryList *l = as_list(object);
    if (l->cursor == l->first) {
        return false;
    }
    --l->cursor;
    return true;
}
bool next(void *object) {
    DsvcEntryList *l = as_list(object);
    if (l->cursor == l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}

bool item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
               u8 *is_last, u32 *entry_id) {
    DsvcEntryList *l = as_list(object);
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size != 0) {
        text[0] = '\0';
    }
    if (l->count == 0 || size == 0) {
        return false;
    }
    const u16 index = static_cast<u16>(l->count - 1 - l->cursor);
    const bool ten = l->list_id == DSVC_LIST_10;
    char name[DSVC_NAME_MAX + 1] = {};
    u32 number = 0;
    u16 key = 0;
    u8 flag1 = 0;
    u8 flag2 = 0;
    u16 attributes = 0;
    const u32 room = ten ? NAME_BYTES_10 : size / 2 + 1;
    const DsvcStoreOps *ops = store_of(l->list_id);
    const u32 got = ops != nullptr && ops->read != nullptr
                        ? ops->read(index, room < sizeof name ? room : sizeof name, name, &number,
                                    &key, &flag1, &flag2, &attributes)
                        : 0;
    if (got == 0) {
        return false;
    }
    char second[DSVC_IDENTITY_NAME_BYTES] = {};
    if (ops->identity_name != nullptr) {
        ops->identity_name(key, number, ten && flag1 != 0 ? 1 : 0, second, sizeof second);
        second[sizeof second - 1] = '\0';
    }
    if (second[0] == '\0') {
        std::snprintf(second, sizeof second, "%d", static_cast<int>(number));
    }
    const int n = name[0] != '\0' ? std::snprintf(text, size, "%s\n%s", name, second)
                                  : std::snprintf(text, size, "%s", second);
    const u32 written = n < 0 ? 0 : static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1;
    *length = static_cast<u8>(written < 255 ? written : 255);
    u32 flags = flag1 != 0 ? 0x01 : 0;
    if (ten) {
        flags |= (number == 0 ? 0x08 : 0) | (flag2 != 0 ? 0x10 : 0);
    } else {
        flags |= flag2 != 0 ? 0x04 : 0;
    }
    *entry_id = attributes | flags << 16;
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}
bool is_current(void *) { return false; }
void destroy(void *object) { mem_free(object); }

}  // namespace

const ListProvider DSVC_ENTRY_LIST_OPS = {on_message, is_empty, get_cursor, set_cursor,
                                          first,      last,     prev,       next,
                                          item_text,  is_current, nullptr,  destroy};

void dsvc_entry_list_set_stores(const DsvcStoreOps *list_30, const DsvcStoreOps *list_10) {
    g_store_30 = list_30;
    g_store_10 = list_10;
}

void dsvc_entry_list_create(u8 slot, u32 list_id, u8 node, u8 sub, u8 wrap) {
    if (list_id != DSVC_LIST_30 && list_id != DSVC_LIST_10) {
        fatal(list_id, 0, SYS_HERE());
    }
    auto *l = static_cast<DsvcEntryList *>(mem_alloc(sizeof(DsvcEntryList)));
    std::memset(l, 0, sizeof *l);
    l->list_id = list_id;
    take_count(l);
    list_view_attach_provider(slot, node, sub, wrap, l, &DSVC_ENTRY_LIST_OPS);
}
