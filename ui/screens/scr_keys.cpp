// ui/screens/scr_keys.cpp
#include "ui/screens/scr_keys.h"

#include "ui/pw/pw_window.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/scr_dialogs.h"

namespace {
constexpr u32 KEY_23 = 23;
constexpr u32 KEY_BRIGHT_UP = 28;
constexpr u32 KEY_BRIGHT_DOWN = 29;
constexpr u32 KEY_RELEASED = 30;  // the last key code after a release
constexpr u32 ACTION_PLAIN = 3;
}  // namespace

// The engine has no key restriction: every key is deliverable.
u8 scr_key_is_deliverable(u32) { return 1; }

// The digit entry's screens 130 and 134 in their mode 1, and a list screen holding its left key,
// take keys only as held-key events; neither of those modes exists in the screens built, so every
// key is taken as it is pressed.
u8 scr_key_held_only(u32) { return 0; }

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
        if (code == KEY_23) {
            pw_window_bubble_key(focus, key_make_word(KEY_23, 0, body->value));
        } else if (code == KEY_BRIGHT_UP || code == KEY_BRIGHT_DOWN) {
            // The brightness keys never reach a window: they step the level and show it.
            scr_level_step(code == KEY_BRIGHT_UP ? 1 : 0);
            scr_level_dialog_request();
        } else if (code >= 13 && code <= 16) {
            pw_window_bubble_key(focus, key_make_word(code, 0, ACTION_PLAIN));
        } else if (scr_key_is_deliverable(code) != 0 && scr_key_held_only(code) == 0) {
            pw_window_bubble_key(focus, key_make_word(code, 0, ACTION_PLAIN));
        }
        return;
    case KEY_EVENT_RELEASE:
        if (code == KEY_23) {
            pw_window_bubble_key_release(focus, key_make_word(KEY_23, 1, ACTION_PLAIN));
        } else if (scr_key_is_deliverable(code) != 0) {
            pw_window_bubble_key_release(focus, key_make_word(code, 1, ACTION_PLAIN));
        }
        scr_last_key_set(KEY_RELEASED, body->node);
        scr_repeat_stop();  // a release ends the key's repeat
        return;
    default:
        // Held-key events reach only the screens that take a key as such an event.
        if (scr_key_held_only(code) != 0) {
            scr_key_deliver(display, body->kind, code);
        }
        return;
    }
}

u32 scr_active_template(void) { return scr_focused_kind(); }

// The screen layer is busy while a list screen at the top is at work (a request outstanding).
u8 scr_busy_flag(void) {
    const UiScreenHead *r = scr_record(scr_focus_window_get());
    return r != nullptr && r->screen_kind == 4 && r->busy != 0 ? 1 : 0;
}
// MINIMAL BODY until the screen layer's stop is built: the screens stay as they are.
void scr_layer_stop(void) {}
// MINIMAL BODY until the key repeat tick is built: keys do not repeat.
void scr_repeat_stop(void) {}
// MINIMAL BODY until the screen timeout is built: no screen times out.
void scr_timeout_start(u32) {}
// MINIMAL BODY until the screen timeout is built: no screen times out.
void scr_timeout_stop(void) {}
// MINIMAL BODY until the status indicators are built: there is no indicator 5.
void scr_ind5_update(void) {}
// MINIMAL BODY until message composing is built: no status request.
void msg_status_request(void) {}
// MINIMAL BODY until two displays are built: one display only.
void scr_second_display_refresh(void) {}
