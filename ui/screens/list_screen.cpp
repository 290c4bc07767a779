// ui/screens/list_screen.cpp: the list screen, its page handling, layout and type-ahead search.
#include "ui/screens/list_screen.h"
#include "ui/engine/ui_key_table.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/engine/uisvc_colour.h"
#include "ui/engine/uisvc_font.h"
#include "ui/engine/uisvc_geometry.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_layout.h"
#include "platform/byteorder.h"
#include "ui/screens/scr_draw.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/list_variants.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 KEY_LEFT = 13;
constexpr u32 KEY_RIGHT = 14;
constexpr u32 KEY_UP = 15;
constexpr u32 KEY_DOWN = 16;
constexpr u32 KEY_OK = 23;
constexpr u32 LABEL_LEFT = 1;
constexpr u32 LABEL_RIGHT = 22;
constexpr u32 LABEL_DELETE = 4;
constexpr u32 TEXT_EMPTY = 180;
constexpr u32 TEXT_NO_LIST = 179;
constexpr u32 INDENT_BYTES = 68;
constexpr u8 FIRST_OF_LIST = 0x01;
constexpr u8 LAST_OF_LIST = 0x02;

u8 g_tick_flag;

// The two digital inputs that, both active, restart the refresh tick when the screen comes to
// the top.
constexpr u32 LIST_TICK_INPUT_A = 15;
constexpr u32 LIST_TICK_INPUT_B = 16;

const PwColour *colour_of(u32 role);

u32 paper_of(u32 entry) {
    return scr_pen_role(0, uisvc_layout_entry(entry));
}
u32 ink_of(u32 entry) {
    return scr_pen_role(1, uisvc_layout_entry(entry));
}

void tick_expired_post(void *) { msg_send_byte(TASK_UIMMI_ENGINE, LIST_MSG_TICK, 0); }
void tick_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, tick_expired_post); }

void tick_stop(ListScreen *s) {
    if (s->tick_timer != nullptr && tmr_is_valid(s->tick_timer) != 0) {
        tmr_stop(s->tick_timer);
    }
}
void tick_restart(ListScreen *s) {
    s->activate_done = 0;
    if (s->tick_ms != 0 && s->tick_timer != nullptr && tmr_is_valid(s->tick_timer) != 0) {
        tmr_start(s->tick_timer, s->tick_ms);
    }
}

void repaint(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        return;
    }
    s->head.repaint_pending = 1;
    if (s->box != nullptr) {
        UiScreenHead *bh = scr_head(s->box);
        if (bh != nullptr) {
            bh->repaint_pending = 1;
        }
    }
    scr_request_redraw(window->display, nullptr);
}

void clear_item(ListItem &item) { std::memset(&item, 0, sizeof item); }

void read_item(const TaskMessage *m, u32 index, ListItem *out) {
    const u32 at = uimsg_1c53::ITEMS + index * uimsg_1c53::ITEM_BYTES;
    clear_item(*out);
    out->flags0 = uimsg_u8(m, at + list_item_rec::TYPE);
    out->flags1 = uimsg_u8(m, at + list_item_rec::FLAGS);
    out->length = uimsg_u8(m, at + list_item_rec::TEXT_LENGTH);
    uimsg_text(m, at + list_item_rec::TEXT, LIST_ITEM_TEXT_BYTES, out->text, LIST_ITEM_TEXT_BYTES);
    out->text[LIST_BOX_TEXT_BYTES - 1] = '\0';
    out->value = uimsg_u32(m, at + list_item_rec::ENTRY_ID);
    out->number = uimsg_u32(m, at + list_item_rec::EXTRA);
}

const ListItem *current_item(const ListScreen *s) {
    return s->cur_row < LIST_SCREEN_ITEMS ? &s->items[s->cur_row] : nullptr;
}

void destroy(PwWindow *window) { scr_window_destroy(window); }

void right_default(PwWindow *window, ListScreen *s) {
    switch (s->view.list_kind) {
    case 17: list_client_action(0, &s->view, s->head.argument & 0xFFFF); break;
    case 18:
    case 27:
    case 19:
    case 28: list_client_action(0, &s->view, 0); break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: list_client_action(0, &s->view, 0); return;
    case 26:
    case 38:
        list_activate_only(window);
        ui_post_event_code5();
        destroy(window);
        return;
    case 35:
    case 36:
        list_activate_only(window);
        list_client_close(&s->view);
        break;
    case 37:
        list_activate_only(window);
        list_client_close(&s->view);
        ui_post_event_code5();
        destroy(window);
        return;
    case 56: list_client_activate_current(window); break;
    case 34: list_kind34_select(window); break;
    case 44: list_kind44_select(window); break;
    case 40: {
        const ListItem *item = current_item(s);
        ui_unit_menu(item != nullptr ? item->flags0 : 0, window);
        break;
    }
    case 53: {
        const ListItem *item = current_item(s);
        ui_unit_cmd_12(item != nullptr ? item->value & 0xFFu : 0);
        return;
    }
    case 54: {
        const ListItem *item = current_item(s);
        ui_unit_cmd_14(item != nullptr ? item->number : 0);
        return;
    }
    case 25: ui_post_event_code6(); return;
    case 48: return;
    default:
        ui_post_event_code6();
        destroy(window);
        return;
    }
    ui_post_event_code5();
}

