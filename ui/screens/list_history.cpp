// ui/screens/list_history.cpp: the identity history and SUID lists.
#include "ui/screens/list_history.h"

#include <cstdio>
#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "keys/kmm_suid.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"

namespace {

const IdHistorySource *g_source = nullptr;

u16 ring_newest() { return g_source != nullptr ? g_source->newest() : 0; }
u16 ring_count() {
    const u16 n = g_source != nullptr ? g_source->count() : 0;
    return n > ID_HISTORY_SLOTS ? ID_HISTORY_SLOTS : n;
}

// The ring's row at slot; a slot outside the ring cannot come from the ring's own values.
IdHistoryRow ring_row(u16 slot) {
    if (slot >= ID_HISTORY_SLOTS) {
        fatal(0, slot, SYS_HERE());
    }
    IdHistoryRow row{};
    if (g_source != nullptr && !g_source->slot(slot, &row)) {
        row = IdHistoryRow{};
    }
    return row;
}

bool never_current(void *) { return false; }

// ---- kind 34 operations ------------------------------------------------------------------------

IdHistoryList *history(void *object) { return static_cast<IdHistoryList *>(object); }

bool history_is_empty(void *object) { return history(object)->count == 0; }
u32 history_get_cursor(void *object) { return history(object)->cursor; }
void history_set_cursor(void *object, u32 position) {
    if (position > 0xFFFF) {
        evlog_record(LIST_HISTORY_EVLOG_CURSOR, SYS_HERE(), position, 34);
    }
    history(object)->cursor = static_cast<u16>(position & 0xFFFF);
}
void history_first(void *object) { history(object)->cursor = history(object)->first; }
void history_last(void *object) { history(object)->cursor = history(object)->last; }
bool history_prev(void *object) {  // toward the newest
    IdHistoryList *h = history(object);
    if (h->cursor == h->first) {
        return false;
    }
    h->cursor = static_cast<u16>(h->cursor >= ID_HISTORY_SLOTS - 1 ? 0 : h->cursor + 1);
    return true;
}
bool history_next(void *object) {  // toward the oldest
    IdHistoryList *h = history(object);
    if (h->cursor == h->last) {
        return false;
    }
    h->cursor = static_cast<u16>(h->cursor == 0 ? ID_HISTORY_SLOTS - 1 : h->cursor - 1);
    return true;
}
void history_destroy(void *object) { mem_free(object); }

// The name of a name node whose item type shows names; false when it has none to show.
bool node_name(u16 node, u16 slot, char *text, u32 size) {
    if (node == 0 || !db_is_open(1) || !db_has_instance(nullptr, LIST_ITEM_TYPE, node)) {
        return false;
    }
    const u32 type = db_read_field(nullptr, LIST_ITEM_TYPE, node, 0, 8, false, false);
    if (type != ID_HISTORY_NAMED_TYPE_A && type != ID_HISTORY_NAMED_TYPE_B) {
        return false;
    }
    if (size > 1 && db_has_instance(nullptr, LIST_ITEM_TEXT, node)) {
        db_read_string(nullptr, LIST_ITEM_TEXT, node,
                       static_cast<u16>(size > 0xFFFF ? 0xFFFF : size - 1), 0, text, false);
        text[size - 1] = '\0';
    }
    if (size == 0 || text[0] == '\0') {
        evlog_record(LIST_HISTORY_EVLOG_EMPTY_NAME, SYS_HERE(), node, slot);
    }
    return true;
}

// ---- kind 48 operations ------------------------------------------------------------------------

SuidList *suids(void *object) { return static_cast<SuidList *>(object); }

bool suid_is_empty(void *object) { return suids(object)->last == 0; }
u32 suid_get_cursor(void *object) { return suids(object)->cursor; }
void suid_set_cursor(void *object, u32 position) {
    if (position > 0xFFFF) {
        evlog_record(LIST_HISTORY_EVLOG_CURSOR, SYS_HERE(), position, 48);
    }
    suids(object)->cursor = static_cast<u16>(position & 0xFFFF);
}
void suid_first(void *object) { suids(object)->cursor = suids(object)->first; }
void suid_last(void *object) { suids(object)->cursor = suids(object)->last; }
bool suid_prev(void *object) {
    SuidList *s = suids(object);
    if (s->cursor == s->first) {
        return false;
    }
    --s->cursor;
    return true;
}
bool suid_next(void *object) {
    SuidList *s = suids(object);
    if (s->cursor == s->last) {
        return false;
    }
    ++s->cursor;
    return true;
}
void suid_destroy(void *object) { mem_free(object); }

void clear_row(char *text, u32 size, u8 *length, u8 *is_first, u8 *is_last, u32 *entry_id) {
    if (size > 0) {
        text[0] = '\0';
    }
    *length = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
}

}  // namespace

void id_history_set_source(const IdHistorySource *source) { g_source = source; }

// ---- kind 34 -----------------------------------------------------------------------------------

