// ui/screens/scr_layer_ops.cpp
#include "ui/screens/scr_layer_ops.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_styles.h"
#include "ui/screens/scr_title_bar.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_screen.h"

// 0x1C3F selects the current head's option: its key byte (13, the byte the status preview reads
// too) names the slot, and the 84 bytes from offset 16 become the head's option record; a short
// message gives zeros past its end and is recorded.
void scr_handle_1c3f(u8, const TaskMessage *message) {
    constexpr u32 KEY_AT = 13;
    constexpr u32 RECORD_AT = 16;
    u8 record[SCR_HEAD_SLOT_RECORD_BYTES] = {};
    const u32 held = message->length > RECORD_AT ? message->length - RECORD_AT : 0;
    if (held < SCR_HEAD_SLOT_RECORD_BYTES) {
        evlog_record_input(SCR_REQ_EVLOG_RECORD_SHORT, SYS_HERE(), message->length, 0);
    }
    std::memcpy(record, uimsg_bytes(message) + RECORD_AT,
                held < SCR_HEAD_SLOT_RECORD_BYTES ? held : SCR_HEAD_SLOT_RECORD_BYTES);
    scr_head_slot_select(0, uimsg_u8(message, KEY_AT), record);
}
// 0x1C40 loads the slot table of the head that sent it; the entry screen is announced again when
// the head is known.
u8 scr_handle_1c40(const TaskMessage *message) {
    return scr_head_slots_load(message) != 0 ? 1 : 0;
}
void scr_open_requested(const TaskMessage *message) { scr_open_from_message(message); }
// The home screen shows that the unit is on its way down (its title becomes the wait text).
void scr_shutdown_notice(u32 flag) { scr_home_please_wait(flag != 0 ? 1 : 0); }
namespace {

constexpr u32 DISPLAY_TIMER_MS = 2100;
constexpr u32 DISPLAY_MODE_CALL_TEXTS = 2;  // 2 the call's texts, 3 and 4 its title view
constexpr u32 DISPLAY_MODE_CALL_TITLE_LAST = 4;

Timer *g_display_timer;

// The call's lines stay for the timer's 2.1 s after a call ended; then, unless another call has
// come meanwhile, the home screen leaves the call's texts and title for its own lines. The head's
// information text of a call end (display mode 1) stays.
void display_timer_step(void) {
    PwWindow *w = home_window();
    HomeRecord *r = home_record(w);
    const u32 mode = display_mode_get();
    if (r == nullptr || ui_call_state() != 0 || mode < DISPLAY_MODE_CALL_TEXTS ||
        mode > DISPLAY_MODE_CALL_TITLE_LAST) {
        return;
    }
    display_mode_clear();
    home_compose(r, w);
}

// In the timer's context: only a deferred call leaves it.
void display_timer_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { display_timer_step(); });
}

}  // namespace

namespace {
u8 g_two_displays;
}  // namespace

void scr_dual_display_begin(u32) { g_two_displays = 1; }
void scr_single_display_return(u32) { g_two_displays = 0; }
u8 scr_two_displays(void) { return g_two_displays; }
void scr_display_restart(void) {
    PwWindow *root = scr_root_window();
    if (root != nullptr) {
        pw_window_redraw(root);
    }
}

void scr_display_timer(u32 flag) {
    if (flag != 0) {
        return;  // the check: the timer goes on as it is
    }
    if (g_display_timer == nullptr || tmr_is_valid(g_display_timer) == 0) {
        g_display_timer = tmr_create_callback(display_timer_expired);
    }
    tmr_start(g_display_timer, DISPLAY_TIMER_MS);
}
namespace {
u8 g_style_flag;
}  // namespace
// Internal message 0x805C: the style flag turns over and the styles take the new value.
void scr_style_toggle(void) {
    g_style_flag = g_style_flag != 0 ? 0 : 1;
    scr_set_style_flag(g_style_flag);
}
u8 scr_style_flag_toggled(void) { return g_style_flag; }
// The remote screen link switched on: the active screen is drawn again in full, described to the
// peer on the way, and the pass's end reports the layer ready to the engine (0x8402). Switched
// off, the next repaint describes nothing.
void scr_remote_link_switch(u32 on) {
    if (on != 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_REDRAW, 1);
    }
}
namespace {
u8 g_close_marked;
}
// The pending window is the dialog at the top: it is sent user event 1 (value 1), which closes it,
// and the close is marked.
void scr_close_pending_set(void) {
    PwWindow *w = scr_focus_window_get();
    if (w != nullptr && scr_screen_kind_of(w) == 7) {
        pw_window_send_user_event(w, 1, 1);
    }
    g_close_marked = 1;
}
u8 scr_close_pending_marked(void) { return g_close_marked; }
void scr_bars_restore(u32) {
    scr_title_bar_hide();
    scr_status_bar_show();
}
void scr_switch_to_title_bar(void) {
    scr_status_bar_hide(1);
    scr_title_bar_show();
}
void scr_hide_top_bars(void) {
    scr_status_bar_hide(0);
    scr_title_bar_hide();
}

namespace {
u32 g_call_marks[2];
// The screens waiting for a status preview. One request is pending at a time, so a few places
// are plenty; a screen already waiting takes no second place.
constexpr u32 PREVIEW_WAITERS = 4;
PwWindow *g_preview_waiting[PREVIEW_WAITERS];
}  // namespace

void scr_call_marks_clear(void) {
    g_call_marks[0] = 0;
    g_call_marks[1] = 0;
}

void scr_preview_wait(PwWindow *screen) {
    if (screen == nullptr) {
        return;
    }
    PwWindow **free_place = nullptr;
    for (PwWindow *&w : g_preview_waiting) {
        if (w == screen) {
            return;
        }
        if (w == nullptr && free_place == nullptr) {
            free_place = &w;
        }
    }
    if (free_place == nullptr) {
        evlog_record(SCR_LAYER_EVLOG_PREVIEW_FULL, SYS_HERE(), 0, 0);
        return;
    }
    *free_place = screen;
}

// No screen keeps its binding past the release: a waiting screen always drops it.
u8 scr_preview_release(PwWindow *screen) {
    if (screen == nullptr) {
        for (PwWindow *&w : g_preview_waiting) {
            w = nullptr;
        }
        return 1;
    }
    for (PwWindow *&w : g_preview_waiting) {
        if (w == screen) {
            w = nullptr;
            return 1;
        }
    }
    return 0;
}

namespace {
u8 g_notice_flag;
}  // namespace
void scr_notice_flag_set(u8 flag) { g_notice_flag = flag; }
u8 scr_notice_flag(void) { return g_notice_flag; }

namespace {
u8 g_report_flag;
}  // namespace

u8 scr_report_flag(void) { return g_report_flag; }
void scr_set_report_flag(u8 value) { g_report_flag = value; }

void scr_layer_reset_for_tests(void) {
    g_style_flag = 0;
    scr_call_marks_clear();
    scr_preview_release(nullptr);
}
