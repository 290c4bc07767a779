// ui/screens/scr_device_dialogs.cpp
#include "ui/screens/scr_device_dialogs.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/engine/ui_params.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 TEXT_NO_NAME = 942;
constexpr u32 EVENT_LINK_TONE = 133;
constexpr u32 EVENT_NONE = 0;
constexpr u32 TEXT_BYTES = 73;
constexpr u32 MENU_TARGET = 211;
constexpr u32 QUESTION_CODE = 21;

enum Handler : u8 { H_NONE, H_BACK, H_SINGLE, H_QUIET, H_CONNECTED, H_QUESTION, H_DEFERRED };

struct Kind {
    u32 text;  // 0: no dialog
    u32 style;
    Handler handler;
    u32 event;  // 0: none
};
// Kinds 0 to 23; kinds 4, 10, 13, 16 and 20 are finished in scr_device_dialog.
constexpr Kind KINDS[24] = {
    {0, 0, H_NONE, 0},        {0, 0, H_NONE, 0},        {581, 4, H_BACK, 195},
    {0, 0, H_NONE, 0},        {502, 2, H_BACK, 0},      {504, 4, H_BACK, 195},
    {956, 4, H_BACK, 195},    {595, 4, H_SINGLE, 132},  {0, 0, H_NONE, 0},
    {505, 2, H_BACK, 0},      {0, 0, H_NONE, 0},        {503, 2, H_QUIET, 132},
    {0, 0, H_NONE, 0},        {0, 0, H_NONE, 0},        {0, 0, H_NONE, 0},
    {618, 5, H_BACK, 56},     {939, 2, H_BACK, 132},    {940, 2, H_BACK, 132},
    {0, 0, H_NONE, 195},      {944, 13, H_BACK, 195},   {964, 1, H_BACK, 0},
    {1031, 2, H_BACK, 0},     {700, 5, H_NONE, 195},    {1033, 12, H_QUESTION, 133},
};

Timer *g_tone_timer;
u8 g_status_busy;

struct StateDialog {
    u32 state, screen, text;
};
constexpr StateDialog STATE_DIALOGS[] = {
    {1, 314, 596},  {4, 314, 597},  {9, 317, 599},  {10, 317, 597}, {13, 317, 600},
    {14, 315, 601}, {15, 314, 609}, {16, 314, 612}, {17, 314, 613}, {18, 314, 943},
};

// What a deferred dialog shows when its timer runs out.
struct Deferred {
    u32 kind, value, state;
};
static_assert(sizeof(Deferred) == 12);
Deferred g_replacement;

void tone_now(void *) { UiPostEvent(1, EVENT_LINK_TONE, 0); }
void tone_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, tone_now); }

u32 back_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = static_cast<u8>(scr_device_close_depth(window, 0, 0)); return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = static_cast<u8>(scr_device_close_depth(window, 0, 0)); return DLG_ACT_3;
    case DLG_CODE_DESTROY: bt_ui_post_state14_notice(); return DLG_ACT_HANDLED;
    default: return DLG_ACT_HANDLED;
    }
}

u32 single_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = static_cast<u8>(scr_device_close_depth(window, 0, 1)); return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = static_cast<u8>(scr_device_close_depth(window, 0, 1)); return DLG_ACT_3;
    case DLG_CODE_DESTROY: bt_ui_post_state14_notice(); return DLG_ACT_HANDLED;
    default: return DLG_ACT_HANDLED;
    }
}

u32 quiet_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1:
    case DLG_CODE_SOFTKEY2: *io = 0; return DLG_ACT_INVALID;
    case DLG_CODE_TIMER: *io = static_cast<u8>(scr_device_close_depth(window, 0, 0)); return DLG_ACT_3;
    case DLG_CODE_DESTROY: bt_ui_post_state14_notice(); return DLG_ACT_HANDLED;
    default: return DLG_ACT_HANDLED;
    }
}

