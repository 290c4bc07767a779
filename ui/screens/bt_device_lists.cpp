// ui/screens/bt_device_lists.cpp
#include "ui/screens/bt_device_lists.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_view_nav.h"

namespace {

constexpr MessageId MSG_FOUND = 0x2C44;
constexpr MessageId MSG_KNOWN = 0x2C45;
constexpr u32 SEARCH_ENTRY_ID = 1;

const BtDeviceListOps *g_ops;

FoundDeviceList *found_of(void *o) { return static_cast<FoundDeviceList *>(o); }
KnownDeviceList *known_of(void *o) { return static_cast<KnownDeviceList *>(o); }

u8 known_count(void) { return g_ops != nullptr ? g_ops->known_count() : 0; }

// The message's byte at offset (0 past its end).
u8 byte_at(const TaskMessage *m, u32 offset) {
    return offset < m->length ? reinterpret_cast<const u8 *>(m)[offset] : 0;
}

// Found devices.
bool f_on_message(const TaskMessage *m, void **object) {
    if (m->id != MSG_FOUND) {
        return true;
    }
    FoundDeviceList *l = found_of(*object);
    l->searching = byte_at(m, 9) != 0 ? 1 : 0;
    l->found = byte_at(m, 8);
    l->last = l->found == 0 ? 0 : static_cast<u16>(l->searching != 0 ? l->found : l->found - 1);
    if (l->cursor > l->last) {
        l->cursor = l->last;
    }
    return false;
}
bool f_is_empty(void *o) { return found_of(o)->searching == 0 && found_of(o)->found == 0; }
u32 f_get(void *o) { return found_of(o)->cursor; }
void f_set(void *o, u32 p) { found_of(o)->cursor = static_cast<u16>(p); }
void f_first(void *o) { found_of(o)->cursor = found_of(o)->first; }
void f_last(void *o) { found_of(o)->cursor = found_of(o)->last; }
bool f_prev(void *o) {
    FoundDeviceList *l = found_of(o);
    if (l->cursor <= l->first) {
        return false;
    }
    --l->cursor;
    return true;
}
bool f_next(void *o) {
    FoundDeviceList *l = found_of(o);
    if (l->cursor >= l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}
bool f_item_text(void *o, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                 u8 *is_last, u32 *entry_id) {
    const FoundDeviceList *l = found_of(o);
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size == 0) {
        return false;
    }
    text[0] = '\0';
    if (f_is_empty(o)) {
        return false;
    }
    if (l->searching != 0 && l->cursor == l->last) {
        str_utf8_lcpy(text, "s", size);
        *entry_id = SEARCH_ENTRY_ID;
    } else if (g_ops != nullptr) {
        u32 n = 0;
        g_ops->visible_name(l->cursor, size, text, &n);
    }
    text[size - 1] = '\0';
    *length = static_cast<u8>(std::strlen(text) > 0xFF ? 0xFF : std::strlen(text));
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}
bool never_current(void *) { return false; }
void destroy(void *o) { mem_free(o); }

// Known devices.
bool k_on_message(const TaskMessage *m, void **object) {
    if (m->id != MSG_KNOWN) {
        return true;
    }
    KnownDeviceList *l = known_of(*object);
    if (byte_at(m, 9) != 0) {
        l->cursor = byte_at(m, 8);
    }
    l->count = byte_at(m, 10);
    if (l->count != 0) {
        l->last = static_cast<u16>(l->count - 1);
        if (l->cursor > l->last) {
            l->cursor = l->last;
        }
    } else {
        l->last = 0;
        l->cursor = 0;
    }
    return false;
}
bool k_is_empty(void *o) {
    task_assert_current(TASK_PERS);
    return known_of(o)->count == 0;
}
u32 k_get(void *o) { return known_of(o)->cursor; }
void k_set(void *o, u32 p) { known_of(o)->cursor = static_cast<u16>(p); }
void k_first(void *o) { known_of(o)->cursor = known_of(o)->first; }
void k_last(void *o) { known_of(o)->cursor = known_of(o)->last; }
bool k_prev(void *o) {
    KnownDeviceList *l = known_of(o);
    if (l->cursor <= l->first) {
        return false;
    }
    --l->cursor;
    return true;
}
bool k_next(void *o) {
    KnownDeviceList *l = known_of(o);
    if (l->cursor >= l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}
bool k_item_text(void *o, char *text, u32 size, u8 *length, u8 *item_type, u8 *is_first,
                 u8 *is_last, u32 *entry_id) {
    task_assert_current(TASK_PERS);
    const KnownDeviceList *l = known_of(o);
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size == 0) {
        return false;
    }
    text[0] = '\0';
    if (l->count == 0 || g_ops == nullptr) {
        return false;
    }
    u32 n = 0;
    g_ops->known_name(l->cursor, size, text, &n);
    text[size - 1] = '\0';
    *length = static_cast<u8>(std::strlen(text) > 0xFF ? 0xFF : std::strlen(text));
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    *entry_id = g_ops->known_short_state(l->cursor);
    return true;
}

}  // namespace

