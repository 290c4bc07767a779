// ui/screens/scr_keys.cpp
#include "ui/screens/scr_keys.h"

#include "ui/pw/pw_window.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

namespace {
constexpr u32 KEY_23 = 23;
constexpr u32 ACTION_PLAIN = 3;
}  // namespace

void scr_key_input(const KeyEventBody *body) {
    if (body == nullptr || scr_display_is_up() == 0) {
        return;
    }
    PwWindow *focus = scr_focus_window_get();
    if (focus == nullptr) {
        return;
    }
    const u32 action = body->code == KEY_23 ? body->value : ACTION_PLAIN;
    scr_last_key_set(body->code, body->node);
    const u32 word = key_make_word(body->code, body->kind, action);
    if (body->kind == KEY_EVENT_RELEASE) {
        pw_window_bubble_key_release(focus, word);
    } else {
        pw_window_bubble_key(focus, word);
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
// MINIMAL BODY until the status indicators are built: there is no indicator 5.
void scr_ind5_update(void) {}
// MINIMAL BODY until message composing is built: no status request.
void msg_status_request(void) {}
// MINIMAL BODY until two displays are built: one display only.
void scr_second_display_refresh(void) {}