u32 connected_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = static_cast<u8>(scr_device_close_depth(window, 1, 0)); return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = static_cast<u8>(scr_device_close_depth(window, 1, 0)); return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

u32 question_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1:
    case DLG_CODE_SOFTKEY2:
        *io = 1;
        bt_ui_send_request(QUESTION_CODE, code == DLG_CODE_SOFTKEY1 ? 0 : 1, nullptr);
        return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = 1; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

void show_replacement(void *) {
    const Deferred d = g_replacement;
    (void)scr_device_dialog(d.kind, "", d.value, d.state);
}

u32 deferred_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_TIMER: {
        const Deferred *d = static_cast<const Deferred *>(scr_owned_buffer(window));
        if (d != nullptr) {
            g_replacement = *d;
            msg_post_call(TASK_UIMMI_ENGINE, show_replacement);  // once this dialog has gone
        }
        scr_window_destroy(window);
        *io = 0;
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY1: *io = static_cast<u8>(scr_device_close_depth(window, 0, 0)); return DLG_ACT_VALID;
    default: return DLG_ACT_HANDLED;
    }
}

UiDialogHandler handler_of(Handler h) {
    switch (h) {
    case H_BACK: return back_handler;
    case H_SINGLE: return single_handler;
    case H_QUIET: return quiet_handler;
    case H_CONNECTED: return connected_handler;
    case H_QUESTION: return question_handler;
    case H_DEFERRED: return deferred_handler;
    case H_NONE:
    default: return nullptr;
    }
}

// The dialog text: the UI text with "%s" taking the strings in turn (never another conversion).
void compose(u32 text_id, const char *s1, const char *s2, char *out, u32 size) {
    char format[TEXT_BYTES] = {};
    scr_get_text(static_cast<u16>(text_id), format, sizeof format);
    (void)scr_dialog_format_strings(format, s1, s2, nullptr, out, size);
}

u8 show(u32 text_id, const char *s1, const char *s2, u32 style, Handler handler, u32 event,
        u8 tone) {
    if (tone != 0) {
        scr_device_link_tone();
    }
    PwWindow *w = scr_dialog_create(scr_active_window(), SCR_DEVICE_DIALOG, 0, scr_owner_word());
    if (w == nullptr) {
        return 0;
    }
    if (handler == H_QUESTION) {
        scr_dialog_set_timed(w, style, SCR_DEVICE_QUESTION_MS);
        scr_dialog_set_left_label(w, 5);
        scr_dialog_set_right_label(w, 64);
    } else {
        scr_dialog_set_timed(w, style, SCR_DIALOG_DEFAULT_MS);
        if (handler != H_QUIET) {
            scr_dialog_set_left_label(w, 4);
        }
    }
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    compose(text_id, s1, s2, text, sizeof text);
    scr_dialog_set_text(w, text);
    if (event != EVENT_NONE) {
        UiPostEvent(1, event, 0);
    }
    scr_dialog_set_handler_and_show(w, handler_of(handler));
    uisvc_backlight_wake(1);
    return 1;
}

// Kinds 10 and 13.
u8 link_result(u32 kind, const char *name, u8 named, u32 value, u32 state) {
    if (PwWindow *open = scr_find_screen_window(SCR_DEVICE_DIALOG); open != nullptr) {
        if (value == 1) {
            scr_dialog_set_handler(open, connected_handler);
        } else {
            scr_dialog_set_handler(open, deferred_handler);
            auto *d = static_cast<Deferred *>(mem_alloc(sizeof(Deferred)));
            if (d != nullptr) {
                *d = {kind, value, state};
                scr_set_owned_buffer(open, d);
            }
        }
        return 0;
    }
    char number[12] = {};
    std::snprintf(number, sizeof number, "%u", value);
    if (value == 1 && named != 0) {
        return show(502, name, nullptr, 2, H_CONNECTED, EVENT_NONE, 1);
    }
    if (value != 0) {
        return show(957, number, nullptr, 2, H_CONNECTED, EVENT_NONE, 1);
    }
    return show(kind == 10 ? 608 : 611, name, nullptr, 4, H_BACK, 195, 0);
}

