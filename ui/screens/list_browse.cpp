// ui/screens/list_browse.cpp: the home screen's list browse.
#include "ui/screens/list_browse.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/list_client.h"
#include "ui/screens/list_screens.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 KIND_HOME = 1;           // the screen kind of the home screen
constexpr u32 LIST_ZONES = 0;
constexpr u32 LIST_CHANNELS = 1;
constexpr u32 LIST_CHANNELS_ALT = 44;  // list kind 1 on a head configured for it
constexpr u32 LIST_ACTION_14 = 14;
constexpr u32 LIST_ACTION_45 = 45;
constexpr u32 LIST_ACTION_46 = 46;
constexpr u32 LIST_ACTION_57 = 57;
constexpr u32 MSG_CALL_LOCK = 0x1C14;
constexpr u32 MSG_BROWSE_END = 0x8016;
constexpr u32 MSG_SELECTOR_REQUEST = 0x8022;
constexpr u32 MSG_STEPS = 0x805B;
constexpr u32 STEPS_KIND = 12;   // u32
constexpr u32 STEPS_COUNT = 16;  // s16
constexpr u32 HEAD_DEST_SUB = 9;
constexpr u32 HEAD_SRC_NODE = 10;
constexpr u32 HEAD_SRC_SUB = 11;

struct BrowseState {
    Timer *take_timer;
    u8 take_deferred;
    s16 steps;
    s16 steps_sent;
};
BrowseState g;