IdHistoryList *id_history_create(void) {
    auto *h = static_cast<IdHistoryList *>(mem_alloc(sizeof(IdHistoryList)));
    *h = IdHistoryList{};
    const u16 newest = ring_newest();
    h->count = ring_count();
    if (newest >= ID_HISTORY_SLOTS) {
        fatal(0, newest, SYS_HERE());
    }
    h->first = newest;
    h->last = h->count < ID_HISTORY_SLOTS ? 1 : static_cast<u16>((newest + 1) % ID_HISTORY_SLOTS);
    h->cursor = newest;
    return h;
}

bool id_history_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                          u8 *is_first, u8 *is_last, u32 *entry_id) {
    const IdHistoryList *h = history(object);
    clear_row(text, size, length, is_first, is_last, entry_id);
    const IdHistoryRow row = ring_row(h->cursor);
    *item_type = row.item_type;
    if (h->count == 0) {
        return false;
    }
    if (!node_name(row.name_node, h->cursor, text, size) && size > 0) {
        std::snprintf(text, size, "ID: %lu", static_cast<unsigned long>(row.unit_id));
    }
    const size_t n = size > 0 ? std::strlen(text) : 0;
    *length = static_cast<u8>(n > 0xFF ? 0xFF : n);
    *is_first = h->cursor == h->first ? 1 : 0;
    *is_last = h->cursor == h->last ? 1 : 0;
    return true;
}

ListUnitAddress id_history_address(const void *provider) {
    const IdHistoryRow row = ring_row(static_cast<const IdHistoryList *>(provider)->cursor);
    return ListUnitAddress{row.unit_id, row.system_id, row.wacn};
}

void id_history_select(u8 slot, u8 node, u8 sub) {
    const void *provider = list_view_get_provider(slot, node, sub);
    if (provider == nullptr || list_view_get_kind(slot) != 34) {
        return;  // not the requester's view (recorded by the owner check)
    }
    const ListUnitAddress a = id_history_address(provider);
    alignas(8) u8 m[36] = {};
    uimsg_set_head(m, ID_HISTORY_MSG_SELECT, sizeof m, UIMSG_KIND_STACK, node, sub,
                   board_local_platform(), board_local_sub_id());
    uimsg_put32(m + 16, a.unit_id);
    uimsg_put16(m + 20, a.system_id);
    uimsg_put32(m + 24, a.wacn);
    uimsg_put16(m + 28, list_view_get_key(slot));
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

const ListProvider ID_HISTORY_OPS = {
    .on_message = nullptr,
    .is_empty = history_is_empty,
    .get_cursor = history_get_cursor,
    .set_cursor = history_set_cursor,
    .first = history_first,
    .last = history_last,
    .prev = history_prev,
    .next = history_next,
    .item_text = id_history_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = history_destroy,
};

// ---- kind 48 -----------------------------------------------------------------------------------

SuidList *suid_list_create(void) {
    auto *s = static_cast<SuidList *>(mem_alloc(sizeof(SuidList)));
    u16 n = kmm_suid_count();
    if (n > KMM_SUID_ENTRIES) {
        fatal(0, n, SYS_HERE());
    }
    *s = SuidList{1, 1, n};
    return s;
}

bool suid_list_on_message(const TaskMessage *message, void **object) {
    if (message->id != SUID_LIST_MSG_CHANGED) {
        return true;
    }
    suid_destroy(*object);
    *object = suid_list_create();
    return false;
}

bool suid_list_item_text(void *object, char *text, u32 size, u8 *length, u8 *item_type,
                         u8 *is_first, u8 *is_last, u32 *entry_id) {
    const SuidList *s = suids(object);
    clear_row(text, size, length, is_first, is_last, entry_id);
    *item_type = SUID_LIST_ITEM_TYPE;
    if (s->last == 0) {
        return false;
    }
    if (s->cursor == 0 || s->cursor > KMM_SUID_ENTRIES) {
        fatal(0, s->cursor, SYS_HERE());
    }
    u8 is_current = 0;
    u8 flag = 0;
    u8 suid[SUID_BYTES] = {};
    (void)kmm_suid_entry(static_cast<u16>(s->cursor - 1), &is_current, &flag, suid);
    const u32 number = static_cast<u32>(suid[0]) << 24 | static_cast<u32>(suid[1]) << 16 |
                       static_cast<u32>(suid[2]) << 8 | suid[3];
    char digits[SUID_LIST_NUMBER_FIELD] = {};
    const int printed = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(number));
    if (printed < 0 || static_cast<u32>(printed) >= SUID_LIST_NUMBER_FIELD) {
        fatal(0, number, SYS_HERE());
    }
    char row[SUID_LIST_TEXT_MAX] = {};
    std::snprintf(row, sizeof row, "SUID: %s", digits);
    if (size > 0) {
        std::snprintf(text, size, "%s", row);
        const size_t n = std::strlen(text);
        *length = static_cast<u8>(n);
    }
    *is_first = s->cursor == s->first ? 1 : 0;
    *is_last = s->cursor == s->last ? 1 : 0;
    return true;
}

const ListProvider SUID_LIST_OPS = {
    .on_message = suid_list_on_message,
    .is_empty = suid_is_empty,
    .get_cursor = suid_get_cursor,
    .set_cursor = suid_set_cursor,
    .first = suid_first,
    .last = suid_last,
    .prev = suid_prev,
    .next = suid_next,
    .item_text = suid_list_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = suid_destroy,
};