const ListProvider FOUND_DEVICES_OPS = {
    .on_message = f_on_message,
    .is_empty = f_is_empty,
    .get_cursor = f_get,
    .set_cursor = f_set,
    .first = f_first,
    .last = f_last,
    .prev = f_prev,
    .next = f_next,
    .item_text = f_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = destroy,
};

const ListProvider KNOWN_DEVICES_OPS = {
    .on_message = k_on_message,
    .is_empty = k_is_empty,
    .get_cursor = k_get,
    .set_cursor = k_set,
    .first = k_first,
    .last = k_last,
    .prev = k_prev,
    .next = k_next,
    .item_text = k_item_text,
    .is_current = never_current,
    .extra_value = nullptr,
    .destroy = destroy,
};

void bt_device_lists_set_ops(const BtDeviceListOps *ops) { g_ops = ops; }

bool found_devices_create(const ListOpenArgs &a) {
    if (g_ops != nullptr) {
        (void)g_ops->scan_start();
    }
    auto *l = static_cast<FoundDeviceList *>(mem_calloc(1, sizeof(FoundDeviceList)));
    l->searching = 1;
    list_view_attach_provider(a.slot, a.node, a.sub, a.wrap, l, &FOUND_DEVICES_OPS);
    return true;
}

bool known_devices_create(const ListOpenArgs &a) {
    task_assert_current(TASK_PERS);
    if (g_ops != nullptr && g_ops->refresh_known != nullptr) {
        g_ops->refresh_known();
    }
    auto *l = static_cast<KnownDeviceList *>(mem_calloc(1, sizeof(KnownDeviceList)));
    l->count = known_count();
    l->last = l->count != 0 ? static_cast<u16>(l->count - 1) : 0;
    list_view_attach_provider(a.slot, a.node, a.sub, a.wrap, l, &KNOWN_DEVICES_OPS);
    return true;
}

u8 found_devices_select(void *list, u8 slot, const TaskMessage *request) {
    if (list == nullptr) {
        return 0;
    }
    const u8 node = byte_at(request, 8);
    const u8 sub = byte_at(request, 9);
    const s16 steps = static_cast<s16>(uimsg_u16(request, uimsg_1c56::STEPS));
    const u32 at = list_view_get_cursor(slot, node, sub);
    const s16 made = list_view_move_cursor(slot, node, sub, LIST_ORIGIN_CURRENT, steps, false);
    if (made != steps) {
        evlog_record(BT_LISTS_EVLOG_SHORT_MOVE, SYS_HERE(), static_cast<u16>(made), 0);
    }
    if (g_ops != nullptr) {
        g_ops->select_visible(found_of(list)->cursor);
    }
    list_view_set_cursor(slot, node, sub, at);
    return 0;
}

void known_devices_send_detail(void *list, const TaskMessage *request) {
    task_assert_current(TASK_PERS);
    if (list == nullptr || g_ops == nullptr) {
        return;
    }
    const KnownDeviceList *l = known_of(list);
    UiMessageBuf<uimsg_1d10::BYTES> m(uimsg_1d10::ID);
    m.address(byte_at(request, 8), byte_at(request, 9), board_local_platform(), 0);
    m.put8(uimsg_1d10::INDEX, static_cast<u8>(l->cursor));
    if (l->count != 0) {
        // The application's state bits are those of 0x1D10: bit 1 or 2 by the first test, bit 3
        // or 4 by the second (not in its special mode), bit 5 past the first, bit 6 before the
        // last.
        m.put32(uimsg_1d10::STATE, g_ops->known_state_bits(l->cursor));
        char name[uimsg_1d10::NAME_ROOM] = {};
        u32 n = 0;
        g_ops->known_name(l->cursor, sizeof name, name, &n);
        const u32 length = static_cast<u32>(std::strlen(name));
        m.put_bytes(uimsg_1d10::NAME, name, length);
        m.put8(uimsg_1d10::NAME_LENGTH, static_cast<u8>(length));
    }
    msg_send_copy(TASK_PERS, m.msg());
}

void found_devices_notify(const TaskMessage *message) { list_view_notify_change(message); }