u8 is_device_menu(PwWindow *w) {
    const UiScreenHead *r = scr_record(w);
    if (r == nullptr) {
        return 0;
    }
    switch (r->screen_id) {
    case SCR_DEVICE_MENU:
    case 309:
    case 413: return 1;
    case 426:
    case 436: return r->left_key_target == MENU_TARGET ? 1 : 0;
    default: return 0;
    }
}

u32 question_status_handler(PwWindow *, u32 code, u8 *io) {
    *io = 0;
    switch (code) {
    case DLG_CODE_SOFTKEY1:
    case DLG_CODE_TIMER:
        if (bt_ui_request7_in_state14() == 0) {
            *io = 1;
        }
        return code == DLG_CODE_SOFTKEY1 ? DLG_ACT_VALID : DLG_ACT_3;
    case DLG_CODE_SOFTKEY2:
        if (bt_ui_request8_in_state14() == 0) {
            *io = 1;
        }
        return DLG_ACT_VALID;
    default: return DLG_ACT_HANDLED;
    }
}

u32 action_status_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2:
        bt_ui_request17();
        *io = 0;
        return DLG_ACT_VALID;
    case DLG_CODE_INACTIVITY: *io = 0; return DLG_ACT_3;
    case DLG_CODE_FOCUS: *io = bt_ui_state_11_or_12() != 0 ? 1 : 0; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

u32 info_status_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 0xFF; return DLG_ACT_VALID;  // a repaint; the dialog stays
    case DLG_CODE_INACTIVITY: *io = 0; return DLG_ACT_3;
    case DLG_CODE_FOCUS: *io = bt_ui_state_11_or_12() != 0 ? 1 : 0; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

u8 device_connected(void) { return bt_ui_value24_is_2(); }

u32 connect_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: {
        const UiDialogRecord *r = scr_dialog_of(window);
        if (r == nullptr || r->head.right_key_label.bytes[1] == 0) {
            return DLG_ACT_INVALID;
        }
        *io = 1;
        if (device_connected() != 0) {
            return DLG_ACT_INVALID;
        }
        bt_ui_select_item(SCR_DEVICE_CONNECT);  // the connect request, with the accept tone
        return DLG_ACT_HANDLED;
    }
    default: return DLG_ACT_HANDLED;
    }
}

PwWindow *connect_hook(PwWindow *, u32, u32, u32) { return scr_device_connect_dialog_open(); }

}  // namespace

u32 scr_device_close_depth(PwWindow *dialog, u8 with_menu_extra, u8 only_to_menu) {
    PwWindow *base = scr_base_window();
    u32 depth = 0;
    for (PwWindow *w = dialog; w != nullptr && w != base && scr_record(w) != nullptr;
         w = w->parent) {
        const UiScreenHead *r = scr_record(w);
        if (r->screen_id == SCR_DEVICE_MENU) {
            return depth;
        }
        if (only_to_menu == 0 && (r->screen_id == 426 || r->screen_id == 436) &&
            r->left_key_target == MENU_TARGET) {
            return depth + (with_menu_extra != 0 ? 2u : 0u);
        }
        ++depth;
    }
    return only_to_menu != 0 ? 1 : depth;
}

void scr_device_link_tone(void) {
    if (g_tone_timer == nullptr || tmr_is_valid(g_tone_timer) == 0) {
        g_tone_timer = tmr_create_callback(tone_expired);
    }
    if (g_tone_timer != nullptr && tmr_is_valid(g_tone_timer) != 0) {
        tmr_start(g_tone_timer, SCR_DEVICE_LINK_TONE_MS);
    } else {
        UiPostEvent(1, EVENT_LINK_TONE, 0);
    }
}

