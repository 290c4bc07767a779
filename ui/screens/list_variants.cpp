// ui/screens/list_variants.cpp
#include "ui/screens/list_variants.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_list_refresh.h"
#include "ui/screens/list_client.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_device_dialogs.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 TITLE_OWN = 1;
constexpr u32 TITLE_TEXT = 2;
constexpr u32 KIND_FOUND = 41;
constexpr u32 KIND_KNOWN = 42;
constexpr u32 KIND_MENU = 31;
constexpr u32 NOTICE_BUSY = 383;
constexpr u32 NOTICE_NOT_NOW = 178;
constexpr u32 REQUEST_CODE_180 = 16;
constexpr u32 REQUEST_KIND = 1;
constexpr u32 VALUE_ENTRY = 2;  // an item that opens the direct-entry screen
constexpr u32 TEXT_ROOM = 72;   // 71 characters and the terminator
static_assert(TEXT_ROOM <= LIST_ITEM_TEXT_BYTES);
constexpr char MARK = 0x12;

ListScreen *screen(PwWindow *w) { return list_screen_of(w); }

const ListItem *current(const ListScreen *s) {
    return s->cur_row < LIST_SCREEN_ITEMS ? &s->items[s->cur_row] : nullptr;
}
u32 current_value(const ListScreen *s) {
    const ListItem *item = current(s);
    return item != nullptr ? item->value : 0;
}
ListItem *formatted(ListScreen *s) {
    return s->fmt_index < LIST_SCREEN_ITEMS ? &s->items[s->fmt_index] : nullptr;
}
void set_length(ListItem *item) {
    item->length = static_cast<u8>(strnlen(item->text, LIST_ITEM_TEXT_BYTES - 1));
}
void item_text(ListItem *item, u32 text_id) {
    scr_get_text(static_cast<u16>(text_id), item->text, TEXT_ROOM);
    set_length(item);
}

// The labels of a screen: a label id, or 0 for the screen template's label.
void labels(PwWindow *w, u16 left, u16 right) {
    if (left != 0) {
        scr_set_left_softkey(w, left);
    }
    if (right != 0) {
        scr_set_right_softkey(w, right);
    }
}

// Keeps the first n characters of a UTF-8 text.
void cut_chars(char *text, u32 n) {
    u32 seen = 0;
    for (char *p = text; *p != '\0'; ++p) {
        if ((static_cast<u8>(*p) & 0xC0u) != 0x80u && seen++ == n) {
            *p = '\0';
            return;
        }
    }
}

u16 operating_word() { return ui_hs_operating_u16(ui_current_head()); }

// The direct-entry screen of an item of value 2, over the menu.
void open_entry(PwWindow *w, const ListScreen *s) {
    scr_open_local(w, s->head.entry_screen_id, 0);
}

// ---- The option menu of the device lists ---------------------------------------------------

alignas(8) u8 g_detail[uimsg_1d10::BYTES];

struct Option {
    u32 option;
    u32 text_id;
    u32 code;  // the 0x1D23 code; 0: the name entry
};
constexpr Option OPTIONS[] = {{86, 1030, 0}, {87, 493, 9},  {88, 494, 10}, {89, 959, 12},
                              {90, 958, 11}, {91, 960, 13}, {92, 961, 14}, {93, 495, 15},
                              {94, 962, 16}, {95, 963, 19}};

const Option *option_of(u32 option) {
    for (const Option &o : OPTIONS) {
        if (o.option == option) {
            return &o;
        }
    }
    return nullptr;
}

void add(ScreenDescriptor *d, u32 option) { scr_desc_add_item(d, option, option_of(option)->text_id); }

void open_option_menu() {
    const u32 flags = be32_get(g_detail + uimsg_1d10::STATE);
    auto bit = [flags](u32 n) { return (flags & (1u << n)) != 0; };
    ScreenDescriptor d{};
    scr_desc_init(&d, LIST_OPTION_MENU_SCREEN, 0, list_option_chosen);
    if (bit(1)) {
        add(&d, 87);
    } else if (bit(2)) {
        add(&d, 88);
    }
    if (uisvc_key10_available() != 0) {
        add(&d, 86);
    }
    if (bit(3)) {
        add(&d, 90);
    } else if (bit(4)) {
        add(&d, 89);
    }
    if (bit(5)) {
        add(&d, 91);
    }
    if (bit(6)) {
        add(&d, 92);
    }
    add(&d, 93);
    add(&d, 94);
    if (bit(7)) {
        add(&d, 95);
    }
    PwWindow *w = scr_desc_show(&d, 0);
    UiScreenHead *h = scr_head(w);
    if (h != nullptr) {
        // The title is the device's name as the detail gives it.
        char name[uimsg_1d10::NAME_ROOM] = {};
        std::memcpy(name, g_detail + uimsg_1d10::NAME, sizeof name - 1);
        str_utf8_lcpy(h->title, name, sizeof h->title);
    }
}

