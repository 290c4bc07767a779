// ui/screens/list_screens.cpp
#include "ui/screens/list_screens.h"

#include <cstdio>
#include <cstring>

#include "hooks/fatal.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/ui_event.h"
#include "board/platform_table.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/list_client.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"
#include "hooks/heap.h"
#include "BaseLibrary/text_strings.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_util.h"
#include "ui/screens/scr_requests.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/list_variants.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"

bool scr_browse_in_list(u32 list_kind) {
    if (list_kind == 0 || list_kind == LIST_CLIENT_NO_KIND) {
        return false;
    }
    if (!db_is_open(2)) {
        fatal(list_kind, 0, SYS_HERE());  // the screens run on an open database
    }
    if (!db_has_instance(nullptr, LIST_FIELD_BROWSE_IN_LIST, 0)) {
        return false;
    }
    return db_read_field(nullptr, LIST_FIELD_BROWSE_IN_LIST, 0, 0, 8, false, false) != 0;
}

namespace {

constexpr u32 LIST_ZONES = 0;
constexpr u32 LIST_CHANNELS = 1;
constexpr u32 TITLE_CHANNELS = 15;
constexpr u32 TITLE_ZONES = 77;
constexpr u32 TITLE_MODE_TEXT = 2;
constexpr u32 DIRECT_ENTRY = 135;
constexpr u32 NOTICE_ACTIVITY = 178;
constexpr u8 FLAGS0_STAY = 9;
constexpr u32 NUMBER_DIGITS_MAX = 7;
constexpr char NUMBER_MARK = 0x12;

u32 g_browse_tick_ms;

ListScreen *screen(PwWindow *w) { return list_screen_of(w); }

const ListItem *current(const ListScreen *s) {
    return s->cur_row < LIST_SCREEN_ITEMS ? &s->items[s->cur_row] : nullptr;
}

// The item that was current when the screen opened: the cursor moved position steps since.
void activate_opening(PwWindow *w, const ListScreen *s) {
    list_client_activate_at(static_cast<s16>(-s->position), w);
}

// Screen 2's items with their numbers: the byte 0x12 and the number in at most 7 digits.
void append_number(ListItem *item) {
    if (item->number == 0) {
        return;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", item->number);
    digits[NUMBER_DIGITS_MAX] = '\0';
    const size_t have = strnlen(item->text, LIST_ITEM_TEXT_BYTES - 1);
    const size_t add = std::strlen(digits) + 1;
    if (have + add >= LIST_ITEM_TEXT_BYTES) {
        return;
    }
    item->text[have] = NUMBER_MARK;
    std::memcpy(item->text + have + 1, digits, add);  // with its terminator
    item->length = static_cast<u8>(have + add);
}

bool numbers_shown() {
    return db_is_open(2) && db_has_instance(nullptr, SCR_FIELD_ITEM_NUMBERS, 0) &&
           db_read_field(nullptr, SCR_FIELD_ITEM_NUMBERS, 0, 0, 8, false, false) != 0;
}

}  // namespace

void list_browse_period_load(void) {
    if (!db_is_open(2) || !db_has_instance(nullptr, LIST_FIELD_BROWSE_TICK, 0)) {
        return;
    }
    g_browse_tick_ms = db_read_field(nullptr, LIST_FIELD_BROWSE_TICK, 0, 0, 32, false, false);
}

u32 list_browse_tick_ms(void) { return g_browse_tick_ms; }

PwWindow *list_open_2(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    s->head.entry_screen_id = DIRECT_ENTRY;
    list_browse_period_load();
    if (!scr_browse_in_list(LIST_CHANNELS)) {
        list_screen_set_refresh(w, g_browse_tick_ms, 0);
    }
    scr_set_hook(w, list_hook_browse);
    list_screen_setup(w, TITLE_MODE_TEXT, TITLE_CHANNELS, LIST_CHANNELS, list_cb_2);
    return w;
}

PwWindow *list_open_3(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    if (screen(w) == nullptr) {
        return w;
    }
    list_screen_mark_direct_activate(w);
    scr_set_hook(w, list_hook_browse);
    list_screen_setup(w, TITLE_MODE_TEXT, TITLE_ZONES, LIST_ZONES, list_cb_3);
    return w;
}

u32 list_cb_browse(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    const bool activity = ui_hs_activity_on(ui_current_head()) != 0;
    switch (query) {
    case LIST_Q_LEFT: {
        if (s->tick_pending != 0) {
            activate_opening(w, s);
        }
        *out = 1;
        const ListItem *item = current(s);
        return item != nullptr && item->flags0 == FLAGS0_STAY ? 3 : 1;
    }
    case LIST_Q_RIGHT:
        if (activity) {
            ShowTimedNotice(NOTICE_ACTIVITY);
            return 2;
        }
        list_client_activate_current(w);
        *out = 255;
        return 3;
    case LIST_Q_OK:
        if (scr_browse_in_list(s->view.list_kind)) {
            activate_opening(w, s);
        } else if (s->activate_done == 0) {
            list_client_activate_current(w);
        }
        *out = 255;
        return 3;
    case LIST_Q_TIMEOUT:
        if (s->tick_pending != 0) {
            activate_opening(w, s);
        }
        return 3;
    case LIST_Q_TICK:
        if ((s->position == 0 && s->tick_pending == 0) || activity) {
            return 4;
        }
        list_client_activate_current(w);
        return 3;
    case LIST_Q_UP:
    case LIST_Q_DOWN:
        return 3;
    case LIST_Q_OPENED:
        if (ui_busy_any() != 0) {
            ui_notice_refused_124();
            return 4;  // the screen closes
        }
        return 3;
    default: return 0;
    }
}

s32 list_hook_browse(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    constexpr u32 STATUS_KIND = 12, STATUS_VALUE = 20, REPORT_BUSY = 158;
    const bool busy = (m->id == 0x1C0B && uimsg_u32(m, STATUS_KIND) == 8 &&
                       uimsg_u32(m, STATUS_VALUE) == 1) ||
                      (m->id == 0x1C7F && uimsg_u8(m, REPORT_BUSY) != 0);
    if (busy) {
        ui_post_refresh_once();
        ui_notice_refused_124();
    }
    return 0;
}

u32 list_cb_2(PwWindow *w, u32 query, u8 *out) {
    switch (query) {
    case LIST_Q_LEFT:
    case LIST_Q_RIGHT:
    case LIST_Q_TIMEOUT: uisvc_browse_hold_clear(2); break;
    case LIST_Q_DESTROY: uisvc_browse_hold_clear(3); break;
    case LIST_Q_FORMAT: {
        ListScreen *s = screen(w);
        if (s != nullptr && s->fmt_index < LIST_SCREEN_ITEMS && numbers_shown()) {
            append_number(&s->items[s->fmt_index]);
        }
        uisvc_browse_hold_set(2);
        return 3;
    }
    default: break;
    }
    return list_cb_browse(w, query, out);
}

u32 list_cb_3(PwWindow *w, u32 query, u8 *out) {
    const u32 result = list_cb_browse(w, query, out);
    switch (query) {
    case LIST_Q_RIGHT:
    case LIST_Q_UP:
    case LIST_Q_DOWN: uisvc_browse_hold_forget(0); break;
    case LIST_Q_DIGIT: {
        const ListScreen *s = screen(w);
        return s != nullptr && s->head.entry_screen_id == DIRECT_ENTRY ? result : 2;
    }
    default: break;
    }
    return result;
}

namespace {

constexpr u32 SCREEN_LIST_209 = 209;
constexpr u32 SCREEN_DIAL = 208;
constexpr u32 LIST_PHONE = 39;
constexpr u32 NOTICE_NO_LIST = 946;
constexpr u32 NOTICE_DIAL = 954;
constexpr u32 NOTICE_BUSY = 383;
constexpr u32 EVENT_NO_LIST = 102;
constexpr u32 TEXT_DIAL_ITEM = 945;
constexpr u32 LABEL_DIAL = 22;
constexpr u32 LABEL_SELECT = 13;
constexpr u16 LABEL_BACK_209 = 2;

// Screen 209 on the active screen: the keypad presence as argument when the head may dial, the
// own node; the window takes the selection; with the dial flag a digit opens the dial screen.
PwWindow *create_209(PwWindow *parent) {
    const bool dial = uisvc_head_dial_flag() != 0;
    PwWindow *w = list_screen_create(parent != nullptr ? parent : scr_active_window(),
                                     SCREEN_LIST_209, dial ? uisvc_key10_available() : 0,
                                     board_local_platform());
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    scr_set_left_softkey(w, LABEL_BACK_209);
    scr_sel_take(w);
    if (dial) {
        s->head.entry_screen_id = SCREEN_DIAL;
    }
    list_screen_setup(w, 1, 0, LIST_PHONE, list_cb_209);
    return w;
}

PwWindow *open_209_or_dial(PwWindow *parent, u32 flag) {
    if (uisvc_head_list_flag() != 0) {
        if (flag != 0) {
            ui_post_event_code5();
        }
        return create_209(parent);
    }
    if (uisvc_head_dial_flag() == 0) {
        ShowTimedNotice(NOTICE_NO_LIST);
    } else if (scr_dial_check(NOTICE_DIAL) != 0) {
        if (flag != 0) {
            ui_post_event_code5();
        }
        scr_open_local(nullptr, SCREEN_DIAL, 0);
        return nullptr;
    }
    ui_window_release(nullptr);
    UiPostEvent(1, EVENT_NO_LIST, 0);
    return nullptr;
}

bool radio_busy() { return ui_radio_state_busy() != 0; }

}  // namespace

PwWindow *list_open_209_or_dial(u32 flag) {
    PwWindow *w = open_209_or_dial(nullptr, flag);
    if (w != nullptr) {
        pw_window_map(w);
        if (w->focusable != 0) {
            scr_focus_window(w);
        }
    }
    return w;
}

PwWindow *list_open_209(PwWindow *parent, u32, u32, u32) { return open_209_or_dial(parent, 0); }

void list_open_209_tone(u32 flag) { list_open_209_or_dial(flag); }

u32 list_cb_209(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    const ListItem *item = current(s);
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
    case LIST_Q_OK:
        if (item != nullptr && item->value != 0) {
            scr_open_local(w, SCREEN_DIAL, 0);
            *out = 0;
            return 1;
        }
        if (radio_busy()) {
            scr_notice_refresh(NOTICE_BUSY);
            return 2;
        }
        list_client_activate_current(w);
        *out = 255;
        return 1;
    case LIST_Q_LAID_OUT:
        scr_set_right_softkey(w, item != nullptr && item->value != 0 ? LABEL_DIAL : LABEL_SELECT);
        return 0;
    case LIST_Q_FORMAT:
        if (s->fmt_index < LIST_SCREEN_ITEMS && s->items[s->fmt_index].value != 0) {
            scr_get_text(static_cast<u16>(TEXT_DIAL_ITEM), s->items[s->fmt_index].text,
                         LIST_ITEM_TEXT_BYTES);
        }
        return 0;
    case LIST_Q_DIGIT:
        if (radio_busy()) {
            ShowTimedNotice(NOTICE_BUSY);
            return 2;
        }
        return 0;
    default: return 0;
    }
}

