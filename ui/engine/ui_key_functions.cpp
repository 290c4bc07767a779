// ui/engine/ui_key_functions.cpp
#include "ui/engine/ui_key_functions.h"

#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_battery.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_lock.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_lock_state.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_vann.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_table.h"

namespace {

constexpr u32 RECORD_KEYS = 0x20FFF;
constexpr u32 FIELD_KEY_SLOT0 = 0x20F00;
constexpr u32 FIELD_KEY_NUMBER = 0x20F04;
constexpr u32 FIELD_KEY_HEAD_TYPE = 0x20F05;
constexpr u32 FIELD_ASSIGN_ID = 0x20E00;
constexpr u32 FIELD_ASSIGN_TYPE = 0x20E01;
constexpr u32 RECORD_FUNCS = 0x218FF;
constexpr u32 FIELD_FUNC_ACTION = 0x21800;
constexpr u32 FIELD_FUNC_PARAM1 = 0x21801;
constexpr u32 FIELD_FUNC_HEAD_TYPE = 0x21804;
constexpr u32 FIELD_FUNC_ASSIGN_ID = 0x21805;
constexpr u32 FIELD_LIST_ON = 0x25200;
constexpr u32 FIELD_LIST = 0x25201;
constexpr u32 FIELD_FUNCTION49 = 0x2262E;
constexpr u32 NOTICE_REFUSED = 209;
constexpr u32 TEXT_NOT_AVAILABLE = 951;  // function 19 without its screen
constexpr u32 HOLD_EVENT_KEY = 9;  // the radio hold handshake's release asked for by a key
// The two-choice screen of function 49 (its id is its title's text id), its two choices (text
// ids and values) and the screen each choice opens.
constexpr u32 SCREEN_CHOICE49 = 387;
constexpr u32 TEXT_CHOICE49 = 387;
constexpr u32 CHOICE49_OPEN = 73;
constexpr u32 CHOICE49_OTHER = 74;
constexpr u32 SCREEN_FUNCTION49 = 275;
constexpr u32 SCREEN_FUNCTION49_OTHER = 385;
constexpr u32 EVENT_ACCEPT = 5;
constexpr MessageId MSG_FUNCTION53 = 0x805C;

struct Marks {
    u8 done;
    u8 forwarded;
    Timer *window;
};
Marks g_marks;

// Table C: function code to action code.
struct CodePair {
    u8 function;
    u8 action;
};
constexpr CodePair kActionByFunction[] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 8},
    {38, 10}, {41, 13}, {42, 14}, {44, 19}, {45, 18}, {46, 20}, {47, 21}, {48, 16},
    {49, 17}, {53, 22}, {54, 23}, {55, 24}, {56, 27}, {58, 33}, {59, 34}, {60, 39},
    {61, 37}, {68, 48}, {99, 54}};

// Key fields need database 2; closed while a key is decoded is our own start order gone wrong.
void require_db(void) {
    if (ui_config_open() == 0) {
        fatal(UI_CONFIG_DB, 0, SYS_HERE());
    }
}
u32 read16(u32 field, u16 instance) {
    return db_read_field(nullptr, field, instance, 0, 16, false, false) & 0xFFFF;
}

void refuse(void) { ui_post_event_code6(); }
void refuse_209(void) {
    ui_post_event_code6();
    ShowTimedNotice(NOTICE_REFUSED);
}
bool allowed(void) {
    const u32 s = scr_focused_kind();  // the home screen (1) or a kind-2 screen has the focus
    return s == 1 || s == 2;
}
bool available(u32 screen) { return scr_screen_available(screen, 0, 0) != 0; }
void open_or_refuse(u32 action, bool ok) {
    if (ok) {
        ui_key_open_screen(action);
    } else {
        refuse();
    }
}

bool window_running(void) {
    return g_marks.window != nullptr && tmr_is_valid(g_marks.window) != 0 &&
           tmr_is_running(g_marks.window) != 0;
}
void window_restart(void) {
    if (g_marks.window == nullptr || tmr_is_valid(g_marks.window) == 0) {
        g_marks.window = tmr_create_callback([] {});  // its end does nothing
    }
    tmr_start(g_marks.window, UI_KEY_DOUBLE_PRESS_MS);
}