s16 clamp16(s32 v) {
    return static_cast<s16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

bool head_browsing() { return ui_hs_current_dial_present() != 0; }

void take_expired() { msg_send_byte(TASK_UIMMI_ENGINE, BROWSE_MSG_TAKE, 0); }

void take_timer_delete() {
    if (g.take_timer != nullptr && tmr_is_valid(g.take_timer) != 0) {
        tmr_delete(&g.take_timer);
    }
    g.take_timer = nullptr;
}

void take_timer_start() {
    if (g.take_timer == nullptr || tmr_is_valid(g.take_timer) == 0) {
        g.take_timer = tmr_create_callback(take_expired);
    }
    tmr_start(g.take_timer, BROWSE_TAKE_MS);
}

void clear_steps() {
    g.steps = 0;
    g.steps_sent = 0;
}

u32 step_key(u32 kind) {
    if (kind == LIST_ACTION_14) {
        return 1;
    }
    return kind == LIST_ACTION_45 || kind == LIST_ACTION_46 ? 256 : 0;
}

// The view the reply's sender opened is closed again at that sender.
void close_at_sender(const TaskMessage *m, u8 slot) {
    UiMessageBuf<uimsg_1c54::BYTES> c(uimsg_1c54::ID);
    c.put8(uimsg_1c54::SLOT, slot);
    c.address(uimsg_u8(m, HEAD_SRC_NODE), uimsg_u8(m, HEAD_SRC_SUB), board_local_platform(), 0);
    msg_send_copy(TASK_PERS, c.msg());
}

u32 on_steps(HomeRecord *home, const TaskMessage *m) {
    const u32 state = home_state_get();
    const bool blocked_state = ui_param_radio_kind_not_1() != 0 &&
                               (state == HOME_STATE_MESSAGE || state == 15 ||
                                state == HOME_STATE_ENGINE_TEXT);
    if (scr_focused_kind() != KIND_HOME || blocked_state) {
        ui_post_event_code6();
        return 1;
    }
    u32 kind = uimsg_u32(m, STEPS_KIND);
    if (kind == LIST_CHANNELS && uisvc_browse_kind44() != 0) {
        kind = LIST_CHANNELS_ALT;
    }
    const s16 steps = static_cast<s16>(uimsg_u16(m, STEPS_COUNT));
    browse_add_steps(home, kind, steps, step_key(kind));
    return 1;
}

u32 on_open_reply(HomeRecord *home, const TaskMessage *m) {
    if (m->length < uimsg_1c51::BYTES) {
        return 0;
    }
    if (uimsg_u8(m, HEAD_DEST_SUB) != 0) {
        return 1;  // another client's view
    }
    ListViewHandle *h = &home->browse;
    const u8 slot = uimsg_u8(m, uimsg_1c51::SLOT);
    const bool ok = uimsg_u8(m, uimsg_1c51::OK) != 0;
    if (h->state == LIST_STATE_OPENING && ok && slot != LIST_CLIENT_NO_SLOT &&
        uimsg_u32(m, uimsg_1c51::KIND) == h->list_kind) {
        h->slot = slot;
        h->owner_node = 0;
        h->owner_sub = 0;
        h->state = LIST_STATE_IDLE;
        browse_send_steps(home);
        return 1;
    }
    ui_post_event_code6();
    if (ok && slot != LIST_CLIENT_NO_SLOT) {
        close_at_sender(m, slot);
    } else if (!ok) {
        browse_end(home);
    }
    return 1;
}

u32 on_page_reply(PwWindow *w, HomeRecord *home, const TaskMessage *m) {
    ListViewHandle *h = &home->browse;
    if (m->length < uimsg_1c53::ITEMS || h->slot == LIST_CLIENT_NO_SLOT ||
        uimsg_u8(m, uimsg_1c53::SLOT) != h->slot) {
        return 0;
    }
    const u32 room = (m->length - uimsg_1c53::ITEMS) / uimsg_1c53::ITEM_BYTES;
    u32 count = uimsg_u16(m, uimsg_1c53::COUNT);
    count = count < room ? count : room;
    const u8 head = ui_current_head();
    const u8 kind = static_cast<u8>(h->list_kind);
    if (count > 0) {
        ui_hs_set_dial_state(head, kind);
        if (browse_timer_running() || home->browse_in_list != 0) {
            char text[list_item_rec::TEXT_ROOM] = {};
            uimsg_text(m, uimsg_1c53::ITEMS + list_item_rec::TEXT, list_item_rec::TEXT_ROOM, text,
                       sizeof text);
            const u32 number = uimsg_u32(m, uimsg_1c53::ITEMS + list_item_rec::EXTRA);
            ui_hs_set_dial(head, text, number, kind);
            ui_post_event_code5();
            home_compose(home, w);
        } else if (head_browsing()) {
            browse_take(w, home);
        }
    } else {
        ui_post_event_code6();
    }
    list_client_request_done(h);
    const bool sent = browse_send_steps(home);
    if (count == 0 && !sent) {
        browse_end(home);
    }
    return 1;
}

u32 on_select_reply(HomeRecord *home, const TaskMessage *m) {
    const ListViewHandle *h = &home->browse;
    if (m->length < uimsg_1c58::BYTES || h->slot == LIST_CLIENT_NO_SLOT ||
        uimsg_u8(m, uimsg_1c58::SLOT) != h->slot || uimsg_u32(m, uimsg_1c58::VALUE) != 0) {
        return 0;
    }
    if (uimsg_u8(m, uimsg_1c58::OK) == 0) {
        ui_post_event_code6();
        scr_repeat_stop();
    }
    browse_stop(home);
    return 1;
}

}  // namespace

void browse_reset_all(HomeRecord *home) {
    clear_steps();
    g.take_deferred = 0;
    list_client_init(&home->browse);
    home->browse_in_list = 0;
}

void browse_add_steps(HomeRecord *home, u32 list_kind, s32 steps, u32 key) {
    ListViewHandle *h = &home->browse;
    if (h->list_kind != LIST_CLIENT_NO_KIND && h->list_kind != list_kind) {
        ui_post_event_code6();
        return;
    }
    g.steps = clamp16(g.steps + steps);
    if (g.steps == 0) {
        return;
    }
    home->browse_in_list = scr_browse_in_list(list_kind) ? 1 : 0;
    if (h->state != LIST_STATE_CLOSED) {
        browse_send_steps(home);
    } else {
        list_client_open(h, list_kind, key, home->head.sel_number);
    }
}

