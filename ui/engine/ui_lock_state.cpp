// ui/engine/ui_lock_state.cpp
#include "ui/engine/ui_lock_state.h"

#include "board/platform_table.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_query.h"
#include "ui/engine/uimsg_keys.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 LAMP_ACTION = 17;
constexpr u32 SCREEN_CHOICE = 226;
constexpr u32 TITLE_CHOICE = 142;
constexpr u32 CHOICE_RELEASE = 1;
constexpr u32 CHOICE_ENGAGE = 2;

u32 g_last_state;

void send(UiMessageBuf<uimsg_1c5e::BYTES> &m) { msg_send_copy(TASK_PERS, m.msg()); }

void refresh_if_lock_d(void) {
    if (ui_hs_any_lock_d() != 0 && ui_get_mode() != UI_MODE_UNLOCK) {
        ui_post_refresh_once();
    }
}

}  // namespace

u32 ui_lock_last_state(void) { return g_last_state; }
void ui_lock_reset(void) { g_last_state = 0; }

void ui_lock_step_send(u32 step) {
    UiMessageBuf<uimsg_1c5d::BYTES> m(uimsg_1c5d::ID);
    board_put_local_addresses(m.b + 8);
    board_put_local_addresses(m.b + 10);
    m.put32(uimsg_1c5d::STEP, step);
    msg_send_copy(TASK_PERS, m.msg());
}

u8 ui_lock_a_is_2(void) { return ui_hs_current_lock_a() == 2 ? 1 : 0; }

u8 ui_lock_request(u8 engage, u32 value) {
    if (ui_lock_a_is_2() == 0) {
        return 0;
    }
    UiMessageBuf<uimsg_1c5e::BYTES> m(uimsg_1c5e::ID);
    board_put_local_addresses(m.b + 8);
    board_put_local_addresses(m.b + 10);
    m.put8(uimsg_1c5e::ENGAGE, engage != 0 ? 1 : 0);
    m.put32(uimsg_1c5e::VALUE, value);
    send(m);
    return 1;
}

u8 ui_request_toggle(void) {
    return ui_lock_request(ui_hs_current_lock_engaged() == 0 ? 1 : 0, 0);
}

void ui_lock_request_on(u32 value) {
    if (ui_hs_current_lock_a() == 0) {
        return;
    }
    if (value == 0) {
        ui_lock_request(1, 0);
    } else if (ui_hs_current_lock_engaged() == 0) {
        ui_lock_request(1, value);
    }
}

void ui_lock_request_off(u32 value) {
    if (ui_hs_current_lock_a() == 0) {
        return;
    }
    if (value == 0) {
        ui_lock_request(0, 0);
    } else if (ui_hs_current_lock_engaged() != 0) {
        ui_lock_request(0, value);
    }
}

void ui_lock_lamp_update(void) {
    if (ui_hs_current_lock_engaged() != 0) {
        ui_lamp_on_by_position(LAMP_ACTION);
    } else {
        ui_lamp_off_by_position(LAMP_ACTION);
    }
}

void ui_lock_notice(u32 type) {
    switch (type) {
    case 1:
        UiPostEvent(1, 133, 0);
        ShowTimedNotice(305);
        break;
    case 2:
        if (ui_param_radio_kind_not_1() != 0) {
            ui_post_event_code6();
        }
        break;
    case 3: ShowTimedNotice(ui_param_radio_kind_not_1() == 0 ? 966 : 965); break;
    default:
        UiPostEvent(1, 132, 0);
        ShowTimedNotice(306);
        break;
    }
}

void ui_lock_changed(u8 engaged, u32 reason) {
    if (reason <= 2 || reason == 6) {
        ui_lock_notice(engaged);
    }
}

void ui_lock_event_message(const TaskMessage *message) {
    if (message->length < uimsg_1c60::BYTES) {
        return;
    }
    u8 head = UI_HEAD_INDEX_NONE;
    if (ui_head_from_node(uimsg_src_node(message), &head) == 0) {
        return;
    }
    if (ui_hs_any_lock_engaged() != 0 && ui_hs_lock_engaged(head) == 0) {
        return;
    }
    if (ui_hs_current_lock_a() == 0) {
        return;
    }
    const u32 v = uimsg_u32(message, uimsg_1c60::VALUE);
    const u32 r = uimsg_u32(message, uimsg_1c60::REASON);
    switch (v) {
    case 0:
    case 1:
        ui_hs_set_lock_c(head, static_cast<u8>(v));
        ui_lock_lamp_update();
        ui_lock_changed(static_cast<u8>(v), r);
        break;
    case 2: ui_lock_notice(2); break;
    case 3:
        if (r == 0) {
            ui_post_event_code6();
        }
        break;
    case 4:
        if (r == 0) {
            ui_post_event_code6();
            ui_lock_notice(3);
        }
        break;
    default: break;  // 5 and 6 are the status mirror's
    }
}

void ui_lock_state_message(const TaskMessage *message) {
    if (message->length < uimsg_1c62::BYTES) {
        return;
    }
    const u32 next = uimsg_u32(message, uimsg_1c62::STATE);
    const u32 old = g_last_state;
    if (next == old) {
        return;
    }
    if (old == 7 && next == 1) {
        ui_lock_changed(1, 1);
        ui_lock_lamp_update();
        g_last_state = next;
        return;
    }
    if (old == 1 && next == 7) {
        ui_lock_changed(0, 1);
        ui_lock_lamp_update();
        g_last_state = next;
        return;
    }
    if (old == 4 || next == 5) {
        refresh_if_lock_d();
    }
    ui_lock_lamp_update();
    g_last_state = next;
}

u32 ui_lock_choice_open(void) {
    if (ui_hs_current_lock_on() == 0) {
        ui_post_event_195();
        scr_notice_refresh(ui_param_radio_kind_not_1() == 0 ? 966 : 965);
        return 0;
    }
    ui_post_event_code5();
    ScreenDescriptor d{};
    scr_desc_init(&d, SCREEN_CHOICE, TITLE_CHOICE,
                  [](PwWindow *w, u32 choice) -> u32 { return ui_lock_choice_handler(w, choice); });
    scr_desc_add_item_code(&d, CHOICE_ENGAGE);
    scr_desc_add_item_code(&d, CHOICE_RELEASE);
    d.preselected = (ui_hs_current_lock_engaged() != 0 ? 1 : 0) + 1;
    scr_desc_show(&d, 0);
    return 0;
}

u32 ui_lock_choice_handler(PwWindow *, u32 choice) {
    if (choice == CHOICE_RELEASE) {
        ui_lock_request_off(0);
    } else if (choice == CHOICE_ENGAGE) {
        ui_lock_request_on(0);
    } else {
        fatal(choice, 0, SYS_HERE());  // the screen offers only these two options
    }
    ui_post_refresh_once();
    return 2;
}

void ui_lock_alarm(u8 flag) {
    if (g_last_state != 3 || ui_hs_current_lock_b() != 2 || flag == 0) {
        return;
    }
    UiPostEvent(1, 80, 0);
    if (ui_hs_any_lock_d() != 0) {
        ShowTimedNotice(874);
    }
}
