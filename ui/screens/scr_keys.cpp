// ui/screens/scr_keys.cpp
#include "ui/screens/scr_keys.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_key_gate.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc_home.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_layer_ops.h"

namespace {
constexpr u32 KEY_23 = 23;
constexpr u32 KEY_LEFT = 13;
constexpr u32 KEY_DOWN = 16;
constexpr u32 KEY_BRIGHT_UP = 28;
constexpr u32 KEY_BRIGHT_DOWN = 29;
constexpr u32 KEY_RELEASED = 30;  // the last key code after a release
constexpr u32 ACTION_PLAIN = 3;
constexpr u32 KIND_HOME = 1;
constexpr u32 KIND_LIST = 4;
constexpr u32 KIND_ENTRY = 6;
constexpr u32 HOME_STATE_LAST = 16;
constexpr u32 HOME_STATES_LEFT_KEY = 0x166BA;  // home states in which key 13 is the home's own
constexpr u32 UI_MODE_TOGGLE_OFF = 5;

// A key 13 to 16 was pressed on the home screen while the radio was at rest or in state 4: its
// long press may toggle.
u8 g_key_in_call;

// Keys 13 to 16 on the home screen: the key starts its repeat unless it is a toggle key pressed
// while the radio rests (its long press toggles instead).
void home_nav_key(u32 code) {
    if (scr_focused_kind() != KIND_HOME) {
        g_key_in_call = 0;
        scr_repeat_start(code);
        return;
    }
    const u32 state = home_state_get();
    const u32 radio = ui_radio_state_get();
    if (ui_operational_get() != 1 && state <= HOME_STATE_LAST &&
        ((HOME_STATES_LEFT_KEY >> state) & 1u) != 0 && code == KEY_LEFT) {
        g_key_in_call = 0;
        scr_repeat_start(code);
    } else if (radio == 0 || radio == 4) {
        g_key_in_call = 1;
        if (ui_key_toggle_test(code) == 0) {
            scr_repeat_start(code);
        }
    } else {
        g_key_in_call = 0;
        scr_repeat_start(code);
    }
}
}  // namespace

u8 scr_key_is_deliverable(u32 code) {
    if (ui_key_restricted() == 0) {
        return 1;
    }
    return ui_key_digits_allowed() != 0 && code >= 1 && code <= 12 ? 1 : 0;
}

// The dial entries 130 and 134 in their entry mode 1 take every key only as a held-key event
// (a long press gives a letter); a list screen that holds a waiting key takes its left key so.
u8 scr_key_held_only(u32 code) {
    const UiScreenHead *h = scr_record(scr_focus_window_get());
    if (h == nullptr) {
        return 0;
    }
    if (h->screen_kind == KIND_ENTRY && (h->screen_id == 130 || h->screen_id == 134)) {
        return reinterpret_cast<const UiEntryRecord *>(h)->entry_mode == 1 ? 1 : 0;
    }
    if (h->screen_kind == KIND_LIST && code == KEY_LEFT) {
        const ListScreen *l = list_screen_of(scr_focus_window_get());
        return l != nullptr && l->key_held != 0 ? 1 : 0;
    }
    return 0;
}

u8 scr_key_in_call(void) { return g_key_in_call; }

void scr_key_deliver(PwDisplay *display, u32 event_type, u32 code) {
    if (display == nullptr) {
        return;
    }
    scr_last_key_set(code, scr_last_key_source());
    pw_deliver_key(display, key_make_word(code, event_type, ACTION_PLAIN));
}

// Hands a key event of the engine to the screens: the focus window takes the KeyWord and the
// window library bubbles it to the parents until a procedure takes it.
void scr_key_event(const KeyEventBody *body) {
    if (body == nullptr || scr_display_is_up() == 0) {
        return;
    }
    scr_refresh_if_pending();
    PwWindow *focus = scr_focus_window_get();
    if (focus == nullptr) {
        return;
    }
    PwDisplay *display = scr_display();
    const u32 code = body->code;
    scr_last_key_set(code, body->node);
    switch (body->kind) {
    case KEY_EVENT_PRESS:
        scr_repeat_reset();
        if (code == KEY_23) {
            ui_key23_hook(0);
            if (ui_key23_inhibit() != 0) {
                return;
            }
            ui_key23_action(0, body->value, 1, ui_current_head());
            pw_window_bubble_key(focus, key_make_word(KEY_23, 0, body->value));
        } else if (code == KEY_BRIGHT_UP || code == KEY_BRIGHT_DOWN) {
            // The brightness keys never reach a window: they step the level and show it, and
            // repeat fast while held.
            scr_level_step(code == KEY_BRIGHT_UP ? 1 : 0);
            scr_level_dialog_request();
            scr_repeat_start(code);
            scr_repeat_fast();
        } else if (code >= KEY_LEFT && code <= KEY_DOWN) {
            home_nav_key(code);
            pw_window_bubble_key(focus, key_make_word(code, 0, ACTION_PLAIN));
        } else if (scr_key_is_deliverable(code) != 0 && scr_key_held_only(code) == 0) {
            pw_window_bubble_key(focus, key_make_word(code, 0, ACTION_PLAIN));
        }
        return;
    case KEY_EVENT_RELEASE:
        if (code == KEY_23) {
            ui_key23_action(0, body->value, 0, 0);
            pw_window_bubble_key_release(focus, key_make_word(KEY_23, 1, ACTION_PLAIN));
        } else if (scr_key_is_deliverable(code) != 0) {
            pw_window_bubble_key_release(focus, key_make_word(code, 1, ACTION_PLAIN));
        }
        scr_last_key_set(KEY_RELEASED, body->node);
        scr_repeat_stop();  // a release ends the key's repeat
        return;
    case KEY_EVENT_SHORT:
        if (ui_key_restricted() == 0 && scr_key_held_only(code) != 0) {
            scr_key_deliver(display, body->kind, code);
        }
        return;
    case KEY_EVENT_HOLD:
        if (ui_key_restricted() != 0) {
            return;
        }
        if (ui_key_toggle_test(code) != 0 && ui_get_mode() != UI_MODE_TOGGLE_OFF &&
            (ui_key_toggle_test2(code) != 0 || g_key_in_call != 0)) {
            ui_key_toggle(code);
        }
        if (scr_key_held_only(code) != 0) {
            scr_key_deliver(display, body->kind, code);
        }
        return;
    default: return;
    }
}

u32 scr_active_template(void) { return scr_focused_kind(); }

// The screen layer is busy while a list screen at the top is at work (a request outstanding).
u8 scr_busy_flag(void) {
    const UiScreenHead *r = scr_record(scr_focus_window_get());
    return r != nullptr && r->screen_kind == 4 && r->busy != 0 ? 1 : 0;
}
u8 scr_layer_running(void) { return scr_display_is_up() != 0 ? 1 : 0; }

void scr_layer_stop(void) {
    scr_repeat_stop();
    scr_timeout_stop();
    scr_engine_stop();
    scr_shutdown_display(0);
}
// With two displays the second one (the remote head's, fed by the mirroring) is given the whole
// picture again.
void scr_second_display_refresh(void) {
    if (scr_two_displays() != 0) {
        scr_display_restart();
    }
}
