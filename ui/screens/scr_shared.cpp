// ui/screens/scr_shared.cpp
#include "ui/screens/scr_shared.h"

#include "ui/engine/uisvc_geometry.h"

#include "hooks/evlog.h"

#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_stores.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/list_screen.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_lists.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_calls.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_window.h"

#define CALLER __builtin_return_address(0)

namespace {
u8 g_screens_marker = 0;
}  // namespace

u8 scr_marker_get(void) { return g_screens_marker; }
void scr_marker_set(u8 value) { g_screens_marker = value; }

namespace {
u8 g_reply_flags[uimsg_1caf::FLAG_COUNT];

bool is_choice_screen(const UiScreenHead *head) { return head != nullptr && head->screen_kind == 3; }
}  // namespace

u8 scr_reply_flag(u32 n) { return n < uimsg_1caf::FLAG_COUNT ? g_reply_flags[n] : 0; }

void scr_request_reply(PwWindow *window, const TaskMessage *m) {
    if (m == nullptr || m->length < uimsg_1caf::BYTES) {
        evlog_record_input(SCR_SHARED_EVLOG_SHORT, CALLER, m != nullptr ? m->id : 0,
                           m != nullptr ? m->length : 0);
        return;
    }
    for (u32 i = 0; i < uimsg_1caf::FLAG_COUNT; ++i) {
        g_reply_flags[i] = uimsg_u8(m, uimsg_1caf::FLAGS + i);
    }
    if (uimsg_u8(m, uimsg_1caf::DONE) == 0) {
        scr_open_local(window, 428, uimsg_u16(m, uimsg_1caf::NUMBER));
    }
}

void scr_list_reset(PwWindow *window) { scr_list_action_reset(window, 0); }

void scr_list_action_reset(PwWindow *window, u16 action) {
    for (u8 &f : g_reply_flags) {
        f = 0;
    }
    ListScreen *s = list_screen_of(window);
    if (s != nullptr) {
        list_client_action(action, &s->view, 0);
    }
}

void scr_list_action0(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s != nullptr) {
        list_client_action(0, &s->view, 0);
    }
}

void scr_list_take_and_close(PwWindow *window) {
    list_client_activate_current(window);
    scr_window_destroy(window);
}

void scr_list_request_1cac(PwWindow *window, u16 number, u16 second) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr || s->head.list_number != number) {
        evlog_record_input(SCR_SHARED_EVLOG_LIST_NUMBER, CALLER, number,
                           s != nullptr ? s->head.list_number : 0);
        return;
    }
    u32 mode = 0;
    switch (s->view.list_kind) {
    case 21: mode = 1; break;
    case 22: mode = 5; break;
    case 23: mode = 3; break;
    case 24: mode = 4; break;
    default: mode = 0; break;  // kind 20, and the kinds that never receive 0x1CB0
    }
    UiMessageBuf<uimsg_1cac::BYTES> msg(uimsg_1cac::ID);
    const u8 own = board_local_platform();
    msg.address(own, 0, own, 0);
    msg.put16(uimsg_1cac::NUMBER, number);
    msg.put16(uimsg_1cac::SECOND, second);
    msg.put32(uimsg_1cac::MODE, mode);
    msg_send_copy(TASK_PERS, msg.msg());
}

u32 scr_result_notice_text(u32 result) {
    static constexpr u16 kNotice[] = {145, 147, 146, 154, 155, 166, 144, 146, 179, 179, 429, 429, 429, 427};
    return result < sizeof kNotice / sizeof kNotice[0] ? kNotice[result] : 179;
}

void scr_result_notice(PwWindow *window, u16, u32 kind, u32 result) {
    bool ok = false;
    switch (kind) {
    case 0: ok = result == 0; break;
    case 1: ok = result == 1; break;
    case 2: ok = result == 0 || result == 1; break;
    case 3: ok = result == 3; break;
    case 4: ok = result == 4; break;
    case 5: ok = result == 5; break;
    default: evlog_record_input(SCR_SHARED_EVLOG_RESULT_KIND, CALLER, kind, result); break;
    }
    if (result == 0) {
        g_reply_flags[3] = 1;
    } else if (result == 7) {
        g_reply_flags[3] = 0;
    }
    ShowTimedNotice(scr_result_notice_text(result));
    if (!ok) {
        ui_post_event_code6();
        return;
    }
    ui_post_event_code5();
    if (window == nullptr || scr_screen_id(window) == SCR_SCREEN_HOME) {
        return;
    }
    PwWindow *parent = window->parent;
    PwWindow *grand = parent != nullptr ? parent->parent : nullptr;
    if (grand != nullptr && scr_screen_id(grand) == 62) {
        scr_list_action_reset(grand, 1);
    } else if (parent != nullptr && scr_screen_id(parent) == 426) {
        uimsg_send_1d4e(ui_hs_call_u16_a(ui_current_head()), 1);
    }
    scr_window_destroy(window);
}

void scr_option_reply(const TaskMessage *m, UiScreenHead *head) {
    if (m == nullptr || m->length < uimsg_1c5a::BYTES) {
        evlog_record_input(SCR_SHARED_EVLOG_SHORT, CALLER, m != nullptr ? m->id : 0,
                           m != nullptr ? m->length : 0);
        return;
    }
    const u32 option = uimsg_u32(m, uimsg_1c5a::CODE);
    const u32 state = uimsg_u32(m, uimsg_1c5a::VALUE);
    switch (option) {
    case 0: case 1: case 4: case 5: case 9: case 10: case 11: case 12: case 13: case 15: case 18:
        if (!is_choice_screen(head)) {
            return;
        }
        if (state == 0 || state == 1) {
            scr_choice_set_state(reinterpret_cast<ScrChoiceRecord *>(head), state == 0 ? 2 : 1);
        } else {
            evlog_record_input(SCR_SHARED_EVLOG_OPTION_STATE, CALLER, option, state);
        }
        return;
    case 2: case 6: case 7: case 16: case 22:
        return;
    case 8:
        // The head-state mirror takes no option state: nothing to hand on.
        return;
    default: evlog_record_input(SCR_SHARED_EVLOG_OPTION, CALLER, option, state); return;
    }
}