u8 scr_device_dialog(u32 kind, const char *name_in, u32 value, u32 state) {
    if (kind >= 24) {
        evlog_record_input(SCR_DEVICE_EVLOG_KIND, SYS_HERE(), kind, 0);
        return 0;
    }
    if (kind == 21 && scr_active_window() == nullptr) {
        evlog_record_input(SCR_DEVICE_EVLOG_KIND, SYS_HERE(), kind, 1);
        return 0;
    }
    char name[SCR_DEVICE_DIALOG_NAME_MAX + 1] = {};
    if (name_in != nullptr && name_in[0] != '\0') {
        std::strncpy(name, name_in, SCR_DEVICE_DIALOG_NAME_MAX);
    } else {
        scr_get_text(TEXT_NO_NAME, name, sizeof name);
    }
    if (kind == 10 || kind == 13) {
        const u8 named = name_in != nullptr && name_in[0] != '\0' ? 1 : 0;
        return link_result(kind, name, named, value, state);
    }
    const Kind &k = KINDS[kind];
    if (k.text == 0) {
        if (k.event != EVENT_NONE) {
            UiPostEvent(1, k.event, 0);
        }
        return 0;
    }
    char number[12] = {};
    std::snprintf(number, sizeof number, "%u", value);
    switch (kind) {
    case 4:
        return show(k.text, name, nullptr, k.style, state == 4 ? H_CONNECTED : H_BACK, k.event, 1);
    case 16:
        return value == 1 ? show(503, name, nullptr, k.style, k.handler, k.event, 0)
                          : show(939, number, nullptr, k.style, k.handler, k.event, 0);
    case 20: return show(k.text, name, number, k.style, k.handler, k.event, 0);
    default: return show(k.text, name, nullptr, k.style, k.handler, k.event, 0);
    }
}

void scr_device_dialogs_reset_for_tests(void) {
    if (g_tone_timer != nullptr && tmr_is_valid(g_tone_timer) != 0) {
        tmr_delete(&g_tone_timer);
    }
    g_tone_timer = nullptr;
    g_replacement = {};
    g_status_busy = 0;
}

u32 scr_device_status_text(u32 state) {
    for (const StateDialog &d : STATE_DIALOGS) {
        if (d.state == state) {
            return d.text;
        }
    }
    return 0;
}

u32 scr_device_status_close_walk(void *, PwWindow *window) {
    switch (scr_screen_id(window)) {
    case SCR_DEVICE_DIALOG:
    case SCR_DEVICE_CONNECT:
    case 314:
    case 315:
    case 316:
    case 317: scr_window_destroy(window); return 0;
    default: return 1;
    }
}

void scr_device_status_show(u32 state, const char *device_text) {
    const StateDialog *d = nullptr;
    for (const StateDialog &e : STATE_DIALOGS) {
        if (e.state == state) {
            d = &e;
        }
    }
    if (d == nullptr) {
        return;
    }
    g_status_busy = 1;
    u8 shown = 0;
    if (d->screen == SCR_DEVICE_STATUS_QUESTION) {
        shown = scr_active_screen_id() != SCR_DEVICE_DIALOG ? 1 : 0;
    } else {
        // The parent is read before the window goes: a destroyed window is not walked further.
        for (PwWindow *w = scr_active_window(); w != nullptr && w != scr_base_window();) {
            PwWindow *parent = w->parent;
            if (scr_device_status_close_walk(nullptr, w) != 0) {
                break;
            }
            w = parent;
        }
        shown = is_device_menu(scr_active_window());
    }
    if (shown != 0 && scr_device_status_open(d->screen, d->text, device_text) != nullptr) {
        uisvc_backlight_wake(1);
    }
    g_status_busy = 0;
}