bool browse_send_steps(HomeRecord *home) {
    ListViewHandle *h = &home->browse;
    if (g.steps == g.steps_sent || h->state != LIST_STATE_IDLE) {
        return false;
    }
    const u32 kind = h->list_kind;
    if (home->browse_in_list != 0) {
        scr_timeout_start(0);
    } else if (kind == LIST_ZONES || kind == LIST_CHANNELS) {
        take_timer_start();
    }
    const u16 action = static_cast<u16>(g.steps);
    switch (kind) {
    case LIST_ACTION_14:
        list_client_action(action, h, 4);
        g.steps = 0;
        break;
    case LIST_ACTION_45:
    case LIST_ACTION_46:
        if (uisvc_browse_defer() != 0) {
            g.take_deferred = 1;
        } else {
            list_client_action(action, h, 0);
        }
        break;
    case LIST_ACTION_57:
        list_client_action(action, h, 0);
        g.steps = 0;
        break;
    default: {
        const s32 s = g.steps;
        list_client_step(1, s < 0 ? 1 : 2, static_cast<u32>(s < 0 ? -s : s), 0, 1, h);
        g.steps = 0;
        break;
    }
    }
    g.steps_sent = g.steps;
    return true;
}

void browse_take(PwWindow *window, HomeRecord *home) {
    list_client_activate(0, 0, home->browse.slot, 0);
    clear_steps();
    home_compose(home, window);
    scr_timeout_stop();
    take_timer_delete();
}

void browse_stop(HomeRecord *home) {
    list_client_close(&home->browse);
    clear_steps();
}

void browse_end(HomeRecord *home) {
    browse_stop(home);
    scr_timeout_stop();
    take_timer_delete();
    ui_hs_clear_dial(ui_current_head());
}

bool browse_timer_running(void) {
    return g.take_timer != nullptr && tmr_is_valid(g.take_timer) != 0 &&
           tmr_is_running(g.take_timer) != 0;
}

bool browse_take_if_in_list(PwWindow *window, HomeRecord *home) {
    if (home->browse_in_list == 0 || !head_browsing()) {
        return false;
    }
    browse_take(window, home);
    return true;
}

void browse_settle(PwWindow *window, HomeRecord *home) {
    if (!head_browsing()) {
        return;
    }
    if (home->browse_in_list != 0) {
        browse_end(home);
    } else if (browse_timer_running()) {
        browse_take(window, home);
    }
}

bool browse_end_if_in_list(PwWindow *, HomeRecord *home) {
    if (home->browse_in_list == 0 || !head_browsing()) {
        return false;
    }
    browse_end(home);
    return true;
}

bool browse_abort(PwWindow *window, HomeRecord *home) {
    const bool was = head_browsing();
    browse_end(home);
    if (was) {
        home_compose(home, window);
    }
    return was;
}

u32 browse_on_message(PwWindow *window, HomeRecord *home, const TaskMessage *m) {
    switch (m->id) {
    case MSG_STEPS: return on_steps(home, m);
    case BROWSE_MSG_TAKE:
        if (!browse_timer_running() && ui_param_radio_kind_not_1() != 0 && head_browsing()) {
            browse_take(window, home);
        }
        return 1;
    case MSG_CALL_LOCK:
        if (g.take_deferred != 0 && g.steps != 0 && home->browse.slot != LIST_CLIENT_NO_SLOT) {
            list_client_action(static_cast<u16>(g.steps), &home->browse, 0);
        }
        g.take_deferred = 0;
        g.steps_sent = g.steps;
        return 0;
    case uimsg_1c51::ID: return on_open_reply(home, m);
    case uimsg_1c53::ID: return on_page_reply(window, home, m);
    case uimsg_1c58::ID: return on_select_reply(home, m);
    case MSG_BROWSE_END:
        browse_end(home);
        home_compose(home, window);
        return 1;
    case MSG_SELECTOR_REQUEST: return 0;  // the screen layer's
    default: return 0;
    }
}
