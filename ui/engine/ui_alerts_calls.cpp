// ui/engine/ui_alerts_calls.cpp: the alerts of the home screen's call events.
#include "ui/engine/ui_alerts.h"

#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"
#include "ui/screens/scr_messages.h"

void ui_post_event_103(void) { UiPostEvent(1, 103, 0); }
void ui_notice_143(void) { ShowTimedNotice(143); }
// 0x1D1C with word 12 at 0.
void ui_alert_56_337(void) {
    UiPostEvent(1, 56, 0);
    ShowTimedNotice(337);
}
void ui_alert_56_131(void) {
    UiPostEvent(1, 56, 0);
    ShowTimedNotice(131);
}

// ---------------------------------------------------------------------------------------------
// The emergency and call alerts of the control heads.

namespace {
constexpr u32 LAMP_EMERGENCY = 12;
constexpr u32 LAMP_CALL = 7;
constexpr u32 LAMP_NOTICE_133 = 33;
constexpr u32 TEXT_DIALOG = 146;

void emergency_lamp(bool on) {
    u8 node = 0;
    if (ui_current_head_node(&node) == 0) {
        return;
    }
    if (on) {
        ui_lamp_on(LAMP_EMERGENCY, node);
    } else {
        ui_lamp_off(LAMP_EMERGENCY, node);
    }
}
}  // namespace

void ui_alert_109_on(void) {
    emergency_lamp(true);
    UiPostEvent(1, 109, 0);
}
void ui_alert_110_on(u8 flag) {
    emergency_lamp(false);
    UiPostEvent(1, flag != 0 ? 110 : 112, 0);
}
void ui_alert_112_off(u8 flag) {
    emergency_lamp(false);
    UiPostEvent(1, 112, 0);
    ShowTimedNotice(flag != 0 ? 1037 : 47);
}
void ui_post_event_104_plus(u32 x) {
    if (x <= 3) {
        UiPostEvent(1, 104 + x, 0);
    }
}

// 0x1C7B: event 45 + x for the u16 x at 12, x 0..3.
void ui_post_event_45_plus(const TaskMessage *message) {
    const u16 x = uimsg_u16(message, 12);
    if (x <= 3) {
        UiPostEvent(1, 45U + x, 0);
    }
}

// 0x1C48: with outcome 6 (u32 at 16), event 79 for a first word of 2 and 78 for 3.
void ui_post_event_7x(const TaskMessage *message) {
    if (uimsg_u32(message, 16) != 6) {
        return;
    }
    const u32 first = uimsg_u32(message, 12);
    if (first == 2) {
        UiPostEvent(1, 79, 0);
    } else if (first == 3) {
        UiPostEvent(1, 78, 0);
    }
}

// 0x1C42: with kind 4 (u32 at 12) and byte 448 set, event 72; the byte says whether the message
// was taken here.
u8 ui_post_event_72(const TaskMessage *message) {
    if (uimsg_u32(message, 12) != 4) {
        return 0;
    }
    const u8 taken = uimsg_u8(message, 448);
    if (taken != 0) {
        UiPostEvent(1, 72, 0);
    }
    return taken;
}

void ui_alert_97_on(u32 value, u8 node) {
    UiPostEvent(1, 97, value);
    ui_lamp_on(LAMP_CALL, node);
}
void ui_alert_97_off(u8 node, u8 flag) {
    UiPostEvent(0, 97, 1);
    if (flag != 0) {
        UiPostEvent(1, 99, 0);
    }
    ui_lamp_off(LAMP_CALL, node);
}
void ui_alert_89_on(void) {
    scr_status_bar_invalidate();
    UiPostEvent(1, 89, 0);
}
void ui_alert_89_off(void) {
    scr_status_bar_invalidate();
    UiPostEvent(0, 89, 0);
}
void ui_alert_133_132(u8 on, u8 node) {
    if (on != 0) {
        UiPostEvent(1, 133, 0);
        ShowTimedNotice(280);
        ui_lamp_on(LAMP_NOTICE_133, node);
    } else {
        UiPostEvent(1, 132, 0);
        ShowTimedNotice(281);
        ui_lamp_off(LAMP_NOTICE_133, node);
    }
}

namespace {
void event_notice(u32 code, u32 text) {
    UiPostEvent(1, code, 0);
    ShowTimedNotice(text);
}
}  // namespace
void ui_alert_92_80(void) { event_notice(92, 80); }
void ui_alert_93_81(void) { event_notice(93, 81); }
void ui_alert_93_82(void) { event_notice(93, 82); }
void ui_alert_94_83(void) { event_notice(94, 83); }
void ui_alert_95_81(void) { event_notice(95, 81); }
void ui_alert_96_85(void) { event_notice(96, 85); }
void ui_post_event_76(void) { UiPostEvent(1, 76, 0); }
void ui_post_event_117(void) { UiPostEvent(1, 117, 0); }
void ui_post_event_80b(void) { UiPostEvent(1, 80, 0); }
void ui_notice_refused_124(void) { ui_notice_refused(124); }
void ui_notice_refused_120(void) { ui_notice_refused(120); }
void ui_notice_301(u8 flag) { ShowTimedNotice(flag != 0 ? 301 : 302); }
void ui_post_event_81(void) { UiPostEvent(1, 81, 0); }
void ui_post_event_102(void) { UiPostEvent(1, 102, 0); }
void ui_alert_77_notice(void) { event_notice(77, 76); }

void ui_show_message_text(const TaskMessage *m) {
    constexpr u32 TEXT_A = 13;
    constexpr u32 TEXT_A_ROOM = 103;
    constexpr u32 TEXT_B = 117;
    constexpr u32 TEXT_B_ROOM = 100;
    char text[TEXT_A_ROOM + 1] = {};
    if (uimsg_u8(m, 12) != 0) {
        uimsg_text(m, TEXT_A, TEXT_A_ROOM, text, sizeof text);
    } else if (uimsg_u8(m, 116) != 0) {
        uimsg_text(m, TEXT_B, TEXT_B_ROOM, text, sizeof text);
    } else {
        return;
    }
    scr_show_dialog_timed(TEXT_DIALOG, 1, 0, text, nullptr, nullptr);
}

void ui_ind19_flag_set(u8 flag) { scr_ind19_set(flag != 0 ? 1 : 0); }
void ui_beep_refused_a(void) { ui_post_event_code6(); }
void ui_beep_refused_b(void) { ui_post_event_code6(); }
