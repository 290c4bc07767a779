// ui/screens/scr_choice_actions.cpp: the choice screens' cursor moves, previews and option
// actions.
#include "ui/screens/scr_choice_actions.h"

#include "hooks/evlog.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_ioline.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/uisvc_choice.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/engine/uisvc_home.h"
#include "board/platform_table.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_menu.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_styles.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/status_ind.h"

#define CALLER __builtin_return_address(0)

namespace {

struct OptionRow {
    u8 kind;
    u8 option;
    u8 flag;
};
constexpr OptionRow kOptions[] = {{7, 11, 0},  {8, 10, 0},  {10, 1, 0}, {12, 9, 0},
                                  {16, 0, 0},  {22, 12, 0}, {26, 13, 0}, {33, 4, 0},
                                  {39, 2, 0},  {43, 17, 1}, {45, 8, 2}};
constexpr u32 OPTION_UNKNOWN = 28;

struct QueryRow {
    u8 kind;
    u8 option;
};
constexpr QueryRow kQueries[] = {{7, 11},  {8, 10},  {10, 1},  {12, 9},  {16, 0},
                                 {17, 15}, {20, 5},  {22, 12}, {26, 13}, {33, 4}};

u32 level_of(u32 value) { return value >= 4 && value <= 6 ? value - 3 : 0; }

u32 style_of(u32 value) {
    switch (value) {
    case 79: return 1;
    case 80: return 2;
    case 81: return 3;
    case 82: return 5;
    case 83: return 4;
    default: return 0;
    }
}

void move(PwWindow *window, bool down) {
    ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr) {
        return;
    }
    r->moved = 1;
    const u32 moved = down ? menu_move_down(r, r->wrap) : menu_move_up(r, r->wrap);
    if (moved != 0) {
        scr_choice_redraw(window);
        ui_post_event_code5();
        choice_preview(r);
    } else {
        UiPostEvent(1, 18, 0);
        scr_repeat_stop();
    }
}

// The list kind's action on value; answers what becomes of the screen and the tone.
ChoiceAfter act(PwWindow *window, u32 kind, u32 value, ChoiceTone *tone) {
    *tone = ChoiceTone::NONE;
    const u8 on = value == 2 ? 1 : 0;
    switch (kind) {
    case 1: ui_setting_b_set(0, 1, on); return ChoiceAfter::CLOSE;
    case 2: ui_setting_a_set(1, on); return ChoiceAfter::CLOSE;
    case 3: choice_power_option(value); return ChoiceAfter::CLOSE;
    case 4:
        ui_light_select_mode(value);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::CLOSE;
    case 5:
        *tone = ui_light_set_level(level_of(value), 1) != 0 ? ChoiceTone::ACCEPT : ChoiceTone::REFUSE;
        return ChoiceAfter::CLOSE;
    case 6:
        if (value == 1) {
            ui_setting92_set(0, 0);
        } else if (value == 4 || value == 6) {
            ui_setting92_set(1, 0);
            ui_setting93_set(value == 6 ? 1 : 0);
        }
        return ChoiceAfter::CLOSE;
    case 7: case 10: case 16: case 22: case 33: case 39: case 45:
        option_set(kind, value);
        return ChoiceAfter::CLOSE;
    case 8: case 26: option_set(kind, value); return ChoiceAfter::STAY;
    case 11:
        *tone = ChoiceTone::ACCEPT;
        if (value == 21) {
            if (ui_current_call_active() != 0) {
                uimsg_send_1ca9(board_local_platform(), ui_hs_call_u16_a(ui_current_head()), 0);
            }
            return ChoiceAfter::REFRESH;
        }
        if (value == 20) {
            scr_open_local(window, 28, 0);
            return ChoiceAfter::STAY;
        }
        return ChoiceAfter::CLOSE;
    case 12:
        if (ui_current_call_active() != 0) {
            ui_notice_refused_120();
        } else {
            option_set(12, value);
        }
        return ChoiceAfter::CLOSE;
    case 13: uisvc_set_feature28(value == 2 ? 1 : 0); return ChoiceAfter::CLOSE;
    case 14: uisvc_select_mode_a(value == 2 ? 1 : 0); return ChoiceAfter::CLOSE;
    case 15: *tone = ChoiceTone::ACCEPT; return ChoiceAfter::CLOSE;
    case 23: ui_emerg_option_set(on); return ChoiceAfter::CLOSE;
    case 29:
        UiPostEvent(1, value == 2 ? 133 : 132, 0);
        scr_marker_set(on);
        ui_notice_301(on);
        return ChoiceAfter::CLOSE;
    case 31: uimsg_send_1cd1(3, on); return ChoiceAfter::CLOSE;
    case 32:
        if (value == 2) {
            ui_hold_event(7);
            return ChoiceAfter::REFRESH;
        }
        return ChoiceAfter::CLOSE;
    case 41:
        *tone = ChoiceTone::ACCEPT;
        scr_signal_set_numeric(value == 15 ? 1 : 0);
        return ChoiceAfter::CLOSE;
    case 42: {
        const u8 state = uisvc_browse_kind44();
        if ((value == 27 && state != 0) || (value == 28 && state != 1)) {
            return ChoiceAfter::REFRESH;
        }
        ui_data_state_set(value == 27 ? 1 : 0);
        UiPostEvent(1, 133, 0);
        return ChoiceAfter::STAY;
    }
    case 43: option_set(43, value == 19 ? 1 : value); return ChoiceAfter::CLOSE;
    case 44:
        ui_unit_cmd_4(on);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::REFRESH;
    case 48:
        uisvc_clock_set_hour_format(value != 26 ? UI_HOUR_FORMAT_12 : UI_HOUR_FORMAT_24);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::CLOSE;
    case 49: case 50: case 51: case 52: case 53: {
        static void (*const kSetters[])(u32) = {uisvc_set_option_a, uisvc_set_option_b,
                                                uisvc_set_option_c, uisvc_set_option_d,
                                                uisvc_set_option_e};
        kSetters[kind - 49](value);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::CLOSE;
    }
    case 56:
        uimsg_send_1d41(value == 18 ? 1 : 2);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::REFRESH;
    case 57:
        scr_set_style_flag(on);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::CLOSE;
    case 58: {
        const u32 style = style_of(value);
        if (style == 0) {
            *tone = ChoiceTone::REFUSE;
            return ChoiceAfter::CLOSE;
        }
        scr_set_display_style(style);
        *tone = ChoiceTone::ACCEPT;
        if (style == 3 || style == 4) {
            scr_redraw_tree(scr_base_window(), 1);
        }
        return ChoiceAfter::CLOSE;
    }
    case 59:
        ui_option_54_set(2);
        *tone = ChoiceTone::ACCEPT;
        return ChoiceAfter::CLOSE;
    default: return ChoiceAfter::CLOSE;
    }
}

}  // namespace