// The OK key of a list screen without item callback.
// An item of a list screen without item callback: screens 28 and 62 to 70 append the icons of
// the item's flags and, when item numbers are shown, its number after 0x12; screen 275 shows
// text 758 or 690 for the item's marks.
void decorate(u32 screen_id, ListItem *item) {
    constexpr u32 TEXT_ROOM = 72;  // 71 bytes and the terminator
    static_assert(TEXT_ROOM <= LIST_ITEM_TEXT_BYTES);
    if (screen_id == 28 || (screen_id >= 62 && screen_id <= 70)) {
        char icons[9] = {};
        scr_item_flag_icons(item->value, icons, sizeof icons);
        str_utf8_lcat(item->text, icons, TEXT_ROOM);
        if (scr_item_numbers_enabled() != 0 && item->number != 0) {
            char number[12] = {'\x12'};
            u32 v = item->number;
            char digits[11] = {};
            u32 n = 0;
            do {
                digits[n++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0 && n < sizeof digits);
            for (u32 k = 0; k < n; ++k) {
                number[1 + k] = digits[n - 1 - k];
            }
            str_utf8_lcat(item->text, number, TEXT_ROOM);
        }
    } else if (screen_id == 275) {
        if ((item->flags0 & 0x08u) != 0) {
            scr_get_text(758, item->text, TEXT_ROOM);
        } else if ((item->flags0 & 0x20u) != 0) {
            scr_get_text(690, item->text, TEXT_ROOM);
        }
    }
}

void ok_default(PwWindow *window, ListScreen *s) {
    const u32 id = s->head.screen_id;
    if (s->view.list_kind == 34) {
        if (ui_radio_state_busy() != 0) {
            scr_notice_refresh(383);
            list_client_close(&s->view);
            scr_leave_menus(0);
        } else {
            scr_request_for_selection(16, 0, 0, 0);
            list_client_activate_current(window);
        }
        return;
    }
    if (s->view.list_kind == 51) {
        ui_post_refresh_once();
        return;
    }
    if (id == 182 || id == 185 || id == 190 || id == 192 || id == 209) {
        list_client_close(&s->view);
        scr_leave_menus(0);
        ui_post_refresh_once();
    }
}

void step(PwWindow *window, ListScreen *s, u32 key, bool queries) {
    if (s->received == 0) {
        ui_post_event_code6();
        return;
    }
    if (queries) {
        u32 r = 0;
        list_screen_query(window, key == KEY_UP ? LIST_Q_UP : LIST_Q_DOWN, &r);
    }
    list_client_step(1, key == KEY_UP ? 1 : 2, 1, 0, 1, &s->view);
}

void digit(PwWindow *window, ListScreen *s, u32 key, bool replay = false) {
    if (!replay && s->key_held != 0) {
        ui_post_event_code6();
        return;
    }
    s->held_key = key;
    u32 r = 0;
    if (list_screen_query(window, LIST_Q_DIGIT, &r) && r != 0) {
        if (r == 2) {
            ui_post_event_code6();
        }
        return;
    }
    const u32 target = s->head.entry_screen_id;
    if (target == 0 || ((target == 85 || target == 135) && (key == 11 || key == 12))) {
        return;
    }
    if (!replay) {
        tick_stop(s);
        if (s->activate_first != 0 && s->activate_done == 0) {
            list_client_activate_current(window);
            s->key_held = 1;  // 0x1C80 or 0x1CAA replays it once the activation is answered
            return;
        }
    }
    s->key_held = 0;
    PwWindow *parent = window->parent;
    if (target == 133 && uisvc_entry_blocked() != 0) {
        ui_post_event_code6();
        return;
    }
    if (target == 85) {
        scr_open_for(window, target, key, board_local_platform());
        return;
    }
    destroy(window);
    scr_open_for(parent, target, key, board_local_platform());
}

s32 keys(PwWindow *window, ListScreen *s, u32 word) {
    const u32 code = key_word_code(word);
    if (code >= 1 && code <= 12) {
        if (list_search_key(window, code) == 0) {
            digit(window, s, code);
        }
        return 1;
    }
    switch (code) {
    case KEY_LEFT: {
        tick_stop(s);
        if (s->view.search_len != 0 && key_word_class(word) == 0) {
            list_search_key(window, KEY_LEFT);
            return 1;
        }
        if (s->head.left_key_label.bytes[1] == '\0') {
            ui_post_event_code6();
            tick_restart(s);
            return 1;
        }
        u32 r = 0;
        if (!list_screen_query(window, LIST_Q_LEFT, &r)) {
            ui_post_event_code5();
            // The date and time list stays until the clock is set: it is only repainted (a
            // screen refresh would rebuild the screens without it).
            if (s->view.list_kind == 56 && uisvc_clock_is_valid() == 0) {
                repaint(window);
            } else {
                destroy(window);
            }
        }
        return 1;
    }
    case KEY_RIGHT: {
        tick_stop(s);
        if (s->received == 0 || s->head.right_key_label.bytes[1] == '\0') {
            ui_post_event_code6();
            tick_restart(s);
            return 1;
        }
        u32 r = 0;
        if (!list_screen_query(window, LIST_Q_RIGHT, &r)) {
            right_default(window, s);
        }
        return 1;
    }
    case KEY_UP:
    case KEY_DOWN:
        tick_stop(s);
        step(window, s, code, true);
        return 1;
    case KEY_OK: {
        tick_stop(s);
        u32 r = 0;
        if (!list_screen_query(window, LIST_Q_OK, &r)) {
            ok_default(window, s);
        }
        return 1;
    }
    default: return 1;
    }
}

s32 messages(PwWindow *window, ListScreen *s, const TaskMessage *m) {
    switch (m->id) {
    case 0x1C0B:
        if (m->length >= 16 && uimsg_u32(m, 12) == 7) ui_post_refresh_once();
        return 1;
    case 0x1C47: return 1;
    case 0x1C11: {
        if (m->length < 14 || scr_sel_answer(window, uimsg_u16(m, 12)) == 0) {
            return 0;
        }
        u32 r = 0;
        if (!list_screen_query(window, LIST_Q_SELECTION, &r) || r == 0) {
            evlog_record(LIST_SCREEN_EVLOG_SELECTION, CALLER, s->head.screen_id, 0);
        }
        return 1;
    }
    case 0x1C14:
        if (s->select_on_refresh != 0 && s->item_fn == nullptr) {
            list_client_action(2, &s->view, 0);
        }
        return 1;
    case 0x1C80: {
        if (m->length < 24) {
            return 0;
        }
        const u32 word = uimsg_u32(m, 20);
        if (word == 3 && s->key_held != 0) {
            digit(window, s, s->held_key, true);
        } else if ((word == 1 || word == 4) && s->key_held != 0) {
            s->key_held = 0;
            ui_post_event_code6();
        }
        return 1;
    }
    case 0x1CAA: {
        if (m->length < 24) {
            return 0;
        }
        const u32 what = uimsg_u32(m, 16);
        const u32 word = uimsg_u32(m, 20);
        if (what == 1) {
            if (word == 0 && s->key_held != 0) {
                digit(window, s, s->held_key, true);
            } else if ((word == 1 || word == 2) && s->key_held != 0) {
                s->key_held = 0;
                ui_post_event_code6();
            } else if (word > 2) {
                evlog_record_input(1794, CALLER, word, 0);
            }
        } else if (what != 0) {
            evlog_record_input(1801, CALLER, what, 0);
        }
        return 1;
    }
    case SCR_MSG_OPEN: {
        if (m->length >= 12) {
            const u32 id = uimsg_u32(m, 8);
            if (id == 125 || id == 283) {
                return 0;
            }
        }
        list_client_close(&s->view);
        scr_leave_menus(0);
        // The copy must find another screen at the top: one still showing this list would take it
        // again and again.
        if (scr_focus_window_get() == window) {
            scr_window_destroy(window);
        }
        ui_post_refresh_once();
        msg_send_copy(TASK_UIMMI_ENGINE, m);
        return 1;
    }
    case uimsg_1c51::ID: return list_client_on_open_reply(window, m);
    case uimsg_1c53::ID: return list_client_on_page_reply(window, m);
    case uimsg_1c55::ID:
        if (m->length >= 13 && uimsg_u8(m, uimsg_1c55::SLOT) == s->view.slot) {
            list_client_search(window, 0);
            return 1;
        }
        return 0;
    case 0x1CAD:
        if (m->length < 24) {
            return 0;
        }
        scr_result_notice(window, uimsg_u16(m, 12), uimsg_u32(m, 20), uimsg_u32(m, 16));
        return 1;
    case 0x1CAF:
        if (s->head.screen_id == 28) {
            list_on_1caf_screen28(window, m);
        } else {
            scr_request_reply(window, m);
        }
        return 1;
    case 0x1CB0:
        if (m->length < 20) {
            return 0;
        }
        if (uimsg_u32(m, 12) == 0) {
            scr_list_request_1cac(window, uimsg_u16(m, 18), uimsg_u16(m, 16));
        } else if (uimsg_u32(m, 12) == 1) {
            ui_post_refresh_once();
        }
        return 1;
    case 0x1CEC: {
        if (m->length < 20) {
            return 0;
        }
        const u32 what = uimsg_u32(m, 12);
        const u16 value = uimsg_u16(m, 18);
        if (what == 2) {
            UiMessageBuf<20> reply(0x1CED);
            const u8 own = board_local_platform();
            reply.address(own, 0, own, 0);
            reply.put32(12, 0);
            reply.put16(16, uimsg_u16(m, 16));
            reply.put16(18, value);
            msg_send_copy(TASK_PERS, reply.msg());
            list_client_close(&s->view);
            ui_post_refresh_once();
        } else if (what == 3) {
            PwWindow *parent = window->parent;
            list_client_close(&s->view);
            destroy(window);
            scr_open_for(parent, 76, value, board_local_platform());
        } else if (what == 1) {
            s->head.argument = value;
            list_client_open(&s->view, 17, 0, s->head.sel_number);
        }
        return 1;
    }
    case 0x1CFE:
        // The radio side offers a unit to act on: with one announced, its screen opens;
        // otherwise the unit is asked for and the user told.
        if (m->length < 16 || uimsg_u32(m, 12) != 0) {
            return 0;
        }
        if (ui_unit_present()) {
            ui_post_event_code5();
            scr_open_for(nullptr, 276, 0, board_local_platform());
        } else {
            ui_unit_cmd_8();
            ui_post_event_code6();
            scr_notice_with_callback(756, nullptr);
        }
        return 1;
    case 0x1D47:
        if (uisvc_clock_is_valid() != 0) {
            ShowTimedNotice(822);
            destroy(window);
        } else {
            scr_open_local(nullptr, 284, 0);
        }
        return 1;
    case 0x1D0E:
        if (m->length >= 16 && uimsg_u32(m, 12) == 1) {
            ShowTimedNotice(498);
            destroy(window);
        }
        return 1;
    case 0x1D11:
        if (s->view.list_kind != 50) {
            scr_show_dialog_timed(125, 1, 209, nullptr, nullptr, nullptr);
            destroy(window);
        }
        return 1;
    case 0x8004: {
        const u32 key = scr_last_key_code();
        if (key == KEY_UP || key == KEY_DOWN) {
            step(window, s, key, false);
        } else if (key == KEY_LEFT) {
            ui_post_event_code5();
            destroy(window);
        }
        return 1;
    }
    case 0x8005: {
        u32 r = 0;
        list_screen_query(window, LIST_Q_TIMEOUT, &r);
        ui_post_refresh_once();
        return 1;
    }
    case LIST_MSG_TICK: {
        if (s->item_fn == nullptr) {
            return 1;
        }
        u8 out = 0;
        if (s->item_fn(window, LIST_Q_TICK, &out) == 3) {
            s->tick_pending = 1;
            s->activate_done = 1;
            g_tick_flag = 1;
        } else {
            tick_restart(s);
        }
        return 1;
    }
    case SCR_MSG_CLOSE_NOTICE:
        if (m->length >= 13 && uimsg_u32(m, 8) == s->head.screen_id) {
            list_screen_close_if_top(window);
            return uimsg_u8(m, 12);
        }
        return 0;
    case SCR_MSG_DIALOG_REQUEST: scr_dialog_on_request(m, window); return 1;
    case 0x8025:
        ui_post_event_code6();
        destroy(window);
        return 1;
    case 0x8032: ui_post_refresh_once(); return 1;
    case LIST_BOX_MSG_BLINK: repaint(window); return 1;
    default: return 0;
    }
}

const PwColour *colour_of(u32 role) { return role == 1 ? &uisvc_ink : &uisvc_paper; }

}  // namespace

