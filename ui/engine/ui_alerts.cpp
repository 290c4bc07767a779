// ui/engine/ui_alerts.cpp: the radio-state alerts: a UI event, a timed notice when the change
// asks for one (reason 1), the key lamp of the feature and the status bar's icon.
#include "ui/engine/ui_alerts.h"

#include <cstring>

#include "hooks/evlog.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr u32 TEXT_DIALOG = 146;  // the text dialog: a text id and one given text
constexpr u32 FIELD_TYPE10_EVENT = 0x2263C;
constexpr u32 FIELD_EVENT57_AFTER_91 = 0x2260E;  // 1 bit

u8 g_request_mark;  // feature 26: the UI request is owed when the feature-3 state ends

void notice(u32 reason, u32 text_id) {
    if (reason == 1) {
        ShowTimedNotice(text_id);
    }
}

}  // namespace

void ui_show_head_name(void) {
    UiPostEvent(1, 133, 0);
    char name[UI_ALERT_NAME_BYTES] = {};
    ui_head_name(name, ui_current_head(), sizeof name);
    if (name[0] == '\0') {
        ShowTimedNotice(261);
        return;
    }
    scr_show_dialog_timed(TEXT_DIALOG, 1, 738, name, nullptr, nullptr);
}

void ui_alert_174_on(u32 value, u8 start) {
    if (start != 0) {
        UiPostEvent(1, 174, value);
        ShowTimedNotice(255);
    }
    ui_lamp_on_by_position(UI_ALERT_174_ACTION);
    scr_ind14_request_refresh();
}

void ui_alert_174_off(void) {
    UiPostEvent(0, 174, 0);
    ShowTimedNotice(256);
    ui_lamp_off_by_position(UI_ALERT_174_ACTION);
    scr_ind14_request_refresh();
}

void ui_alert_172_on(void) {
    UiPostEvent(1, 172, 0);
    ShowTimedNotice(257);
}

void ui_alert_172_off(void) {
    UiPostEvent(0, 172, 0);
    ShowTimedNotice(258);
}

void ui_post_event_111(void) { UiPostEvent(1, 111, 0); }

void ui_alert_56_134(void) {
    UiPostEvent(1, 56, 0);
    ShowTimedNotice(134);
}
void ui_alert_0_136(void) {
    UiPostEvent(1, 0, 0);
    ShowTimedNotice(136);
}
void ui_alert_0_109(void) {
    UiPostEvent(1, 0, 0);
    ShowTimedNotice(109);
}
void ui_alert_2_108(void) {
    UiPostEvent(0, 0, 0);
    UiPostEvent(1, 2, 0);
    ShowTimedNotice(108);
}

void ui_alert_43_on(u32 reason, u32 value, u8 node) {
    const bool normal = ui_get_mode() == UI_MODE_NORMAL;
    if (normal) {
        UiPostEvent(1, 43, value);
        notice(reason, 60);
    }
    ui_lamp_on(2, node);
    scr_ind2_request_refresh();
    scr_status_bar_invalidate();
}

void ui_alert_37_on(u32 reason, u32 value, u8 flag, u8 node) {
    scr_ind8_update();
    if (flag != 0) {
        UiPostEvent(1, 37, value);
        notice(reason, 48);
    }
    ui_lamp_on(1, node);
}

void ui_alert_51_on(u32 reason, u32 value, u8 flag, u8 node) {
    if (flag != 0 && reason == 1) {
        UiPostEvent(1, 51, value);
        ShowTimedNotice(250);
        ui_lamp_on(6, node);
    }
    scr_ind14_request_refresh();
}

void ui_alert_49_on(u32 reason, u32 value, u8 node) {
    UiPostEvent(1, 49, value);
    notice(reason, 101);
    ui_lamp_on(5, node);
}

void ui_alert_119_on(u32 reason, u32 value, u8 node) {
    UiPostEvent(1, 119, value);
    notice(reason, 148);
    ui_lamp_on(19, node);
}

void ui_alert_122_on(u32 reason, u32 value, u8 node) {
    UiPostEvent(1, 122, value);
    notice(reason, 171);
    ui_lamp_on(23, node);
}

void ui_alert_124_on(u32 reason, u32 value, u8 node) {
    scr_ind6_set(1);
    if (reason == 1) {
        UiPostEvent(1, 124, value);
        ShowTimedNotice(51);
    }
    ui_lamp_on(15, node);
}

void ui_alert_83_on(u32 reason, u32 value, u8 node) {
    scr_ind3_set(1);
    UiPostEvent(1, 83, value);
    UiPostEvent(0, 86, 1);
    notice(reason, 471);
    ui_lamp_on(3, node);
}

u8 ui_alert_83_mark_state(void) { return g_request_mark; }
void ui_alert_83_mark(u32 state) {
    if (state > 1) {
        return;
    }
    scr_ind3_set(state == 0 ? 1 : 0);
    g_request_mark = state == 0 ? 1 : 0;
}

void ui_alert_178_on(u8 node, u8 flag) {
    UiPostEvent(1, 178, flag != 0 ? 0 : 1);
    ui_lamp_on(UI_ALERT_178_LAMP, node);
}
void ui_alert_178_off(u8 node, u8 flag) {
    UiPostEvent(0, 178, flag != 0 ? 0 : 1);
    ui_lamp_off(UI_ALERT_178_LAMP, node);
}

void ui_alert_by_type(u32 type, u32 urgent) {
    u32 text = 381;
    switch (type) {
    case 3: return;
    case 1: case 5: text = 140; break;
    case 2: case 4: case 8: text = 178; break;
    case 6: text = 131; break;
    case 7: text = 1006; break;
    case 10: text = 1005; break;
    case 12: text = 22; break;
    default: break;
    }
    const bool type10_event = type == 10 && ui_config_field(FIELD_TYPE10_EVENT, 8, 0) != 0;
    UiPostEvent(1, type10_event ? 203 : 102, 0);
    (void)urgent;  // the notices have no urgent mark of their own yet: the plain notice
    ShowTimedNotice(text);
}

void ui_post_event_code133b(void) { UiPostEvent(1, 133, 0); }
void ui_post_event_91(u32 value) { UiPostEvent(1, 91, value); }
// Event 91 stops; an alert marked since (event 56's repeat, a link alert) then gives event 57 with
// notice 25 when the configuration asks for it, and the mark goes.
void ui_stop_event_91(u32 value) {
    UiPostEvent(0, 91, value);
    if (ui_event57_marked() == 0) {
        return;
    }
    if (ui_config_field(FIELD_EVENT57_AFTER_91, 1, 0) != 0) {
        UiPostEvent(1, 57, value);
        ShowTimedNotice(25);
    }
    ui_event57_unmark();
}
void ui_notice_refused(u32 text) {
    UiPostEvent(1, 6, 0);
    ShowTimedNotice(text);
}
void ui_post_event_4(u32 value) { UiPostEvent(1, 4, value); }

void ui_show_text_71(u32 flag) {
    if (flag != 0) {
        scr_show_dialog_timed(TEXT_DIALOG, 1, 71, nullptr, nullptr, nullptr);
    }
    scr_ind9_request_refresh();
}

// The alerts' icons after a head redraw replayed its states: the status bar repaints them.
void ui_alert_summary_refresh(void) { scr_status_bar_invalidate(); }