// The opener shared by the two device lists: the accept tone, no wrap-around, the options hook.
PwWindow *open_device_list(PwWindow *parent, u32 screen_id, u32 argument, u32 node, u32 kind,
                           u32 title, u16 left, u16 right, ListScreenItemFn fn) {
    ui_post_event_code5();
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    list_screen_no_wrap(w);
    labels(w, left, right);
    scr_set_hook(w, list_hook_options);
    if (kind == KIND_FOUND) {
        s->empty_beep = 0;
        s->empty_text = 594;
    }
    list_screen_setup(w, TITLE_TEXT, title, kind, fn);
    return w;
}

// Queries 13 and 14, shared by the device lists.
u32 device_list_common(ListScreen *s, u32 query) {
    switch (query) {
    case LIST_Q_TOP: uisvc_post_list_refresh(); return 0;
    case LIST_Q_PAINT: s->title_busy_mark = bt_ui_state3_active(); return 0;
    default: return 0;
    }
}

// ---- The menus of list kind 31 -------------------------------------------------------------

struct Menu31 {
    u16 screen;
    u16 entry;
    u16 code;
};
constexpr Menu31 MENUS31[] = {{163, 164, 3},  {165, 166, 4},  {167, 168, 5},
                              {169, 170, 9},  {171, 172, 10}, {177, 178, 7}};

const Menu31 *menu31_of(u32 screen_id) {
    for (const Menu31 &m : MENUS31) {
        if (m.screen == screen_id) {
            return &m;
        }
    }
    return nullptr;
}

u32 menu31_code(u32 screen_id) {
    if (screen_id == 180) {
        return REQUEST_CODE_180;
    }
    const Menu31 *m = menu31_of(screen_id);
    return m != nullptr ? m->code : 0;
}

// Opens a menu of list kind 31: title (own or text), right label and its direct-entry screen.
PwWindow *open_menu(PwWindow *parent, u32 screen_id, u32 argument, u32 node, u32 title_mode,
                    u32 title, u16 right, u32 entry, ListScreenItemFn fn) {
    PwWindow *w = list_screen_create(parent, screen_id, argument, node);
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return w;
    }
    s->head.entry_screen_id = entry;
    labels(w, 0, right);
    list_screen_setup(w, title_mode, title, KIND_MENU, fn);
    return w;
}

// Queries 8, 9 and 11 of the selection menus.
u32 menu31_shared(PwWindow *w, ListScreen *s, u32 query) {
    switch (query) {
    case LIST_Q_LAID_OUT:
        scr_set_right_softkey(w, current_value(s) == VALUE_ENTRY ? 22 : 24);
        return 0;
    case LIST_Q_FORMAT: {
        ListItem *item = formatted(s);
        if (item != nullptr && item->value == 1) {
            item_text(item, 967);
        } else if (item != nullptr && item->value == VALUE_ENTRY) {
            item_text(item, 759);
        }
        return 0;
    }
    case LIST_Q_DIGIT: return list_key_filter(s->held_key);
    default: return 0;
    }
}

// Query 2 of the selection menus: the menus are left.
u32 leave(u8 *out) {
    scr_leave_menus(0);
    *out = 255;
    return 3;
}

// 173 and 157: value 1 asks the radio side (0x1C19) for the menu's first argument.
u32 menu_1c19_cb(PwWindow *w, u32 query, u8 *out, u32 first) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT: {
        const u32 value = current_value(s);
        if (value == 1) {
            uimsg_send_1c19(first, 1, operating_word());
        } else if (value == VALUE_ENTRY) {
            open_entry(w, s);
        } else {
            list_client_activate_current(w);
        }
        return 1;
    }
    case LIST_Q_OK: return leave(out);
    default: return menu31_shared(w, s, query);
    }
}

}  // namespace

// ---- Openers --------------------------------------------------------------------------------

PwWindow *list_open_309(PwWindow *, u32 screen_id, u32, u32 node) {
    // Always over the active screen, with argument 0: only the node is the caller's.
    return open_device_list(nullptr, screen_id, 0, node, KIND_FOUND, 169, 2, 0, list_cb_309);
}

PwWindow *list_open_293(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    return open_device_list(parent, screen_id, argument, node, KIND_KNOWN, 170, 1, 20,
                            list_cb_293);
}