// ---- Creation ---------------------------------------------------------------------------------

ListScreen *list_screen_of(PwWindow *window) {
    UiScreenHead *h = scr_head(window);
    return h != nullptr && h->screen_kind == LIST_SCREEN_KIND ? reinterpret_cast<ListScreen *>(h)
                                                              : nullptr;
}

PwWindow *list_screen_create(PwWindow *parent, u32 screen_id, u32 argument, u32 node) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            evlog_record(LIST_SCREEN_EVLOG_NO_PARENT, CALLER, screen_id, 0);
            return nullptr;
        }
    }
    ScreenParams p{};
    scr_params_init(&p, argument, node);
    scr_params_from_table(&p, screen_id);
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = LIST_SCREEN_KIND;
    head.node = node;
    head.argument = argument;
    head.background_colour = paper_of(4);
    head.foreground_colour = ink_of(5);
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    head.sel_number = 0xFFFF;
    std::memcpy(head.title, p.title, sizeof head.title);
    scr_softkey_label_fill(&head.left_key_label, LABEL_LEFT);
    scr_softkey_label_fill(&head.right_key_label, LABEL_RIGHT);
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(ListScreen));
    if (w == nullptr) {
        return nullptr;
    }
    ListScreen *s = list_screen_of(w);
    s->has_title = p.title[0] != '\0' ? 1 : 0;
    list_box_create(w, 1, &s->box);
    s->first_row = 0;
    const u8 rows = list_box_rows(s->box);
    s->last_row = static_cast<u8>(rows > 0 ? rows - 1 : 0);
    s->empty_text = TEXT_EMPTY;
    s->empty_beep = 1;
    list_client_init(&s->view);
    w->focusable = 1;
    scr_install_handlers(w, list_screen_paint, list_screen_proc);
    return w;
}

