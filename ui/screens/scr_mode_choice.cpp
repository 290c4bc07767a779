// ui/screens/scr_mode_choice.cpp
#include "ui/screens/scr_mode_choice.h"

#include "hooks/evlog.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 OPTION_YES = 2;
constexpr u32 OPTION_NO = 1;
constexpr u32 OPTION_FIRST = 71;
constexpr u32 OPTION_SECOND = 72;
constexpr u32 HANDLED = 2;
constexpr u32 SCREEN_DIRECT_DONE = 237;

// A confirmation stage's close cancels (the left key closes it).
u32 cancel_a_hook(PwWindow *) {
    mode_cancel_a();
    return 1;
}
u32 cancel_b_hook(PwWindow *) {
    mode_cancel_b();
    return 1;
}

void show_confirmation(u32 screen_id, u32 title, ScrChoiceSelectFn handler,
                       ScrChoiceWindowFn cancel) {
    ScreenDescriptor d{};
    scr_desc_init(&d, screen_id, title, handler);
    scr_desc_add_item_code(&d, OPTION_YES);
    scr_desc_add_item_code(&d, OPTION_NO);
    scr_desc_set_close_cb(&d, cancel);
    scr_desc_set_paint_cb(&d, mode_choice_paint);
    scr_desc_show(&d, 0);
}

void show_pick(u32 screen_id, u32 title, ScrChoiceSelectFn handler, bool second) {
    ScreenDescriptor d{};
    scr_desc_init(&d, screen_id, title, handler);
    scr_desc_add_item_code(&d, OPTION_FIRST);
    if (second) {
        scr_desc_add_item_code(&d, OPTION_SECOND);
    }
    scr_desc_show(&d, 0);
}

bool operating_state_2() { return ui_hs_operating_state(ui_current_head()) == 2; }
bool second_offered() { return ui_hs_flags_bit5(ui_current_head()) != 0; }

// Yes sends the screen's mode and sets the report flag; any other option cancels.
void confirm(PwWindow *window, u32 option, const u32 (&modes)[3], const u32 (&screens)[2],
             void (*cancel)()) {
    UiPostEvent(1, option == OPTION_YES ? 133 : 132, 0);
    if (option != OPTION_YES) {
        cancel();
        return;
    }
    scr_set_report_flag(1);
    const u32 id = scr_screen_id(window);
    const u32 mode = id == screens[0] ? modes[1] : id == screens[1] ? modes[2] : modes[0];
    uimsg_send_1ce7(mode, 0);
}

}  // namespace

PwWindow *mode_choice_open_232(PwWindow *, u32, u32, u32) {
    if (operating_state_2()) {
        show_confirmation(233, 229, mode_confirm_a, cancel_a_hook);
    } else {
        show_pick(234, 230, mode_pick_a, second_offered());
    }
    return nullptr;
}

PwWindow *mode_choice_open_227(PwWindow *, u32, u32, u32) {
    if (operating_state_2()) {
        show_confirmation(228, 234, mode_confirm_b, cancel_b_hook);
    } else {
        show_pick(229, 235, mode_pick_b, second_offered());
    }
    return nullptr;
}

PwWindow *mode_choice_open_240(PwWindow *, u32, u32, u32) {
    if (operating_state_2()) {
        scr_open_local(nullptr, SCREEN_DIRECT_DONE, 0);
    } else {
        show_pick(238, 233, mode_pick_direct, true);
    }
    return nullptr;
}

u32 mode_pick_a(PwWindow *, u32 option) {
    if (option != OPTION_FIRST && option != OPTION_SECOND) {
        evlog_record(MODE_CHOICE_EVLOG_PICK_A, CALLER, option, 0);
        ui_post_event_code6();
        return HANDLED;
    }
    ui_post_event_code5();
    const bool first = option == OPTION_FIRST;
    show_confirmation(first ? 235 : 236, first ? 231 : 232, mode_confirm_a, cancel_a_hook);
    return HANDLED;
}

u32 mode_pick_b(PwWindow *, u32 option) {
    if (option != OPTION_FIRST && option != OPTION_SECOND) {
        evlog_record(MODE_CHOICE_EVLOG_PICK_B, CALLER, option, 0);
        ui_post_event_code6();
        return HANDLED;
    }
    ui_post_event_code5();
    const bool first = option == OPTION_FIRST;
    show_confirmation(first ? 230 : 231, first ? 236 : 237, mode_confirm_b, cancel_b_hook);
    return HANDLED;
}

u32 mode_confirm_a(PwWindow *window, u32 option) {
    confirm(window, option, {0, 1, 2}, {235, 236}, mode_cancel_a);
    return HANDLED;
}

u32 mode_confirm_b(PwWindow *window, u32 option) {
    confirm(window, option, {3, 4, 5}, {230, 231}, mode_cancel_b);
    return HANDLED;
}

u32 mode_pick_direct(PwWindow *, u32 option) {
    if (option != OPTION_FIRST && option != OPTION_SECOND) {
        evlog_record(MODE_CHOICE_EVLOG_PICK_DIRECT, CALLER, option, 0);
        ui_post_event_code6();
        return HANDLED;
    }
    ui_post_event_code5();
    uimsg_send_1ce7(option == OPTION_FIRST ? 7 : 8, 0);
    scr_open_local(nullptr, SCREEN_DIRECT_DONE, 0);
    return HANDLED;
}

void mode_cancel_a(void) {
    uimsg_send_1ce7(0, 1);
    scr_set_report_flag(0);
}

void mode_cancel_b(void) {
    uimsg_send_1ce7(3, 1);
    scr_set_report_flag(0);
}

u32 mode_choice_paint(PwWindow *window) {
    scr_choice_set_state(scr_choice_of(window), scr_report_flag() != 0 ? 2 : 1);
    return 0;
}