namespace {

constexpr u32 SCREEN_STATUS = 155;
constexpr u32 SCREEN_STATUS_REPLY = 418;
constexpr u32 SCREEN_GROUP_MENU = 157;
constexpr u32 LIST_STATUS = 33;
constexpr u32 TITLE_FREE_TEXT = 243;
constexpr u32 REQUEST_STATUS = 2;
constexpr u32 VALUE_HEAD_CLASS = 7;
constexpr u32 LIST_CHOICES = 6;
constexpr u32 LABEL_TAKE = 24;
constexpr u32 TEXT_NO_CHOICES = 953;
constexpr u32 LIST_CALLS = 13;
constexpr u32 TITLE_CALLS = 69;
constexpr u32 LIST_ANSWERS = 12;
constexpr u32 TITLE_ANSWERS_9 = 65;

}  // namespace

PwWindow *list_open_status(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    if (uisvc_head_free_text() != 0) {
        scr_get_text(static_cast<u16>(TITLE_FREE_TEXT), s->head.title, sizeof s->head.title);
    } else {
        ScreenParams p{};
        scr_params_init(&p, argument, node);
        scr_params_from_table(&p, SCREEN_STATUS);
        std::memcpy(s->head.title, p.title, sizeof s->head.title);
    }
    list_screen_setup(w, 0, 0, LIST_STATUS, list_cb_status);
    return w;
}