PwWindow *scr_device_status_open(u32 screen_id, u32 text_id, const char *device_text) {
    UiDialogHandler handler = nullptr;
    switch (screen_id) {
    case SCR_DEVICE_STATUS_QUESTION: handler = question_status_handler; break;
    case SCR_DEVICE_STATUS_ACTION: handler = action_status_handler; break;
    case SCR_DEVICE_STATUS_INFO: handler = info_status_handler; break;
    default: fatal(316, screen_id, SYS_HERE());  // the dispatcher never passes another
    }
    PwWindow *w = scr_dialog_create(scr_active_window(), screen_id, 0, scr_owner_word());
    if (w == nullptr) {
        return nullptr;
    }
    if (screen_id == SCR_DEVICE_STATUS_QUESTION) {
        scr_dialog_set_timed(w, 1, SCR_DEVICE_QUESTION_MS);
        scr_dialog_set_left_label(w, 8);
        scr_dialog_set_right_label(w, 26);
    } else {
        scr_dialog_set_mode(w, 3);
        scr_dialog_set_style(w, 1);
        scr_dialog_set_left_label(w, 4);
        if (screen_id == SCR_DEVICE_STATUS_ACTION) {
            scr_dialog_set_right_label(w, 2);
        }
    }
    char text[SCR_DEVICE_STATUS_TEXT_BYTES] = {};
    compose(text_id, device_text != nullptr ? device_text : "", nullptr, text, sizeof text);
    scr_dialog_set_text(w, text);
    scr_dialog_set_handler_and_show(w, handler);
    return w;
}

u8 scr_device_status_busy(void) { return g_status_busy; }

PwWindow *scr_device_connect_dialog_open(void) {
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create(scr_active_window(), SCR_DEVICE_CONNECT, 0, scr_owner_word());
    if (w == nullptr) {
        return nullptr;
    }
    const u8 connected = device_connected();
    scr_dialog_set_title_from_row(w);
    scr_dialog_set_timed(w, 1, SCR_DEVICE_QUESTION_MS);
    scr_dialog_set_left_label(w, 1);
    if (connected == 0) {
        scr_dialog_set_right_label(w, 40);
    }
    if (UiDialogRecord *r = scr_dialog_of(w); r != nullptr) {
        r->ok_is_softkey2 = ui_param_radio_kind_not_1() != 0 ? 0 : 1;
    }
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    scr_get_text(connected == 0 ? 606 : 605, text, sizeof text);
    scr_text_append_line(text, sizeof text, bt_ui_paired_name());
    scr_dialog_set_text(w, text);
    scr_dialog_set_handler_and_show(w, connect_handler);
    return w;
}

void scr_device_dialogs_register(void) {
    const ScrHookPair pairs[] = {{SCR_DEVICE_CONNECT, connect_hook}};
    scr_table_set_hooks(pairs, 1);
}

// ---- The name entry ----------------------------------------------------------------------------

namespace {

constexpr u32 DEVICE_MENU_SCREEN = 293;
constexpr u32 NAME_CODE = 20;

s32 name_entry_fn(PwWindow *, const char *text, u8, u8, u8 modified, u32 event, u8 *out) {
    switch (event) {
    case 0: *out = 1; return 0;
    case 1:
        if (text == nullptr || text[0] == '\0') {
            return 1;
        }
        if (modified != 0) {
            const ListScreen *menu = list_screen_of(scr_find_screen_window(DEVICE_MENU_SCREEN));
            const u8 position =
                menu != nullptr ? static_cast<u8>(static_cast<u16>(menu->position) & 0xFFu) : 0;
            bt_ui_send_request(NAME_CODE, position, text);
            *out = 0;
        } else {
            *out = 1;
        }
        return 0;
    case 10: return 3;
    default: return 2;
    }
}

}  // namespace

PwWindow *scr_device_name_entry(const char *name) {
    PwWindow *w = text_entry_create(nullptr, 0);
    if (w == nullptr) {
        return nullptr;
    }
    text_entry_set_min_len(w, 1);
    char title[40] = {};
    scr_get_text(1030, title, sizeof title);
    return text_entry_open_bytes(w, 0, title, name != nullptr ? name : "", 32, 1, 1, 21,
                                 name_entry_fn);
}