// The announcements of the current state: the channel and the zone count as changed, so both
// are announced again.
void announce_current(void) {
    uisvc_vann_forget_channel();
    uisvc_vann_forget_zone();
    uisvc_vann_zone_if_changed();
    uisvc_vann_channel_if_changed(0);
}

void forward(u16 id, u32 key) {
    uimsg_send_1c78(id, 0, key);
    g_marks.forwarded = 1;
    g_marks.done = 1;
}

// Functions a busy engine refuses.
bool busy_refuses(u32 f) {
    if (ui_hs_lamp12_on(ui_current_head()) != 0) {
        return f == 13 || f == 15 || f == 16 || f == 17;
    }
    if (ui_emerg_active() != 0 && ui_emerg_is_silent() == 0) {
        return false;
    }
    constexpr u8 kRefused[] = {0, 9, 11, 12, 13, 15, 16, 17, 22, 27, 29, 32, 53, 54};
    for (u8 r : kRefused) {
        if (r == f) {
            return true;
        }
    }
    return false;
}

void radio_assigned(u32 key, u32 kind, u16 id) {
    u32 f = 0;
    const UiKeyEntry *e = ui_key_entry(ui_current_head(), key);
    if (e != nullptr) {
        const UiKeySlot *s = ui_key_slot(const_cast<UiKeyEntry *>(e), kind);
        f = s->assignment_type == 1 ? s->function : 0;
    }
    const bool double_press = f == 50 || f == 51;
    if (double_press && ui_inhibit_b_allows(255) == 0) {
        refuse();
        g_marks.done = 1;
        return;
    }
    if (ui_busy_any() != 0 && busy_refuses(f)) {
        refuse_209();
        g_marks.done = 1;
        return;
    }
    u16 confirm = 0;
    if (ui_key_confirm_id(&confirm) != 0 && confirm == id) {
        u32 text_key = 0;
        const char *text = nullptr;
        if (ui_key_text_pending(&text_key, &text) != 0) {
            scr_key_text_display(text_key, 0, text);  // the engine keeps no value beside it
        }
        g_marks.done = 1;
        return;
    }
    if (!double_press) {
        if (f == 35) {
            ui_post_event_code6();  // the radio side reports no confirm flag to the engine
        }
        forward(id, key);
        return;
    }
    if (uisvc_vann_is_on() != 0) {
        if (!window_running()) {
            window_restart();
            announce_current();
            g_marks.done = 1;
            return;
        }
        window_restart();
        uisvc_vann_cancel_all();
        uisvc_vann_forget_zone();
        forward(id, key);
        return;
    }
    window_restart();
    forward(id, key);
}

void dispatch_49(void) {
    if (!available(275) || scr_active_screen_id() == 275) {
        refuse();
        return;
    }
    ui_post_refresh_once();
    switch (ui_config_field(FIELD_FUNCTION49, 8, 0)) {
    case 1: ui_key_open_screen(49); break;
    case 2:
        scr_post_open(SCREEN_FUNCTION49_OTHER, 0, nullptr);
        ui_post_event_code5();
        break;
    case 3: {
        ScreenDescriptor d{};
        scr_desc_init(&d, SCREEN_CHOICE49, TEXT_CHOICE49, ui_function49_choice);
        scr_desc_add_item(&d, CHOICE49_OPEN, CHOICE49_OPEN);
        scr_desc_add_item(&d, CHOICE49_OTHER, CHOICE49_OTHER);
        scr_desc_post_show(&d, 0);
        ui_post_event_code5();
        break;
    }
    default: refuse(); break;
    }
}

}  // namespace

u32 ui_key_index(u32 code, u32 *index) {
    if (code == 17) {
        *index = 0;
        return 1;
    }
    if (code >= 18 && code <= 22) {
        *index = code - 17;
        return 1;
    }
    if (code >= 1 && code <= 10) {
        *index = code + 5;
        return 1;
    }
    return 0;
}