void list_screen_first_fill(PwWindow *window) { list_screen_open_generic(window); }

// The generic list screens of the screen table: the list kind of each screen id. Screen 70's list
// is keyed by the selector key's value; screen 77 asks the radio side for its list (0x1CED)
// instead of opening one; any other id maps only the window and its list box.
void list_screen_open_generic(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        evlog_record(LIST_SCREEN_EVLOG_GENERIC_NOT_LIST, CALLER, scr_screen_id(window),
                     scr_screen_kind_of(window));
        return;
    }
    static constexpr struct {
        u16 screen;
        u8 kind;
        u8 entry;  // the direct-entry screen a digit key opens (0 none)
    } kMap[] = {{28, 28, 0},  {61, 18, 0},  {62, 19, 0},  {63, 25, 0},  {64, 26, 0},
                {65, 20, 85}, {66, 21, 0},  {67, 24, 0},  {68, 22, 0},  {69, 23, 0},
                {70, 27, 0},  {76, 17, 0},  {182, 34, 0}, {185, 35, 0}, {190, 37, 0},
                {192, 38, 0}, {275, 40, 0}, {288, 56, 0}, {385, 54, 0}, {386, 53, 0}};
    if (s->head.screen_id == 77) {
        UiMessageBuf<20> m(0x1CED);
        const u8 own = board_local_platform();
        m.address(own, 0, own, 0);
        m.put32(12, 1);
        msg_send_copy(TASK_PERS, m.msg());
        scr_map_windows(window, s->box);
        return;
    }
    for (const auto &e : kMap) {
        if (e.screen == s->head.screen_id) {
            s->head.entry_screen_id = e.entry;
            if (e.screen == 70) {
                u16 value = 0;
                ui_key_selector_value(&value);
                s->head.argument = value;
            }
            list_screen_setup(window, 1, 0, e.kind, nullptr);
            return;
        }
    }
    scr_map_windows(window, s->box);
}