u32 list_cb_status(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT: {
        scr_request_for_selection(REQUEST_STATUS, 0, 0, 0);
        list_client_activate_current(w);
        if (s->head.screen_id == SCREEN_STATUS_REPLY) {
            const bool accepted = msg_alert_in_view() != nullptr;
            msg_alert_select(w);
            return accepted ? 1 : 2;
        }
        const ListItem *item = current(s);
        u32 value = item != nullptr ? item->value : 0;
        if (value == VALUE_HEAD_CLASS) {
            value = ui_hs_system_b(ui_current_head());
        }
        switch (value) {
        case 1:
        case 2: uimsg_send_1c19(1, value, s->head.sel_number); return 1;
        case 3:
        case 6: scr_open_local(w, SCREEN_GROUP_MENU, value); return 1;
        default: return 2;
        }
    }
    case LIST_Q_OK:
        *out = 255;
        list_client_close(&s->view);
        scr_leave_menus(0);
        return 3;
    default: return 0;
    }
}

PwWindow *list_open_4(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    scr_set_right_softkey(w, LABEL_TAKE);
    s->empty_text = TEXT_NO_CHOICES;
    if (scr_key_allowed(w, 0, 0, 0)) {
        const u32 kind = scr_sel_awaiting(w) != 0 ? LIST_CLIENT_NO_KIND : LIST_CHOICES;
        list_screen_setup(w, 1, 0, kind, list_cb_4);
    }
    return w;
}