u16 ui_key_config_current(u32 key, u32 *head_type) {
    const u32 type = ui_key_head_type();
    if (head_type != nullptr) {
        *head_type = type;
    }
    if (!db_is_open(UI_CONFIG_DB)) {
        return UI_KEY_NO_FUNCTION;
    }
    const u16 count = db_record_count(nullptr, RECORD_KEYS);
    for (u16 i = 0; i < count; ++i) {
        if (read16(FIELD_KEY_NUMBER, i) == key && read16(FIELD_KEY_HEAD_TYPE, i) == type) {
            return i;
        }
    }
    return UI_KEY_NO_FUNCTION;
}

u32 ui_key_listed(u32 code) {
    if (!db_is_open(UI_CONFIG_DB) || ui_config_field(FIELD_LIST_ON, 1, 0) == 0 || code == 0) {
        return 0;
    }
    const u8 n = db_field_element_count(nullptr, FIELD_LIST, 0);
    for (u8 i = 0; i < n; ++i) {
        if (db_read_field(nullptr, FIELD_LIST, 0, i, 8, false, false) == code) {
            return 1;
        }
    }
    return 0;
}

// The engine runs no key sequences on this radio.
u32 ui_sequence_state_active(void) { return 0; }

u32 ui_action_by_function(u32 function) {
    for (const CodePair &p : kActionByFunction) {
        if (p.function == function) {
            return p.action;
        }
    }
    return 0;
}

void ui_key_action(u32 code, u32 kind) {
    u32 key = 0;
    if (ui_key_index(code, &key) == 0 || g_marks.forwarded != 0) {
        return;
    }
    u32 head_type = 0;
    const u16 n = ui_key_config_current(key, &head_type);
    if (n == UI_KEY_NO_FUNCTION) {
        return;
    }
    require_db();
    const u16 index = static_cast<u16>(read16(FIELD_KEY_SLOT0 + (kind & 3), n));
    if (index == UI_KEY_NO_FUNCTION) {
        return;
    }
    const u32 type = read16(FIELD_ASSIGN_TYPE, index);
    const u16 id = static_cast<u16>(read16(FIELD_ASSIGN_ID, index));
    if (type == 2) {
        const u16 count = db_record_count(nullptr, RECORD_FUNCS);
        for (u16 i = 0; id != 0 && id != UI_KEY_NO_FUNCTION && i < count; ++i) {
            if (read16(FIELD_FUNC_HEAD_TYPE, i) == head_type &&
                read16(FIELD_FUNC_ASSIGN_ID, i) == id) {
                ui_function_dispatch(read16(FIELD_FUNC_ACTION, i), read16(FIELD_FUNC_PARAM1, i));
                break;
            }
        }
        g_marks.done = 1;
        return;
    }
    if (type == 1) {
        radio_assigned(key, kind & 3, id);
        return;
    }
    g_marks.done = 1;
}

