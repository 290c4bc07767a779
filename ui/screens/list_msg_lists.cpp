// ui/screens/list_msg_lists.cpp
#include "ui/screens/list_msg_lists.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "hooks/evlog.h"
#include "runtime/message.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_query.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/screens/list_client.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/msg_alert.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 TITLE_MODE_OWN = 1;
constexpr u32 TITLE_MODE_TEXT = 2;
constexpr u32 TITLE_MODE_ROW = 0;
constexpr u32 KIND_179 = 30;
constexpr u32 KIND_401 = 58;
constexpr u32 KIND_419 = 60;
constexpr u32 KIND_420 = 61;
constexpr u32 KIND_422 = 62;
constexpr u32 TITLE_419 = 988;
constexpr u32 TITLE_420 = 996;
constexpr u32 MARK_RECEIVED = 1002;
constexpr u32 MARK_RECEIVED_SHORT = 877;
constexpr u32 MARK_SENT = 935;
constexpr u32 BIT_READ = 1u << 18;
constexpr u32 BIT_SENT_UP = 1u << 20;
constexpr u32 NOTICE_401 = 146;
constexpr u32 TEXT_401 = 540;
constexpr u32 NOTICE_401_MS = 10'000;
constexpr u32 NOTICE_401_REFUSED = 691;
constexpr u32 FONT_LIST = 2;
constexpr u32 KIND_175 = 32;
constexpr u32 REQUEST_CODE_175 = 8;
constexpr u32 SCREEN_175_DETAIL = 173;

ListScreen *screen(PwWindow *w) { return list_screen_of(w); }

const ListItem *current(const ListScreen *s) {
    return s->cur_row < LIST_SCREEN_ITEMS ? &s->items[s->cur_row] : nullptr;
}

ListItem *formatted(ListScreen *s) {
    return s->fmt_index < LIST_SCREEN_ITEMS ? &s->items[s->fmt_index] : nullptr;
}

void set_length(ListItem *item) {
    item->length = static_cast<u8>(strnlen(item->text, LIST_ITEM_TEXT_BYTES - 1));
}

PwWindow *open_message_list(PwWindow *parent, u32 screen_id, u32 title, u32 kind,
                            ListScreenItemFn fn) {
    PwWindow *w = list_screen_create(parent, screen_id, 0, scr_owner_word());
    if (screen(w) == nullptr) {
        return w;
    }
    list_screen_no_wrap(w);
    scr_set_left_softkey(w, 1);
    scr_set_right_softkey(w, 20);
    list_screen_setup(w, TITLE_MODE_TEXT, title, kind, fn);
    return w;
}

u32 message_list_cb(PwWindow *w, u32 query, u8 *out, u8 sent) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT: {
        const ListItem *item = current(s);
        msg_user_request(sent, 0, static_cast<u16>(item != nullptr ? item->value & 0xFFFFu : 0));
        return 1;
    }
    case LIST_Q_LAID_OUT:
        if (s->first_page != 0) {
            ui_post_event_code5();
        }
        return 0;
    default: return 0;
    }
}

}  // namespace

u32 list_item_add_mark(char *text, u32 text_id, u32 glyph) {
    char built[LIST_MARK_TEXT_MAX + 1] = {};
    str_utf8_lcpy(built, text, sizeof built);
    if (char *nl = std::strchr(built, '\n'); nl != nullptr) {
        char rest[LIST_MARK_TEXT_MAX + 1] = {};
        str_utf8_lcpy(rest, nl + 1, sizeof rest);
        nl[1] = '\0';
        char inserted[LIST_MARK_TEXT_MAX + 1] = {};
        scr_get_text(static_cast<u16>(text_id), inserted, sizeof inserted);
        str_utf8_lcat(built, inserted, sizeof built);
        str_utf8_lcat(built, " ", sizeof built);
        str_utf8_lcat(built, rest, sizeof built);
    }
    u8 mark[8] = {static_cast<u8>(LIST_MARK_BYTE)};
    u32 pos = 1;
    const bool encoded = str_utf8_encode(mark, &pos, glyph, sizeof mark - 2) == 0;
    if (strnlen(built, sizeof built) > LIST_MARK_CUT) {
        char cut[LIST_MARK_CUT + 1] = {};
        str_utf8_lcpy(cut, built, sizeof cut);
        std::memcpy(built, cut, sizeof cut);
    }
    if (encoded) {
        mark[pos] = 0;
        str_utf8_lcat(built, reinterpret_cast<const char *>(mark), sizeof built);
    }
    std::memcpy(text, built, std::strlen(built) + 1);
    return encoded ? 1 : 0;
}

PwWindow *list_open_419(PwWindow *parent, u32 screen_id, u32, u32) {
    return open_message_list(parent, screen_id, TITLE_419, KIND_419, list_cb_419);
}

PwWindow *list_open_420(PwWindow *parent, u32 screen_id, u32, u32) {
    return open_message_list(parent, screen_id, TITLE_420, KIND_420, list_cb_420);
}