void list_screen_setup(PwWindow *window, u32 title_mode, u32 title_text, u32 list_kind,
                       ListScreenItemFn item_fn) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        evlog_record(LIST_SCREEN_EVLOG_NOT_LIST, CALLER, scr_screen_id(window),
                     scr_screen_kind_of(window));
        return;
    }
    if (title_mode == 1) {
        ScreenParams p{};
        scr_params_init(&p, s->head.argument, s->head.node);
        scr_params_from_table(&p, s->head.screen_id);
        std::memcpy(s->head.title, p.title, sizeof s->head.title);
    } else if (title_mode == 2) {
        scr_get_text(static_cast<u16>(title_text), s->head.title, sizeof s->head.title);
    }
    s->has_title = s->head.title[0] != '\0' ? 1 : 0;
    s->item_fn = item_fn;
    if (list_kind != LIST_CLIENT_NO_KIND) {
        const u8 wrap = s->view.wrap;
        list_client_open(&s->view, list_kind, s->head.argument, s->head.sel_number);
        s->view.wrap = wrap;
    }
    scr_map_windows(window, s->box);
    scr_focus_window(window);
}

void list_screen_set_refresh(PwWindow *window, u32 period_ms, u8 start) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        return;
    }
    s->tick_ms = period_ms;
    if (period_ms == 0) {
        s->tick_pending = 0;
        if (s->tick_timer != nullptr && tmr_is_valid(s->tick_timer) != 0) {
            tmr_delete(&s->tick_timer);
        }
        s->tick_timer = nullptr;
        return;
    }
    if (s->tick_timer == nullptr || tmr_is_valid(s->tick_timer) == 0) {
        s->tick_timer = tmr_create_callback(tick_expired);
    } else {
        tmr_stop(s->tick_timer);
    }
    if (start != 0) {
        tmr_start(s->tick_timer, period_ms);
    }
}

void list_screen_mark_direct_activate(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s != nullptr) s->activate_first = 1;
}

void list_screen_no_wrap(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s != nullptr) s->view.wrap = 0;
}

u8 list_screen_query(PwWindow *window, u32 query, u32 *result) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr || s->item_fn == nullptr) {
        return 0;
    }
    u8 out = 0;
    const u32 answer = s->item_fn(window, query, &out);
    if (answer == 1) {
        ui_post_event_code5();
    } else if (answer == 2) {
        ui_post_event_code6();
    } else if (query == LIST_Q_SELECTION && answer == 4) {
        ui_post_event_start(195);
    }
    if (out == 255) {
        ui_post_refresh_once();
    } else if (out != 0) {
        scr_close_levels(window, out);
    }
    if (result != nullptr) {
        *result = answer;
    }
    return 1;
}

void list_screen_close_if_top(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        return;
    }
    if (scr_window_has_focus(window) != 0) {
        scr_window_destroy(window);
    } else {
        s->close_pending = 1;
    }
}

u8 list_take_tick_flag(void) {
    const u8 f = g_tick_flag;
    g_tick_flag = 0;
    return f;
}

void list_client_activate_current(PwWindow *window) { list_client_activate_at(0, window); }

void list_client_activate_at(s16 offset, PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s != nullptr) {
        list_client_activate(0, offset, s->view.slot, 0);
    }
}

void list_client_search(PwWindow *window, u8 flag) {
    ListScreen *s = list_screen_of(window);
    if (s != nullptr) {
        list_client_search_rows(&s->view, list_box_rows(s->box), flag);
    }
}

// ---- Type-ahead search ------------------------------------------------------------------------