void scr_leave_menus(u32 flag) {
    scr_request_for_selection(flag != 0 ? 18 : 14, 0, 0, 0);
    home_call_release();
}

void home_call_release(void) {
    uimsg_send_call_action(1, 0);
    home_entry_restore();
}

// The list kinds' actions of the right soft key: kind 44 takes the current item and closes its
// list view; kind 34 asks for the selection's request 16 and takes the item while the radio is
// at rest, else tells the user it is busy.
void list_kind44_select(PwWindow *window) {
    ListScreen *s = list_screen_of(window);
    if (s == nullptr) {
        return;
    }
    list_client_activate_current(window);
    list_client_close(&s->view);
    ui_post_refresh_once();
}
void list_kind34_select(PwWindow *window) {
    if (ui_radio_state_busy() != 0) {
        ShowTimedNotice(383);
        return;
    }
    scr_request_for_selection(16, 0, 0, 0);
    list_client_activate_current(window);
}

// Screen 28's answer to 0x1CAF: the radio-side request 0x1CA9 for the reply's list number, mode 1
// when it is the current head's active call (or no call is active), else 2; then one refresh.
void list_on_1caf_screen28(PwWindow *, const TaskMessage *m) {
    const u16 number = uimsg_u16(m, uimsg_1caf::NUMBER);
    u32 mode = 1;
    const u8 head = ui_current_head();
    if (ui_hs_call_active(head) != 0 && number != ui_hs_call_u16_a(head)) {
        mode = 2;
    }
    uimsg_send_1ca9(uimsg_u8(m, 8), number, mode);
    ui_post_refresh_once();
}
// The choice state report 0x1CD2: kind 3 keeps the home screen's notice slot 4, kind 2 the state
// of a choice screen.
void scr_choice_state(const TaskMessage *m, UiScreenHead *head) {
    const u32 kind = uimsg_u32(m, uimsg_1cd2::KIND);
    const u8 on = uimsg_u8(m, uimsg_1cd2::ON);
    if (kind == 3) {
        if (on != 0) {
            home_notice_set(4);
        } else {
            home_notice_clear(4);
        }
    } else if (kind == 2 && is_choice_screen(head)) {
        scr_choice_set_state(reinterpret_cast<ScrChoiceRecord *>(head), on != 0 ? 1 : 2);
    }
}

// The icon string of a list item's flags: 0x13 and "/", "0", "t" for bits 0 to 2, then 0x12 and
// "+" for bit 3, always within size bytes with the terminator.
void scr_item_flag_icons(u32 flags, char *buf, u32 size) {
    if (buf == nullptr || size == 0) {
        return;
    }
    buf[0] = '\0';
    char gathered[3] = {};
    u32 n = 0;
    if ((flags & 0x1u) != 0 && size >= 2) {
        gathered[n++] = '/';
    }
    if ((flags & 0x2u) != 0 && n < size - 1) {
        gathered[n++] = '0';
    }
    if ((flags & 0x4u) != 0 && n < size - 1) {
        gathered[n++] = 't';
    }
    u32 at = 0;
    if (n != 0) {
        if (size < 2) {
            evlog_record(SCR_ICONS_EVLOG_NO_ROOM, __builtin_return_address(0), flags, size);
        } else {
            buf[at++] = '\x13';
            u32 k = 0;
            for (; k < n && at + 1 < size; ++k) {
                buf[at++] = gathered[k];
            }
            if (k < n) {
                evlog_record(SCR_ICONS_EVLOG_ENCODE, __builtin_return_address(0), flags, size);
            }
            buf[at] = '\0';
        }
    }
    if ((flags & 0x8u) != 0) {
        if (at + 1 < size) {
            buf[at++] = '\x12';
        }
        if (at + 1 < size) {
            buf[at++] = '+';
        }
        buf[at] = '\0';
    }
}

u16 scr_parent_item(PwWindow *window) {
    constexpr u32 SCREEN_NUMBER_LIST = 65;
    s32 line = 0;
    const UiScreenHead *p = nullptr;
    if (window == nullptr) {
        line = SCR_PARENT_EVLOG_NO_WINDOW;
    } else if (window->parent == nullptr) {
        line = SCR_PARENT_EVLOG_NO_PARENT;
    } else if ((p = scr_head(window->parent)) == nullptr) {
        line = SCR_PARENT_EVLOG_NO_RECORD;
    } else if (p->screen_id != SCREEN_NUMBER_LIST) {
        line = SCR_PARENT_EVLOG_NOT_65;
    }
    if (line != 0) {
        evlog_record(line, __builtin_return_address(0), p != nullptr ? p->screen_id : 0, 0);
        return 0;
    }
    return p->list_number;
}

void scr_layout_margins(const PwWindow *window, u16 *first, u16 *second) {
    const UiListMetrics m = uisvc_layout_metric(window);
    if (first != nullptr) {
        *first = static_cast<u16>(m.left_margin);
    }
    if (second != nullptr) {
        *second = static_cast<u16>(m.right_margin);
    }
}