u32 list_cb_419(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr || query != LIST_Q_FORMAT) {
        return message_list_cb(w, query, out, 0);
    }
    ListItem *item = formatted(s);
    if (item == nullptr) {
        return 0;
    }
    const u32 glyph = (item->value & BIT_READ) != 0 ? ']' : '[';
    char saved[LIST_ITEM_TEXT_BYTES];
    std::memcpy(saved, item->text, sizeof saved);
    if (list_item_add_mark(item->text, MARK_RECEIVED, glyph) == 0) {
        evlog_record(LIST_MSG_EVLOG_MARK_419, CALLER, glyph, 0);
    }
    const UiListMetrics m = uisvc_layout_metric(w);
    const s32 room = static_cast<s32>(w->width) - 2 * static_cast<s32>(m.left_margin);
    if (static_cast<s32>(uisvc_text_ink_width(w, FONT_LIST, item->text)) > room) {
        std::memcpy(item->text, saved, sizeof saved);
        list_item_add_mark(item->text, MARK_RECEIVED_SHORT, glyph);
    }
    set_length(item);
    return 0;
}

u32 list_cb_420(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr || query != LIST_Q_FORMAT) {
        return message_list_cb(w, query, out, 1);
    }
    ListItem *item = formatted(s);
    if (item == nullptr) {
        return 0;
    }
    const u32 glyph = (item->value & BIT_SENT_UP) != 0 ? 'v' : '^';
    if (list_item_add_mark(item->text, MARK_SENT, glyph) == 0) {
        evlog_record(LIST_MSG_EVLOG_MARK_420, CALLER, glyph, 0);
    }
    set_length(item);
    return 0;
}

PwWindow *list_open_175(PwWindow *parent, u32 screen_id, u32, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, 0, node);
    if (screen(w) != nullptr) {
        list_screen_setup(w, TITLE_MODE_OWN, 0, KIND_175, list_cb_175);
    }
    return w;
}

u32 list_cb_175(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT: {
        scr_req_1c49_short(s->head.sel_number, s->head.argument, REQUEST_CODE_175, 1);
        list_client_activate_current(w);
        scr_reposition_clear();
        if (s->head.argument == 0) {
            const ListItem *item = current(s);
            u32 value = item != nullptr ? item->value : 0;
            if (value == 7) {
                value = ui_hs_system_a(ui_current_head());
            }
            switch (value) {
            case 1:
            case 2: uimsg_send_1c19(0, value, s->head.sel_number); break;
            case 3:
            case 6: scr_open_local(w, SCREEN_175_DETAIL, value); return 1;
            default: return 2;
            }
        }
        list_client_close(&s->view);
        return 1;
    }
    case LIST_Q_DESTROY: scr_reposition_disarm(); return 3;
    case LIST_Q_OPENED:
        if (s->total != 0) {
            scr_reposition_load();
        }
        // An empty list has no item to go back to.
        if (s->total != 0 && s->total >= s->total2 && scr_reposition_get() == 1) {
            list_client_request_done(&s->view);
            if (s->total == s->total2) {
                list_client_step(2, 1, s->total - 1, 0, 0, &s->view);
            } else {
                list_client_step(1, 2, 1, 0, 0, &s->view);
            }
        }
        return 3;
    default: return 0;
    }
}

PwWindow *list_open_179(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    if (screen(w) != nullptr) {
        list_screen_setup(w, TITLE_MODE_OWN, 0, KIND_179, list_cb_179);
    }
    return w;
}

u32 list_cb_179(PwWindow *w, u32 query, u8 *out) {
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
    case LIST_Q_OK:
        list_client_activate_current(w);
        *out = 255;
        return 1;
    default: return 0;
    }
}

PwWindow *list_open_401(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    if (screen(w) == nullptr) {
        return w;
    }
    ui_post_event_code5();
    scr_set_hook(w, list_hook_1c58);
    list_screen_setup(w, TITLE_MODE_OWN, 0, KIND_401, list_cb_401);
    return w;
}

u32 list_cb_401(PwWindow *w, u32 query, u8 *out) {
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
        list_client_activate_current(w);
        scr_dialog_request_plain(NOTICE_401, 1, 0, TEXT_401, nullptr, nullptr, nullptr,
                                 NOTICE_401_MS, 1, nullptr);
        *out = 0;
        return 1;
    default: return 0;
    }
}

s32 list_hook_1c58(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    if (m->id != uimsg_1c58::ID) {
        return 0;
    }
    if (uimsg_u8(m, uimsg_1c58::OK) != 0) {
        ui_post_refresh_once();
    } else {
        scr_notice_refresh(NOTICE_401_REFUSED);
        ui_post_event_195();
    }
    return 1;
}

PwWindow *list_open_422(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, 0, node);
    if (screen(w) == nullptr) {
        return w;
    }
    list_screen_no_wrap(w);
    scr_set_right_softkey(w, 0);
    // The title is the row of the screen id given.
    ScreenParams p{};
    scr_params_init(&p, 0, node);
    scr_params_from_table(&p, argument);
    std::memcpy(screen(w)->head.title, p.title, sizeof screen(w)->head.title);
    list_screen_setup(w, TITLE_MODE_ROW, 0, KIND_422, list_cb_422);
    return w;
}

u32 list_cb_422(PwWindow *, u32 query, u8 *out) {
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_DESTROY: return 3;
    default: return 0;
    }
}