u8 list_search_key(PwWindow *window, u32 key) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr || s->view.search_allowed == 0 || key == 11 || key == 12) {
        return 0;
    }
    ListViewHandle &v = s->view;
    const char ch = key >= 1 && key <= 10 ? static_cast<char>('0' + key - 1) : 0;
    if (v.search_len == 0) {
        if (key == KEY_LEFT) {
            ui_post_event_code6();
            list_box_blink_restart();
            return 1;
        }
        v.search_text[0] = ch;
        v.search_text[1] = '\0';
        v.search_len = 1;
        v.search_restart = 0;
    } else if (key == KEY_LEFT) {
        v.search_text[--v.search_len] = '\0';
        s->cur_row = s->first_row;
        list_client_search(window, 1);
        return 1;
    } else if (v.search_len >= LIST_CLIENT_SEARCH_MAX) {
        ui_post_event_code6();
        list_box_blink_restart();
        return 1;
    } else {
        v.search_text[v.search_len++] = ch;
        v.search_text[v.search_len] = '\0';
    }
    s->cur_row = s->first_row;
    list_client_search(window, 1);
    return 1;
}

// ---- Answers ----------------------------------------------------------------------------------

u8 list_client_on_open_reply(PwWindow *window, const TaskMessage *m) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr || m->length < uimsg_1c51::BYTES) {
        return 0;
    }
    if (uimsg_u8(m, 9) != 0 || s->view.state != LIST_STATE_OPENING ||
        uimsg_u32(m, uimsg_1c51::KIND) != s->view.list_kind) {
        return 0;
    }
    const u8 slot = uimsg_u8(m, uimsg_1c51::SLOT);
    if (uimsg_u8(m, uimsg_1c51::OK) == 0 || slot == LIST_CLIENT_NO_SLOT) {
        destroy(window);
        ShowTimedNotice(TEXT_NO_LIST);
        ui_post_event_code6();
        return 1;
    }
    s->view.slot = slot;
    s->view.owner_node = uimsg_src_node(m);
    s->view.owner_sub = uimsg_src_sub(m);
    s->total = uimsg_u32(m, uimsg_1c51::VALUE);
    s->total2 = uimsg_u32(m, uimsg_1c51::POSITION);
    s->view.state = LIST_STATE_IDLE;
    list_client_step(list_box_rows(s->box), 0, 0, 0, 0, &s->view);
    const u32 pending = list_take_pending_step();
    if (pending != 0) {
        s->view.state = LIST_STATE_IDLE;
        list_client_step(1, pending, 1, 0, 0, &s->view);
    }
    if (s->item_fn != nullptr) {
        u8 out = 0;
        if (s->item_fn(window, LIST_Q_OPENED, &out) == 4) {
            destroy(window);
        }
    }
    return 1;
}

u8 list_client_on_page_reply(PwWindow *window, const TaskMessage *m) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr || m->length < uimsg_1c53::ITEMS ||
        uimsg_u8(m, uimsg_1c53::SLOT) != s->view.slot) {
        return 0;
    }
    list_client_request_done(&s->view);
    u32 count = uimsg_u16(m, uimsg_1c53::COUNT);
    const u32 room = (m->length - uimsg_1c53::ITEMS) / uimsg_1c53::ITEM_BYTES;
    const u32 most = room < uimsg_1c53::ITEMS_MAX ? room : uimsg_1c53::ITEMS_MAX;
    if (count > most) {
        // The radio side's reply is outside input to the screens: no more items than the reply
        // may carry and its length holds.
        evlog_record_input(LIST_SCREEN_EVLOG_COUNT, CALLER, count, m->length);
        count = most;
    }
    const u8 reset = uimsg_u8(m, uimsg_1c53::MARK_STALE);
    const u8 feedback = uimsg_u8(m, uimsg_1c53::TAG);
    if (count == 0) {
        if (s->received == 0) {
            scr_repeat_stop();
            const u32 id = s->head.screen_id;
            const u32 text = id == 65 ? 430 : id == 66 ? 431 : id == 64 ? 180 : id == 182 ? 77 : s->empty_text;
            if (s->empty_beep != 0) {
                ui_post_event_code6();
            }
            ShowTimedNotice(text);
            destroy(window);
            return 1;
        }
        if (s->view.search_len != 0) {
            ui_post_event_code6();
            s->view.search_text[--s->view.search_len] = '\0';
            list_client_search(window, 0);
            return 1;
        }
        if (reset != 0) {
            scr_repeat_stop();
            list_screen_close_if_top(window);
            return 1;
        }
    }
    s->first_page = s->received == 0 ? 1 : 0;
    if ((s->first_page != 0 || reset != 0) && s->view.wrap != 0 && count > 0) {
        const u32 last = count - 1;
        s->last_row = static_cast<u8>(last < s->last_row ? last : s->last_row);
    }
    if (s->first_page != 0) {
        s->received = 1;
        s->several = count > 1 ? 1 : 0;
    }
    if (reset != 0) {
        s->cur_row = s->first_row;
    }
    const s16 moved = static_cast<s16>(uimsg_u16(m, uimsg_1c53::MADE));
    if (uimsg_u32(m, uimsg_1c53::ORIGIN) != 0) {
        evlog_record_input(LIST_SCREEN_EVLOG_STATUS, CALLER, uimsg_u32(m, uimsg_1c53::ORIGIN),
                           s->view.slot);
    } else {
        s->position = static_cast<s16>(s->position + moved);
        if (moved > 0) {
            for (s16 i = 0; i < moved && i < 64; ++i) {
                if (s->cur_row < s->last_row) {
                    ++s->cur_row;
                } else {
                    for (u32 r = s->first_row; r < s->last_row; ++r) s->items[r] = s->items[r + 1];
                    clear_item(s->items[s->last_row]);
                }
            }
        } else if (moved < 0) {
            for (s16 i = 0; i > moved && i > -64; --i) {
                if (s->cur_row > s->first_row) {
                    --s->cur_row;
                } else {
                    for (u32 r = s->last_row; r > s->first_row; --r) s->items[r] = s->items[r - 1];
                    clear_item(s->items[s->first_row]);
                }
            }
        }
    }
    list_box_blink_restart();
    list_screen_layout(window, s, m);
    if (feedback != 0) {
        if (uimsg_u16(m, uimsg_1c53::STEPS) != 0 && moved == 0) {
            UiPostEvent(1, 18, 0);
            scr_repeat_stop();
        } else {
            ui_post_event_code5();
        }
    }
    if (reset != 0) {
        tick_restart(s);
    }
    if (s->view.search_pending != 0) {
        s->view.search_pending = 0;
        list_client_search(window, 0);
    }
    return 1;
}