u32 list_cb_4(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
        if (s->received == 0) {
            return 2;
        }
        list_client_action(0, &s->view, s->view.key);
        return 3;
    case LIST_Q_SELECTION:
        list_client_open(&s->view, LIST_CHOICES, s->head.argument, s->head.sel_number);
        return 3;
    case LIST_Q_LAID_OUT:
        if (s->first_page != 0) {
            ui_post_event_code5();
        }
        return 3;
    default: return 0;
    }
}

PwWindow *list_open_7(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    s->head.sel_number = static_cast<u16>(uisvc_head_selection());
    scr_set_hook(w, list_hook_kind13);
    list_screen_setup(w, TITLE_MODE_TEXT, TITLE_CALLS, LIST_CALLS, list_cb_kind12);
    return w;
}

PwWindow *list_open_9(void) {
    PwWindow *w = list_screen_create(nullptr, 9, 0, scr_owner_word());
    if (screen(w) == nullptr) {
        return w;
    }
    scr_set_right_softkey(w, LABEL_TAKE);
    list_screen_setup(w, TITLE_MODE_TEXT, TITLE_ANSWERS_9, LIST_ANSWERS, list_cb_kind12);
    return w;
}

u32 list_cb_kind12(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT: list_client_action(0, &s->view, 0); return 3;
    default: return 0;
    }
}

s32 list_hook_kind13(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    const ListScreen *s = screen(event->window);
    if (s == nullptr || m->id != uimsg_1c1f::ID || s->view.list_kind != LIST_CALLS ||
        m->length < uimsg_1c1f::BYTES || uimsg_u8(m, uimsg_1c1f::SLOT) != s->view.slot) {
        return 0;
    }
    uimsg_send_1c24(s->head.sel_number, uimsg_u8(m, uimsg_1c1f::VALUE));
    ui_post_refresh_once();
    return 1;
}


namespace {

constexpr u32 LIST_STATUS_16 = 16;
constexpr u32 TITLE_STATUS_16 = 48;
constexpr u32 TITLE_SEND_ON = 359;
constexpr u32 SCREEN_COMPOSE = 160;
constexpr u32 LIST_PICK = 59;
constexpr u32 REQUEST_PICK = 22;

char g_picked_status_text[LIST_ITEM_TEXT_BYTES - 2];  // 71 bytes and the terminator

PwWindow *open_kind16(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    if (screen(w) == nullptr) {
        return w;
    }
    scr_set_hook(w, list_hook_1c47);
    list_screen_setup(w, TITLE_MODE_TEXT, TITLE_STATUS_16, LIST_STATUS_16, list_cb_kind16);
    return w;
}

}  // namespace

PwWindow *list_open_162(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    return open_kind16(parent, screen_id, argument == 0 ? 2 : argument, node);
}