PwWindow *list_open_180(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    if (ui_radio_state_busy() != 0) {
        ShowTimedNotice(NOTICE_BUSY);
        ui_post_event_code6();
        return nullptr;
    }
    return open_menu(parent, screen_id, argument, node, TITLE_OWN, 0, 13, 181, list_cb_180);
}

PwWindow *list_open_menu31(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    const Menu31 *m = menu31_of(screen_id);
    if (m == nullptr) {
        evlog_record(LIST_VARIANTS_EVLOG_MENU31_ID, CALLER, screen_id, 0);
        ui_post_event_code6();
        return nullptr;
    }
    return open_menu(parent, screen_id, argument, node, TITLE_OWN, 0, 23, m->entry,
                     list_cb_menu31);
}

PwWindow *list_open_361(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    PwWindow *w = open_menu(parent, screen_id, argument, node, TITLE_TEXT, 151, 24, 159,
                            list_cb_361);
    if (w != nullptr && screen(w) != nullptr) {
        scr_set_hook(w, list_hook_1d56);
    }
    return w;
}

PwWindow *list_open_173(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    return open_menu(parent, screen_id, argument, node, TITLE_TEXT, 117, 23, 174, list_cb_173);
}

PwWindow *list_open_157(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    return open_menu(parent, screen_id, argument, node, TITLE_TEXT, 151, 23, 158, list_cb_157);
}

// ---- Item callbacks -------------------------------------------------------------------------

u32 list_cb_309(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_OK:
        if (ui_param_radio_kind_not_1() != 0) {
            *out = 255;
            return 0;
        }
        [[fallthrough]];
    case LIST_Q_RIGHT:
        if (current_value(s) != 0) {
            return 2;
        }
        list_client_activate_current(w);
        return 1;
    case LIST_Q_LAID_OUT: scr_set_right_softkey(w, current_value(s) == 0 ? 40 : 0); return 0;
    case LIST_Q_FORMAT: {
        ListItem *item = formatted(s);
        if (item != nullptr && item->value != 0) {
            item_text(item, 610);
        }
        return 0;
    }
    default: return device_list_common(s, query);
    }
}

u32 list_cb_293(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_OK:
        if (ui_param_radio_kind_not_1() != 0) {
            *out = 255;
            return 0;
        }
        [[fallthrough]];
    case LIST_Q_RIGHT:
        if (s->received == 0) {
            return 2;  // before the first page
        }
        list_client_action(0, &s->view, 0);
        return 1;
    case LIST_Q_FORMAT: {
        ListItem *item = formatted(s);
        if (item == nullptr) {
            return 0;
        }
        const size_t len = strnlen(item->text, TEXT_ROOM - 1);
        if (len >= 3 && item->text[len - 3] == MARK) {
            item->text[len - 3] = ' ';
        }
        char suffix[1 + 1 + 3 * 4 + 1] = {MARK};  // 3 characters of at most 4 bytes each
        if ((item->value & 1u) != 0) {
            str_utf8_lcat(suffix, "+", sizeof suffix);
        }
        const u32 state = (item->value & 2u) != 0 ? 603 : (item->value & 4u) != 0 ? 604 : 0;
        if (state != 0) {
            char text[16] = {};
            scr_get_text(static_cast<u16>(state), text, sizeof text);
            cut_chars(text, 3);
            str_utf8_lcat(suffix, text, sizeof suffix);
        }
        str_utf8_lcat(item->text, suffix, TEXT_ROOM);
        set_length(item);
        return 0;
    }
    default: return device_list_common(s, query);
    }
}

u32 list_cb_180(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
        if (current_value(s) == VALUE_ENTRY) {
            open_entry(w, s);
            return 1;
        }
        scr_req_send_1c49(s->head.sel_number, nullptr, s->head.argument, REQUEST_CODE_180,
                          REQUEST_KIND, 0, 0);
        list_client_activate_current(w);
        scr_sel_mark_stale_all();
        return 1;
    case LIST_Q_OK:
        *out = 255;
        if (current_value(s) != VALUE_ENTRY) {
            scr_req_send_1c49(s->head.sel_number, nullptr, s->head.argument, REQUEST_CODE_180,
                              REQUEST_KIND, 0, 1);
            list_client_activate_current(w);
            scr_sel_mark_stale_all();
        }
        return 3;
    case LIST_Q_LAID_OUT:
        scr_set_right_softkey(w, current_value(s) == VALUE_ENTRY ? 22 : 13);
        return 0;
    case LIST_Q_FORMAT: {
        ListItem *item = formatted(s);
        if (item != nullptr && item->value == VALUE_ENTRY) {
            item_text(item, 759);
        }
        return 0;
    }
    case LIST_Q_DESTROY: return 3;
    case LIST_Q_DIGIT: return list_key_filter(s->held_key);
    default: return 0;
    }
}