void list_screen_layout(PwWindow *window, ListScreen *s, const TaskMessage *m) {
    const u32 rows = list_box_rows(s->box);
    u32 count = uimsg_u16(m, uimsg_1c53::COUNT);
    const u32 room = m->length >= uimsg_1c53::ITEMS
                         ? (m->length - uimsg_1c53::ITEMS) / uimsg_1c53::ITEM_BYTES
                         : 0;
    count = count > room ? room : count;
    count = count > uimsg_1c53::ITEMS_MAX ? uimsg_1c53::ITEMS_MAX : count;
    const u32 placement = uimsg_u32(m, uimsg_1c53::MODE);
    if (placement > 1) {
        evlog_record_input(LIST_SCREEN_EVLOG_PLACEMENT, CALLER, placement, 0);
        return;
    }
    if (uimsg_u8(m, uimsg_1c53::MARK_STALE) != 0) {
        for (ListItem &i : s->items) clear_item(i);
    }
    const s32 start = placement == 1 ? static_cast<s32>(s->cur_row) + 1 - static_cast<s32>(count)
                                     : static_cast<s32>(s->cur_row);
    for (u32 i = 0; i < count; ++i) {
        const s32 row = start + static_cast<s32>(i);
        if (row < s->first_row || row > s->last_row || row >= static_cast<s32>(LIST_SCREEN_ITEMS)) {
            continue;
        }
        ListItem &item = s->items[row];
        read_item(m, i, &item);
        if (s->item_fn != nullptr) {
            s->fmt_index = static_cast<u8>(row);
            u8 out = 0;
            s->item_fn(window, LIST_Q_FORMAT, &out);
        } else {
            decorate(s->head.screen_id, &item);
            item.length = static_cast<u8>(std::strlen(item.text));
        }
    }
    if (s->view.list_kind == 48 && list_row_limit() != 0 && list_row_limit() < rows) {
        for (u32 r = list_row_limit(); r < rows && r < LIST_SCREEN_ITEMS; ++r) clear_item(s->items[r]);
    }
    if (s->item_fn != nullptr) {
        u8 out = 0;
        if (s->item_fn(window, LIST_Q_LAID_OUT, &out) == 4) {
            return;
        }
    }
    // Items into list box lines.
    ListBoxLine lines[LIST_LAYOUT_LINES] = {};
    u32 n = 0;
    u32 current_last = 0;
    for (u32 r = s->first_row; r <= s->last_row && r < LIST_SCREEN_ITEMS && n < LIST_LAYOUT_LINES; ++r) {
        const ListItem &item = s->items[r];
        const char *p = item.text;
        bool first_piece = true;
        do {
            const char *nl = std::strchr(p, '\n');
            const u32 len = nl != nullptr ? static_cast<u32>(nl - p) : static_cast<u32>(std::strlen(p));
            ListBoxLine &l = lines[n];
            const bool indent = !first_piece && rows > 2;
            u32 at = 0;
            if (indent) {
                std::memcpy(l.text, "   ", 3);
                at = 3;
            }
            const u32 cap = indent ? INDENT_BYTES : LIST_BOX_TEXT_BYTES - 1;
            str_utf8_copy(l.text + at, p, len < cap ? len : cap, LIST_BOX_TEXT_BYTES - 1 - at);
            l.selected = r == s->cur_row ? 1 : 0;
            if (r == s->cur_row) {
                current_last = n;
            }
            ++n;
            first_piece = false;
            p = nl != nullptr ? nl + 1 : nullptr;
        } while (p != nullptr && n < LIST_LAYOUT_LINES);
    }
    const u32 first_line = current_last < rows ? 0 : current_last - rows + 1;
    const u32 give = n > first_line ? n - first_line : 0;
    list_box_fill(s->box, s->first_row, lines + first_line, give < rows ? give : rows,
                  s->view.search_allowed, s->view.search_len);
    repaint(window);
}

// ---- Painting and events ----------------------------------------------------------------------