PwWindow *list_open_357(PwWindow *parent, u32 screen_id, u32, u32 node) {
    return open_kind16(parent, screen_id, 5, node);
}

u32 list_cb_kind16(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
        if (s->received == 0) {
            return 2;
        }
        list_client_action(0, &s->view, s->head.argument);
        return 1;
    default: return 0;
    }
}

s32 list_hook_1c47(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    if (m->id != uimsg_1c47::ID) {
        return 0;
    }
    // The text the message holds, never past its room or the message's end.
    u32 len = uimsg_u16(m, uimsg_1c47::DATA_LENGTH);
    const u32 held = m->length > uimsg_1c47::DATA ? m->length - uimsg_1c47::DATA : 0;
    len = len > uimsg_1c47::DATA_ROOM ? uimsg_1c47::DATA_ROOM : len;
    len = len > held ? held : len;
    char title[SCR_TITLE_BYTES] = {};
    scr_get_text(static_cast<u16>(TITLE_SEND_ON), title, sizeof title);
    msg_compose_prefilled(SCREEN_COMPOSE,
                          reinterpret_cast<const char *>(uimsg_bytes(m) + uimsg_1c47::DATA), len,
                          uimsg_u32(m, uimsg_1c47::WORD_A), title);
    return 1;
}

PwWindow *list_open_414(PwWindow *parent, u32 screen_id, u32, u32 node) {
    g_picked_status_text[0] = '\0';
    PwWindow *w = list_screen_create(parent, screen_id, 0, node);
    if (screen(w) == nullptr) {
        return w;
    }
    scr_set_right_softkey(w, LABEL_SELECT);
    list_screen_setup(w, 1, 0, LIST_PICK, list_cb_414);
    return w;
}

u32 list_cb_414(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
    case LIST_Q_OK: {
        const ListItem *item = current(s);
        str_copy_bounded(g_picked_status_text, item != nullptr ? item->text : "",
                         sizeof g_picked_status_text);
        scr_req_send_1c49(s->head.sel_number, nullptr, 0, REQUEST_PICK,
                          query == LIST_Q_RIGHT ? 1 : 3, item != nullptr ? item->number : 0, 0);
        *out = 255;
        return query == LIST_Q_RIGHT ? 1 : 3;
    }
    case LIST_Q_DESTROY: return 3;
    default: return 0;
    }
}

void list_picked_text(char *dst, u32 size) { str_copy_bounded(dst, g_picked_status_text, size); }

namespace {

constexpr u32 SCREEN_ANSWERS = 8;
constexpr u32 TITLE_ANSWERS = 64;

struct ListAnswerRecord {
    u16 question;
    u32 word;
    u8 kind_flag;
    u8 take_selection;
};

}  // namespace

PwWindow *list_open_answer(u16 owner, u16 question, u32 word, u32 argument, u8 kind_flag,
                           u8 take_selection) {
    PwWindow *w = list_screen_create(nullptr, SCREEN_ANSWERS, argument, board_local_platform());
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    scr_set_right_softkey(w, LABEL_TAKE);
    s->head.sel_number = owner;
    auto *r = static_cast<ListAnswerRecord *>(mem_calloc(1, sizeof(ListAnswerRecord)));
    if (r != nullptr) {
        *r = {question, word, kind_flag, take_selection};
        scr_set_owned_buffer(w, r);
    }
    if (take_selection != 0) {
        scr_sel_take(w);
    }
    scr_set_hook(w, list_hook_answer);
    list_screen_setup(w, TITLE_MODE_TEXT, TITLE_ANSWERS, LIST_ANSWERS, list_cb_kind12);
    return w;
}

s32 list_hook_answer(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    const ListScreen *s = screen(event->window);
    if (s == nullptr || m->id != uimsg_1c1f::ID || m->length < uimsg_1c1f::BYTES ||
        uimsg_u8(m, uimsg_1c1f::SLOT) != s->view.slot) {
        return 0;
    }
    const auto *r = static_cast<const ListAnswerRecord *>(s->head.extra_buffer);
    if (r == nullptr) {
        return 0;
    }
    uimsg_send_answer(s->head.sel_number, r->kind_flag, static_cast<u8>(r->question & 0xFFu),
                      r->word, uimsg_u8(m, uimsg_1c1f::VALUE));
    return 1;
}
