// ui/screens/list_client.cpp: the list view client's handle and requests.
#include "ui/screens/list_client.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/screens/scr_settings.h"

namespace {

constexpr u16 SELECTION_CURRENT_HEAD = 0xFFFF;

u32 g_row_limit;
u32 g_pending_step;

template <u32 N>
void send(UiMessageBuf<N> &m, u8 dest_node, u8 dest_sub) {
    const u8 own = board_local_platform();
    m.address(dest_node, dest_sub, own, 0);
    msg_send_copy(TASK_PERS, m.msg());
}

void send_page(ListViewHandle *h, s16 step, u32 argument, u32 count, u8 search, u8 flag) {
    UiMessageBuf<uimsg_1c52::BYTES> m(uimsg_1c52::ID);
    m.put8(uimsg_1c52::SLOT, h->slot);
    m.put32(uimsg_1c52::ORIGIN, 0);
    m.put16(uimsg_1c52::STEPS, static_cast<u16>(step));
    m.put32(uimsg_1c52::MODE, argument);
    m.put16(uimsg_1c52::COUNT, static_cast<u16>(count));
    m.put8(uimsg_1c52::MARK_STALE, search);
    m.put8(uimsg_1c52::TAG, flag);
    if (h->search_allowed != 0) {
        m.put8(uimsg_1c52::SEARCH_LENGTH, h->search_len);
        m.put_bytes(uimsg_1c52::SEARCH_TEXT, h->search_text, h->search_len);
        m.put8(uimsg_1c52::SEARCH_MODE, h->search_restart);
    } else {
        m.put8(uimsg_1c52::SEARCH_MODE, 1);
    }
    const u8 own = board_local_platform();
    send(m, own, 0);
    h->state = LIST_STATE_PAGING;
}

}  // namespace

void list_client_init(ListViewHandle *h) {
    std::memset(h, 0, sizeof *h);
    h->slot = LIST_CLIENT_NO_SLOT;
    h->list_kind = LIST_CLIENT_NO_KIND;
    h->state = LIST_STATE_CLOSED;
    h->wrap = static_cast<u8>(scr_list_wrap_enabled());
}

void list_client_open(ListViewHandle *h, u32 list_kind, u32 key, u16 selection) {
    list_client_init(h);
    h->list_kind = list_kind;
    h->key = key;
    h->search_allowed = list_search_allowed(list_kind);
    if (selection == SELECTION_CURRENT_HEAD) {
        const UiHeadState *s = ui_hs_record(ui_current_head());
        selection = s != nullptr ? s->operating_u16 : 0;
    }
    UiMessageBuf<uimsg_1c50::BYTES> m(uimsg_1c50::ID);
    m.put32(uimsg_1c50::KIND, list_kind);
    m.put8(uimsg_1c50::WRAP, h->wrap);
    m.put8(uimsg_1c50::OPTION, static_cast<u8>(uisvc_key10_available()));
    m.put32(uimsg_1c50::PARAM, key);
    m.put16(uimsg_1c50::KEY, selection);
    const u8 own = board_local_platform();
    send(m, own, 0);
    h->state = LIST_STATE_OPENING;
}

void list_client_close(ListViewHandle *h) {
    if (h->slot != LIST_CLIENT_NO_SLOT) {
        UiMessageBuf<uimsg_1c54::BYTES> m(uimsg_1c54::ID);
        m.put8(uimsg_1c54::SLOT, h->slot);
        send(m, h->owner_node, h->owner_sub);
    }
    const u8 wrap = h->wrap;
    list_client_init(h);
    h->wrap = wrap;
}

void list_client_step(u32 count, u32 direction, u32 steps, u32 argument, u8 flag,
                      ListViewHandle *h) {
    if (h->state != LIST_STATE_IDLE) {
        return;  // one page request at a time: the step is dropped
    }
    h->search_pending = 0;
    const s16 step = direction == 1   ? static_cast<s16>(-static_cast<s32>(steps))
                     : direction == 2 ? static_cast<s16>(steps)
                                      : 0;
    send_page(h, step, argument, count, 0, flag);
}

void list_client_search_rows(ListViewHandle *h, u32 count, u8 flag) {
    if (h->state == LIST_STATE_PAGING) {
        h->search_pending = 1;
        return;
    }
    if (h->state == LIST_STATE_IDLE) {
        send_page(h, 0, 0, count, 1, flag);
    }
}

void list_client_activate(u32 first_word, s16 offset, u8 slot, u32 second_word) {
    if (slot == LIST_CLIENT_NO_SLOT) {
        return;
    }
    UiMessageBuf<uimsg_1c56::BYTES> m(uimsg_1c56::ID);
    m.put8(uimsg_1c56::SLOT, slot);
    m.put16(uimsg_1c56::STEPS, static_cast<u16>(offset));
    m.put32(uimsg_1c56::PARAM_A, first_word);
    m.put32(uimsg_1c56::PARAM_B, second_word);
    const u8 own = board_local_platform();
    send(m, own, 0);
}

void list_client_action(u16 action, const ListViewHandle *h, u32 argument) {
    if (h->slot == LIST_CLIENT_NO_SLOT) {
        return;
    }
    UiMessageBuf<uimsg_1c57::BYTES> m(uimsg_1c57::ID);
    m.put8(uimsg_1c57::SLOT, h->slot);
    m.put16(uimsg_1c57::STEPS, action);
    m.put32(uimsg_1c57::PARAM, argument);
    const u8 own = board_local_platform();
    send(m, own, 0);
}

void list_client_request_done(ListViewHandle *h) {
    if (h->state == LIST_STATE_PAGING) {
        h->state = LIST_STATE_IDLE;
    }
}

u8 list_search_allowed(u32 list_kind) {
    if (uisvc_key10_available() == 0) {
        return 0;
    }
    switch (list_kind) {
    case 31: return static_cast<u8>(scr_search_31_enabled());
    case 14:
    case 32:
    case 33:
    case 45:
    case 46:
    case 49:
    case 50:
    case 52:
    case 59:
    case 60:
    case 61: return 1;
    default: return 0;
    }
}

void list_set_row_limit(u32 rows) { g_row_limit = rows; }
u32 list_row_limit(void) { return g_row_limit; }
void list_set_pending_step(u32 step) { g_pending_step = step; }
u32 list_take_pending_step(void) {
    const u32 s = g_pending_step;
    g_pending_step = 0;
    return s;
}