void list_screen_paint(PwGC *gc) {
    if (gc == nullptr) {
        return;
    }
    PwWindow *w = gc->window;
    ListScreen *s = list_screen_of(w);
    if (s == nullptr) {
        return;
    }
    if (s->item_fn != nullptr) {
        u8 out = 0;
        s->item_fn(w, LIST_Q_PAINT, &out);
    }
    const ListItem *cur = current_item(s);
    if (s->has_title != 0) {
        const u32 id = s->head.screen_id;
        const bool marked =
            (id == 385 || id == 386 || id == 275) && cur != nullptr && (cur->flags0 & 0x10u) != 0;
        // Set again only when the bar shows something else: each setting asks for a redraw.
        const TitleBar *bar = scr_title_bar_record();
        if (bar == nullptr || std::strcmp(bar->text, s->head.title) != 0 ||
            std::strcmp(bar->right_text, marked ? "M" : "") != 0 ||
            bar->alignment != uisvc_title_alignment(w) || bar->busy_mark != s->title_busy_mark) {
            scr_title_bar_set(uisvc_title_alignment(w), 1, s->title_busy_mark, s->head.title,
                              s->head.background_colour);
            if (marked) {
                scr_title_bar_set_right("M");
            }
        }
    }
    gc->pen = colour_of(s->head.background_colour);
    scr_clear_window(gc);
    // Without the title bar the title takes its rows above the list box.
    if (s->has_title != 0 && scr_title_bar_window() == nullptr) {
        gc->pen = colour_of(s->head.foreground_colour);
        uisvc_gc_set_font(gc, 1);
        scr_draw_text(gc, 2, static_cast<s16>(uisvc_font_ascent(w, 1) + 1), s->head.title);
    }
    u8 left_arrow = 1;
    u8 right_arrow = 1;
    if (s->view.wrap == 0 && cur != nullptr) {
        left_arrow = (cur->flags1 & FIRST_OF_LIST) != 0 ? 0 : 1;
        right_arrow = (cur->flags1 & LAST_OF_LIST) != 0 ? 0 : 1;
    }
    ScrSoftKeyLabel left = s->head.left_key_label;
    ScrSoftKeyLabel right = s->head.right_key_label;
    if (s->view.search_len != 0) {
        SoftkeyLabel l{};
        scr_get_softkey_label(LABEL_DELETE, &l);
        std::memset(left.bytes, 0, sizeof left.bytes);
        str_utf8_lcpy(reinterpret_cast<char *>(left.bytes + 1), l.text, SCR_SOFTKEY_CHARS + 1);
    }
    if (s->received == 0) {
        std::memset(right.bytes, 0, sizeof right.bytes);
    }
    scr_softkey_bar_set(&left, &right, left_arrow, right_arrow, s->head.background_colour, 0);
}

s32 list_screen_proc(PwEvent *e) {
    if (e == nullptr) {
        return 0;
    }
    PwWindow *window = e->window;
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(window);
        }
        return 1;
    }
    switch (e->type) {
    case PW_EV_KEY:
        scr_timeout_stop();
        return keys(window, s, e->value);
    case PW_EV_KEY_RELEASE: {
        scr_timeout_start(0);
        const u32 code = key_word_code(e->value);
        if ((code >= 1 && code <= 10) || code == KEY_UP || code == KEY_DOWN) {
            tick_restart(s);
        }
        return 1;
    }
    case PW_EV_USER:
        if (e->value == 1) {
            pw_window_destroy(window);
        }
        return 1;
    case PW_EV_FOCUS_IN: {
        if (s->close_pending != 0) {
            u8 b[16] = {};
            auto *m = reinterpret_cast<TaskMessage *>(b);
            m->length = sizeof b;
            m->id = SCR_MSG_CLOSE_NOTICE;
            be32_put(b + 8, s->head.screen_id);
            b[12] = 1;
            msg_send_copy(TASK_UIMMI_ENGINE, m);
        }
        if (s->has_title != 0) {
            scr_switch_to_title_bar();
        } else {
            scr_hide_top_bars();
        }
        scr_softkey_bar_show();
        if (uisvc_key_state(LIST_TICK_INPUT_A) == 1 && uisvc_key_state(LIST_TICK_INPUT_B) == 1) {
            tick_restart(s);
        }
        u32 r = 0;
        list_screen_query(window, LIST_Q_TOP, &r);
        return 1;
    }
    case PW_EV_FOCUS_OUT: tick_stop(s); return 1;
    case PW_EV_DESTROY:
        // The layout changed (or the screen goes): its colours are read again.
        s->head.background_colour = paper_of(4);
        s->head.foreground_colour = ink_of(5);
        return 1;
    case PW_EV_UNLINKED: {
        if (s->tick_timer != nullptr && tmr_is_valid(s->tick_timer) != 0) {
            tmr_delete(&s->tick_timer);
        }
        list_client_close(&s->view);
        if (s->item_fn != nullptr) {
            u8 out = 0;
            s->item_fn(window, LIST_Q_DESTROY, &out);
        }
        scr_window_free(window);
        return 1;
    }
    case PW_EV_MESSAGE:
        return e->message != nullptr ? messages(window, s, reinterpret_cast<const TaskMessage *>(e->message))
                                     : 0;
    default: return 1;
    }
}