u32 ui_function_dispatch(u32 action, u32 arg) {
    switch (action) {
    case 1: ui_setting_b_toggle(1); break;
    case 2: ui_setting_a_toggle(1); break;
    case 3: ui_setting91_toggle(); break;
    case 4: break;  // the mode toggle: the radio has no such mode
    case 5: ui_setting92_toggle(); break;
    case 6: ui_setting93_step(); break;
    case 7: break;  // the mode start: likewise
    case 8: ui_hold_event(HOLD_EVENT_KEY); break;
    case 9:
    case 11: refuse_209(); break;
    case 10: ui_head_function_query(); break;
    case 13: ui_head_arrangement_step(); break;
    case 14: ui_head_arrangement_reset(); break;
    case 16:  // the key lock, after the acceptance beep
        ui_post_event_code5();
        ui_key_lock_toggle();
        break;
    case 17:
        if (ui_request_toggle() == 0) {
            refuse();
        }
        break;
    case 18:
    case 20:
    case 22:
    case 23: open_or_refuse(action, allowed()); break;
    case 19:
        // The radio offers nothing behind function 19's screen: where the screen could open,
        // the notice says the kind is not available; then the refusal.
        if (allowed()) {
            scr_dial_kind_notice(TEXT_NOT_AVAILABLE);
        }
        refuse();
        break;
    case 21: open_or_refuse(action, allowed() && available(175)); break;
    case 24:
        if (allowed()) {
            ui_key_open_screen(action);
        } else {
            refuse();
        }
        break;
    case 26:
    case 27:
    case 54: refuse(); break;
    case 28:
    case 31: break;  // toggles the radio does not have
    case 29:
        if (uisvc_vann_is_on() != 0) {
            uisvc_vann_announce_zone();
            uisvc_vann_announce_channel();
        } else {
            refuse_209();
        }
        break;
    case 30:
        if (uisvc_vann_is_on() != 0) {
            uisvc_vann_announce_battery(static_cast<u8>(ui_bat_bars()));
        } else {
            refuse_209();
        }
        break;
    case 32: ui_post_event_code5(); break;
    case 33: open_or_refuse(action, allowed() && available(283)); break;
    case 34:
        if (ui_hs_head_type(ui_current_head()) == 2) {
            ui_data_state_set(ui_hs_two_way(ui_current_head()) == 1 ? 0 : 1);
            ui_post_event_code5();
        } else {
            refuse();
        }
        break;
    case 41: open_or_refuse(action, allowed() && available(242)); break;
    case 49: dispatch_49(); break;
    case 50: {
        const u32 s = scr_active_screen_id();
        open_or_refuse(action, available(215) && (allowed() || s == 242 || s == 217 || s == 212));
        break;
    }
    case 52:
        if (uisvc_vann_is_on() != 0) {
            uisvc_vann_announce_type9();
        } else {
            refuse_209();
        }
        break;
    case 53: msg_send_byte(TASK_UIMMI_ENGINE, MSG_FUNCTION53, 0); break;
    default: break;  // 12, 15, 25, 35 to 40, 42 to 48, 51: nothing here
    }
    return action;
}

u32 ui_function49_choice(PwWindow *, u32 value) {
    if (value == CHOICE49_OPEN) {
        scr_post_open(SCREEN_FUNCTION49, 0, nullptr);
    } else if (value == CHOICE49_OTHER) {
        scr_post_open(SCREEN_FUNCTION49_OTHER, 0, nullptr);
    } else {
        return 0;  // the screen offers only these two
    }
    ui_post_event_code5();
    return 0;  // the choice closes its screen
}

void ui_function_by_code(u32 function) {
    const u32 action = ui_action_by_function(function);
    if (action != 0) {
        ui_function_dispatch(action, 0);
    }
}

void ui_key_send_first(u32 key) {
    u32 head_type = 0;
    const u16 n = ui_key_config_current(key, &head_type);
    if (n == UI_KEY_NO_FUNCTION) {
        return;
    }
    constexpr u32 kOrder[] = {2, 3, 0, 1};
    for (u32 slot : kOrder) {
        const u16 index = static_cast<u16>(read16(FIELD_KEY_SLOT0 + slot, n));
        if (index == 0) {
            continue;
        }
        if (index != UI_KEY_NO_FUNCTION) {
            uimsg_send_1c78(static_cast<u16>(read16(FIELD_ASSIGN_ID, index)), 1, key);
        }
        return;
    }
}

void ui_key_open_screen(u32 function) {
    u32 screen = 125;
    switch (function) {
    case 18: screen = 182; break;
    case 19: screen = 180; break;
    case 20: screen = 155; break;
    case 21: screen = 175; break;
    case 22: scr_post_open(134, 0, nullptr); return;
    case 23: scr_post_open(132, 0, nullptr); return;
    case 24: scr_post_open(155, 1, nullptr); return;
    case 33: screen = 283; break;
    case 41: screen = 242; break;
    case 49: screen = 275; break;
    case 50: screen = 215; break;
    default: break;
    }
    UiPostEvent(1, EVENT_ACCEPT, 0);
    scr_post_open(screen, 0, nullptr);
}

void ui_key_mark_done(void) { g_marks.done = 1; }
u8 ui_key_is_done(void) { return g_marks.done; }
void ui_key_forward_clear(void) { g_marks.forwarded = 0; }
u8 ui_key_forwarded(void) { return g_marks.forwarded; }
void ui_key_functions_reset(void) {
    g_marks.done = 0;
    g_marks.forwarded = 0;
    g_marks.window = nullptr;
}