bool option_of_kind(u32 kind, u32 *option, u8 *flag) {
    for (const OptionRow &row : kOptions) {
        if (row.kind == kind) {
            *option = row.option;
            *flag = row.flag;
            return true;
        }
    }
    *option = OPTION_UNKNOWN;
    *flag = 0;
    return false;
}

void option_set(u32 kind, u32 value) {
    u32 option = 0;
    u8 flag = 0;
    if (!option_of_kind(kind, &option, &flag)) {
        evlog_record(CHOICE_EVLOG_OPTION_KIND, CALLER, kind, value);
    }
    uimsg_send_1c5b(option, value == 1 ? 1 : 3, flag);
}

void option_query(u32 kind) {
    for (const QueryRow &row : kQueries) {
        if (row.kind == kind) {
            uimsg_send_1c59(row.option);
            return;
        }
    }
    if (kind == 28) {
        uimsg_send_1cbe(6);
    } else if (kind == 31) {
        uimsg_send_1cd1(2, 0);
    } else {
        evlog_record(CHOICE_EVLOG_QUERY_KIND, CALLER, kind, 0);
    }
}

u32 choice_power_option(u32 value) {
    if (value == 4) {
        ui_setting91_set(0);
    } else if (value == 6) {
        ui_setting91_set(1);
    }
    return 1;
}

void choice_preview(ScrChoiceRecord *r) {
    if (r == nullptr || r->count == 0) {
        return;
    }
    const u32 value = r->rows[r->cursor].value;
    if (r->desc.setting_id == 5) {
        // The backlight shows the level under the cursor until the list loses the focus.
        const u32 level = level_of(value);
        if (level != 0) {
            ui_light_override(level);
        } else {
            ui_light_override_end();
        }
    } else if (r->desc.setting_id == 58) {
        const u32 style = style_of(value);
        scr_set_pending_style(style);
        if (style == 3 || style == 4) {
            scr_redraw_tree(scr_base_window(), 1);
        }
    }
}

void choice_move_down(PwWindow *window) { move(window, true); }
void choice_move_up(PwWindow *window) { move(window, false); }

bool choice_apply(PwWindow *window) {
    ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr || r->count == 0) {
        return false;
    }
    const u32 value = r->rows[r->cursor].value;
    r->chosen = value;
    ui_key_mark_done();
    if (r->desc.select_cb != nullptr) {
        const u32 result = r->desc.select_cb(window, value);
        if (result == 0) {
            scr_window_destroy(window);
            return true;
        }
        if (result == 1) {
            ui_post_refresh_once();
        }
        return false;
    }
    ChoiceTone tone = ChoiceTone::NONE;
    const ChoiceAfter after = act(window, r->desc.setting_id, value, &tone);
    if (tone == ChoiceTone::ACCEPT) {
        ui_post_event_code5();
    } else if (tone == ChoiceTone::REFUSE) {
        ui_post_event_code6();
    }
    if (after == ChoiceAfter::CLOSE) {
        scr_window_destroy(window);
        return true;
    }
    if (after == ChoiceAfter::REFRESH) {
        ui_post_refresh_once();
    }
    return false;
}