u32 list_cb_menu31(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT:
        if (current_value(s) == VALUE_ENTRY) {
            open_entry(w, s);
            return 1;
        }
        scr_req_send_1c49(s->head.sel_number, nullptr, s->head.argument,
                          menu31_code(s->head.screen_id), REQUEST_KIND, 0, 0);
        list_client_activate_current(w);
        return 1;
    case LIST_Q_OK: return leave(out);
    default: return menu31_shared(w, s, query);
    }
}

u32 list_cb_361(PwWindow *w, u32 query, u8 *out) {
    ListScreen *s = screen(w);
    if (s == nullptr) {
        return 0;
    }
    switch (query) {
    case LIST_Q_LEFT: *out = 1; return 1;
    case LIST_Q_RIGHT: {
        const u32 value = current_value(s);
        if (value == 1) {
            msg_send_text(operating_word(), 1, 0);
        } else if (value == VALUE_ENTRY) {
            scr_open_local(w, 159, 0);
        } else {
            list_client_action(0, &s->view, 0);  // the PERS side answers with the unit (0x1D56)
        }
        return 1;
    }
    case LIST_Q_OK: *out = 255; return 3;
    case LIST_Q_LAID_OUT:
    case LIST_Q_FORMAT: return menu31_shared(w, s, query);
    default: return 0;
    }
}

u32 list_cb_173(PwWindow *w, u32 query, u8 *out) { return menu_1c19_cb(w, query, out, 0); }
u32 list_cb_157(PwWindow *w, u32 query, u8 *out) { return menu_1c19_cb(w, query, out, 1); }

// ---- Hooks ----------------------------------------------------------------------------------

s32 list_hook_options(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    ListScreen *s = screen(event->window);
    if (s == nullptr) {
        return 0;
    }
    if (m->id == uimsg_1c55::ID) {
        if (m->length >= uimsg_1c55::BYTES && uimsg_u8(m, uimsg_1c55::SLOT) == s->view.slot) {
            s->received = 0;
            uisvc_backlight_wake(1);
        }
        return 0;
    }
    if (m->id == uimsg_1d10::ID) {
        if (m->length < uimsg_1d10::BYTES) {
            evlog_record_input(LIST_VARIANTS_EVLOG_SHORT, CALLER, m->id, m->length);
            return 0;
        }
        std::memcpy(g_detail, m, sizeof g_detail);
        open_option_menu();
    }
    return 0;
}

s32 list_hook_1d56(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    if (m->id != uimsg_1d56::ID) {
        return 0;
    }
    if (m->length < uimsg_1d56::BYTES) {
        evlog_record_input(LIST_VARIANTS_EVLOG_SHORT, CALLER, m->id, m->length);
        return 1;
    }
    msg_send_text(uimsg_u16(m, uimsg_1d56::OWNER), 3, uimsg_u32(m, uimsg_1d56::UNIT));
    return 1;
}

u32 list_option_chosen(PwWindow *, u32 option) {
    const Option *o = option_of(option);
    if (o == nullptr) {
        evlog_record(LIST_VARIANTS_EVLOG_OPTION, CALLER, option, 0);
        ui_post_event_code6();
        return 3;
    }
    if (o->code == 0) {
        char name[uimsg_1d10::NAME_ROOM] = {};
        std::memcpy(name, g_detail + uimsg_1d10::NAME, sizeof name - 1);
        scr_device_name_entry(name);
        return 3;
    }
    bt_ui_send_request(o->code, g_detail[uimsg_1d10::INDEX], nullptr);
    return 0;
}

u32 list_key_filter(u32 key) { return key == 11 || key == 12 ? 2 : 0; }

void list_activate_only(PwWindow *window) { list_client_activate_current(window); }

bool scr_key_allowed(PwWindow *window, u32 allow_state4, u32 word, u32 kind) {
    const u32 state = ui_radio_state_get();
    if (allow_state4 != 0 && state == 4) {
        return true;
    }
    auto refuse = [] {
        ui_post_event_code6();
        scr_notice_refresh(NOTICE_NOT_NOW);
        return false;
    };
    if (state != 0 && state != 4) {
        return refuse();
    }
    if (ui_preview_request(window, 1, allow_state4, word, nullptr, 0) != 0) {
        return true;
    }
    switch (kind) {
    case 2: scr_sel_take(window); return true;
    case 3:
        if (scr_sel_find_owner(window) == 0) {
            scr_sel_take(window);
        }
        return true;
    case 1:
        if (scr_sel_find_owner(window) != 0) {
            return true;
        }
        return refuse();
    default: return refuse();
    }
}
