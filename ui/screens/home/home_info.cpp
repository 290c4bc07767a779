// ui/screens/home/home_info.cpp
#include "ui/screens/home/home_info.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_screen.h"

namespace {

constexpr u32 REPEAT_FIELD = 0x22633;
constexpr u32 REPEAT_FIELD_MAX = 60;
constexpr u32 ALERT_EVENT = 102;  // the alert of a received message
constexpr u32 BLINK_EVENT = 69;

struct Lines {
    char line[2][SCR_INFO_LINE_BYTES];
};

struct Info {
    Lines notice;
    Lines call;
    Lines saved;
    u8 shown;
    u8 blink_active;
    u8 cycle;
    u8 phase_blank;
    u8 end_requested;
    u16 steps;
    u8 flag;
    u32 line_mode;
    u32 icon;
    u32 second_icon;
    Lines mode_text;  // the texts of modes 3 and 9
    Timer *blink;
    Timer *guard;
};
Info g_info{};

struct Alert {
    alignas(8) u8 kept[SCR_ALERT_MESSAGE_BYTES];
    u32 kind;
    u8 count_loaded;
    u32 count;
    u32 remaining;
    Timer *reforward;
    Timer *period;
};
Alert g_alert{};

struct Hint {
    u8 active;
    Timer *timer;
};
Hint g_hint{};

bool valid(Timer *t) { return t != nullptr && tmr_is_valid(t) != 0; }
bool running(Timer *t) { return valid(t) && tmr_is_running(t) != 0; }
void drop(Timer **t) {
    if (valid(*t)) {
        tmr_delete(t);
    }
    *t = nullptr;
}

void set_line(u32 n, const char *text) {
    str_utf8_lcpy(g_info.notice.line[n], text != nullptr ? text : "", SCR_INFO_LINE_BYTES);
}
void set_line_text_id(u32 n, u32 text_id) {
    scr_get_text(static_cast<u16>(text_id), g_info.notice.line[n], SCR_INFO_LINE_BYTES);
}
// The home line drawing: the home screen composes its lines again and is repainted.
void draw() {
    PwWindow *w = home_window();
    HomeRecord *r = home_record(w);
    if (r != nullptr) {
        home_compose(r, w);
    }
    ui_post_refresh_once();
}
bool present(const char *t) { return t != nullptr && t[0] != '\0'; }
void put(Lines *l, u32 n, const char *text) {
    str_utf8_lcpy(l->line[n], text != nullptr ? text : "", SCR_INFO_LINE_BYTES);
}
void put_text_id(Lines *l, u32 n, u32 text_id) {
    scr_get_text(static_cast<u16>(text_id), l->line[n], SCR_INFO_LINE_BYTES);
}

constexpr u32 TEXT_NO_NAME = 137;
constexpr u32 TEXT_TALKER = 211;
constexpr u32 TEXT_OTHER_CALL = 210;
constexpr u32 NOTICE_DIALOG = 144;
constexpr u32 NOTICE_CHARACTERS = 60;

// Cuts a terminated UTF-8 text after its first n characters.
void cut_chars(char *text, u32 n) {
    u32 count = 0;
    for (u32 i = 0; text[i] != '\0'; ++i) {
        if ((static_cast<u8>(text[i]) & 0xC0) != 0x80 && count++ == n) {
            text[i] = '\0';
            return;
        }
    }
}

// The text of a call type without a caller part.
u32 call_type_text(u32 type) {
    switch (type) {
    case 3:
    case 18: return 26;
    case 4:
    case 6: return 27;
    case 5: return 28;
    case 10: return 112;
    case 11: return 113;
    case 12: return 29;
    default: return TEXT_OTHER_CALL;
    }
}
const char *first_of(const char *a, const char *b) { return a != nullptr ? a : b; }

void blink_expired(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_INFO_MSG_BLINK, 0); }
void guard_expired(void) { msg_send_byte(TASK_UIMMI_ENGINE, SCR_INFO_MSG_GUARD, 0); }
void start_blink(u32 ms) {
    if (!valid(g_info.blink)) {
        g_info.blink = tmr_create_callback(blink_expired);
    }
    tmr_start(g_info.blink, ms);
}

void reforward_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { scr_alert_reforward(); });
}
void period_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { scr_alert_period(); });
}
void hint_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        if (scr_focused_kind() == 1) {
            g_hint.active = 0;
            msg_send_byte(TASK_UIMMI_ENGINE, 0x8057, 0);
        }
    });
}

void load_count() {
    if (g_alert.count_loaded != 0) {
        return;
    }
    const u32 field = db_is_open(2) ? db_read_field(nullptr, REPEAT_FIELD, 0, 0, 8, false, false)
                                    : 0;
    scr_alert_count_load(field);
}

// "Fn1 Output" with its digit raised by n.
void fn1_default(u32 n, char *out, u32 size) {
    std::snprintf(out, size, "Fn%u Output", 1 + n);
}

}  // namespace

// ---- notice lines and blinking ----------------------------------------------------------------

const char *scr_info_notice_line(u32 line) {
    return line == 1 || line == 2 ? g_info.notice.line[line - 1] : "";
}
const char *scr_info_call_line(u32 line) {
    return line == 1 || line == 2 ? g_info.call.line[line - 1] : "";
}

void scr_info_lines_from_call(const ScrInfoCallRecord *r) {
    Lines &n = g_info.notice;
    const bool caller = (r->flags & SCR_INFO_CALL_CALLER) != 0;
    if (!caller) {
        put(&n, 1, "");
        put_text_id(&n, 0, call_type_text(r->call_type));
    } else {
        put(&n, 1, present(r->optional[0]) ? r->optional[0] : r->optional[1]);
        const char *alias = (r->flags & SCR_INFO_CALL_SECOND) != 0 ? r->second_alias : r->caller_alias;
        if (present(alias)) {
            put(&n, 0, alias);
        } else if (present(r->caller_name)) {
            put(&n, 0, r->caller_name);
        } else {
            put_text_id(&n, 0, TEXT_NO_NAME);
        }
    }
    draw();
}

void scr_info_lines_from_alias(const ScrInfoTalker *t) {
    Lines &c = g_info.call;
    const u32 pair = (t->flags & SCR_INFO_CALL_SECOND) != 0 ? 1 : 0;
    const char *group = t->group[pair];
    if ((t->flags & SCR_INFO_CALL_CALLER) == 0) {
        put_text_id(&c, 0, TEXT_TALKER);
        put(&c, 1, present(group) ? group : "");
        draw();
        return;
    }
    const char *who = present(t->alias[pair]) ? t->alias[pair] : t->name[pair];
    if (present(who)) {
        put(&c, 0, who);
    } else {
        put_text_id(&c, 0, TEXT_NO_NAME);
    }
    if (present(group)) {
        put(&c, 1, group);
    } else {
        // Only line 1: it moves down under the talker's text.
        std::memcpy(c.line[1], c.line[0], SCR_INFO_LINE_BYTES);
        put_text_id(&c, 0, TEXT_TALKER);
    }
    draw();
}

void scr_info_post_notice(void) {
    if (g_info.notice.line[1][0] == '\0') {
        return;
    }
    char l1[NOTICE_CHARACTERS * 4 + 1];
    char l2[NOTICE_CHARACTERS * 4 + 1];
    str_utf8_lcpy(l1, g_info.notice.line[0], sizeof l1);
    str_utf8_lcpy(l2, g_info.notice.line[1], sizeof l2);
    cut_chars(l1, NOTICE_CHARACTERS);
    cut_chars(l2, NOTICE_CHARACTERS);
    scr_show_dialog_timed(NOTICE_DIALOG, 1, 0, l1, l2, nullptr);
}

void scr_info_lines_update(const ScrInfoRecord *r) {
    const u32 state = r->line_state;
    if (state == 2 || state > 3) {
        draw();
        return;
    }
    if (state == 3) {
        g_info.shown = 1;
        const char *first = first_of(r->text[0], r->text[1]);
        const char *last = r->text[2] != nullptr ? r->text[2] : r->text[3];
        if (last != nullptr) {
            if (first != nullptr) {
                set_line(0, first);
            }
            set_line(1, last);
        } else {
            set_line(1, first);
            set_line(0, "");
        }
        draw();
        return;
    }
    if (state == 0) {
        scr_info_guard_stop();
    }
    g_info.shown = 1;
    if (r->stop_guard != 0) {
        scr_info_guard_stop();
    }
    if (running(g_info.blink)) {
        if (state == 1) {
            scr_info_blink_stop(0);
        } else if (g_info.cycle != 0) {
            draw();
            return;
        } else {
            tmr_stop(g_info.blink);
            drop(&g_info.blink);
            g_info.blink_active = 0;
        }
    }
    if (r->text[0] == nullptr) {
        draw();
        return;
    }
    set_line(0, "");
    set_line(1, r->text[0]);
    g_info.blink_active = 1;
    g_info.end_requested = 0;
    if (state == 0 || scr_info_guard_running() != 0) {
        start_blink(SCR_INFO_SHOW_MS);
    } else {
        g_info.cycle = 1;
        g_info.phase_blank = 0;
        g_info.saved = g_info.notice;
        set_line_text_id(0, SCR_INFO_TEXT_BLINK);
        g_info.steps = SCR_INFO_BLINK_STEPS;
        UiPostEvent(1, BLINK_EVENT, 0);
        start_blink(SCR_INFO_BLINK_TEXT_MS);
    }
    draw();
}

void scr_info_blink_step(void) {
    if (g_info.line_mode != SCR_INFO_MODE_NOTICE_1 && g_info.end_requested == 0) {
        scr_info_blink_stop(0);
        return;
    }
    if (g_info.cycle != 0 && g_info.steps != 0 && g_info.end_requested == 0) {
        g_info.phase_blank ^= 1;
        if (g_info.phase_blank != 0) {
            set_line(0, " ");
        } else {
            set_line_text_id(0, SCR_INFO_TEXT_BLINK);
        }
        --g_info.steps;
        draw();
        start_blink(g_info.phase_blank != 0 ? SCR_INFO_BLINK_BLANK_MS : SCR_INFO_BLINK_TEXT_MS);
        return;
    }
    if (running(g_info.blink)) {
        return;
    }
    g_info.shown = 0;
    g_info.blink_active = 0;
    if (g_info.cycle != 0) {
        if (g_info.end_requested != 0) {
            g_info.end_requested = 0;
            scr_info_guard_restart(0);
            UiPostEvent(0, BLINK_EVENT, 0);
        }
        // The cycle is over in either phase: line 1 is the saved one again, and a later pair
        // starts from a clean state.
        g_info.cycle = 0;
        g_info.phase_blank = 0;
        std::memcpy(g_info.notice.line[0], g_info.saved.line[0], SCR_INFO_LINE_BYTES);
    }
    draw();
    drop(&g_info.blink);
}

void scr_info_blink_stop(u32) {
    if (g_info.cycle != 0) {
        g_info.end_requested = 1;
        if (valid(g_info.blink)) {
            tmr_stop(g_info.blink);
        }
        scr_info_blink_step();
        return;
    }
    if (valid(g_info.blink)) {
        tmr_stop(g_info.blink);
    }
    drop(&g_info.blink);
    g_info.blink_active = 0;
}

u32 scr_info_blink_active(void) { return g_info.blink_active; }
u32 scr_info_blink_cycle(void) { return g_info.cycle; }
u32 scr_info_guard_running(void) { return running(g_info.guard) ? 1 : 0; }
void scr_info_guard_stop(void) {
    if (valid(g_info.guard)) {
        tmr_stop(g_info.guard);
    }
}
void scr_info_guard_restart(u32) {
    if (!valid(g_info.guard)) {
        g_info.guard = tmr_create_callback(guard_expired);
    }
    tmr_start(g_info.guard, SCR_INFO_GUARD_MS);
}
void scr_info_guard_delete(void) { drop(&g_info.guard); }
u32 scr_info_lines_shown(void) { return g_info.shown; }
void scr_info_set_lines_shown(u32 flag) { g_info.shown = flag != 0 ? 1 : 0; }
u32 scr_info_flag_get(void) { return g_info.flag; }
void scr_info_flag_set(u32 flag) { g_info.flag = flag != 0 ? 1 : 0; }
void scr_info_notice_35(void) { ShowTimedNotice(35); }

// ---- home line modes ----------------------------------------------------------------------------

namespace {

constexpr u32 TEXT_MODE_3 = 115;
constexpr u32 TEXT_MODE_9 = 269;
constexpr u32 TEXT_MODE_12 = 447;

void set_mode(u32 mode, u32 icon, u32 second_icon) {
    g_info.line_mode = mode;
    g_info.icon = icon;
    g_info.second_icon = second_icon;
}

}  // namespace

void scr_info_mode_1(void) {
    set_mode(SCR_INFO_MODE_NOTICE_1, 4, 0);
    draw();
}
void scr_info_mode_3(void) {
    set_mode(SCR_INFO_MODE_TEXT_115, 2, 0);
    put_text_id(&g_info.mode_text, 0, TEXT_MODE_3);
    put(&g_info.mode_text, 1, "");
    g_info.shown = 0;
    draw();
}
void scr_info_mode_call(void) {
    set_mode(SCR_INFO_MODE_CALL, 4, 0);
    draw();
}
void scr_info_mode_7b(u32 second_icon_wanted) {
    set_mode(SCR_INFO_MODE_CALL, 4, second_icon_wanted != 0 ? 13 : 0);
    draw();
}
void scr_info_mode_notice(u32 softkey_flag) {
    set_mode(SCR_INFO_MODE_NOTICE, 0, softkey_flag != 0 ? 12 : 0);
    draw();
}
void scr_info_mode_9(void) {
    set_mode(SCR_INFO_MODE_TEXT_269, 4, 0);
    put_text_id(&g_info.mode_text, 0, TEXT_MODE_9);
    put(&g_info.mode_text, 1, "");
    draw();
}
// The head's own name under its title; the soft key this mode may offer is the home screen's
// own (its soft keys are composed again with the lines).
void scr_info_mode_12(void) {
    set_mode(SCR_INFO_MODE_HEAD_NAME, 0, 0);
    put_text_id(&g_info.mode_text, 0, TEXT_MODE_12);
    char name[SCR_INFO_LINE_BYTES] = {};
    ui_head_name(name, ui_current_head(), sizeof name);
    put(&g_info.mode_text, 1, name);
    draw();
}
u32 scr_info_line_mode(void) { return g_info.line_mode; }
u32 scr_info_icon(void) { return g_info.icon; }
u32 scr_info_second_icon(void) { return g_info.second_icon; }

u32 scr_info_home_lines(char *upper, char *lower, u32 size) {
    const Lines *l = nullptr;
    switch (g_info.line_mode) {
    case SCR_INFO_MODE_NOTICE_1:
    case SCR_INFO_MODE_NOTICE: l = g_info.shown != 0 ? &g_info.notice : nullptr; break;
    case SCR_INFO_MODE_CALL: l = g_info.shown != 0 ? &g_info.call : nullptr; break;
    case SCR_INFO_MODE_TEXT_115:
    case SCR_INFO_MODE_TEXT_269:
    case SCR_INFO_MODE_HEAD_NAME: l = &g_info.mode_text; break;
    default: break;
    }
    if (l == nullptr) {
        return 0;
    }
    if (g_info.line_mode == SCR_INFO_MODE_NOTICE_1 && l->line[0][0] == '\0') {
        str_utf8_lcpy(upper, l->line[1], size);  // line 1 only when it is not empty
        lower[0] = '\0';
        return 1;
    }
    str_utf8_lcpy(upper, l->line[0], size);
    str_utf8_lcpy(lower, l->line[1], size);
    return 1;
}

// The timers of an earlier start are gone with it: they are forgotten, not deleted.
void scr_info_reset(void) {
    g_info = Info{};
    g_alert = Alert{};
    g_hint = Hint{};
}

// ---- function-output notices --------------------------------------------------------------------

void scr_fn1_output_notice(u32 n, u32 active, u32 on, u32 quiet, const char *name) {
    char line1[SCR_INFO_LINE_BYTES] = {};
    char line2[SCR_INFO_LINE_BYTES] = {};
    char line3[SCR_INFO_LINE_BYTES] = {};
    scr_get_text(466, line1, sizeof line1);
    if (name != nullptr && name[0] != '\0') {
        str_utf8_lcpy(line2, name, sizeof line2);
    } else {
        fn1_default(n, line2, sizeof line2);
    }
    scr_get_text(on != 0 ? 462 : 463, line3, sizeof line3);
    if (active == 0) {
        scr_show_dialog_timed(146, 1, 0, "", line2, line3);
    } else if (on != 0) {
        scr_show_dialog_timed(quiet != 0 ? 80 : 146, 1, 0, quiet != 0 ? "" : line1, line2, line3);
    } else {
        scr_show_dialog_timed(146, 1, 0, quiet != 0 ? "" : line1, line2, line3);
    }
}

void scr_fn1_output_notice2(u32 unit, u32 on, const char *name) {
    char line1[SCR_INFO_LINE_BYTES] = {};
    char line2[SCR_INFO_LINE_BYTES] = {};
    if (unit == 0) {  // this radio's own output
        scr_get_text(453, line1, sizeof line1);
    } else if (name != nullptr && name[0] != '\0') {
        str_utf8_lcpy(line1, name, sizeof line1);
    } else {
        fn1_default(unit, line1, sizeof line1);
    }
    scr_get_text(on != 0 ? 464 : 465, line2, sizeof line2);
    scr_show_dialog_timed(79, 1, 0, line1, line2, nullptr);
}

// ---- alert repeat -------------------------------------------------------------------------------

void scr_alert_count_load(u32 field) {
    g_alert.count = field > REPEAT_FIELD_MAX ? 0 : field / 10;
    g_alert.count_loaded = 1;
}

u32 scr_alert_repeat_enabled(u32 kind) {
    load_count();
    if (kind == 2 || kind == 8) {
        g_alert.remaining = g_alert.count;
    }
    return g_alert.remaining == 1 || g_alert.remaining == 0 ? 0 : 1;
}

void scr_alert_keep(const TaskMessage *message) {
    const u32 kind = uimsg_u32(message, 12);
    if ((kind != 2 && kind != 8) || scr_alert_repeat_enabled(kind) == 0) {
        return;
    }
    std::memset(g_alert.kept, 0, sizeof g_alert.kept);
    uimsg_copy_out(message, 0, g_alert.kept, sizeof g_alert.kept);
    TaskMessage *kept = reinterpret_cast<TaskMessage *>(g_alert.kept);
    if (kept->length > sizeof g_alert.kept) {
        kept->length = sizeof g_alert.kept;
    }
    g_alert.kind = kind == 2 ? SCR_ALERT_KIND_TEXT : SCR_ALERT_KIND_STATUS;
}

void scr_alert_arm(u32 first) {
    if (g_alert.kind == 0) {
        return;
    }
    if (!valid(g_alert.reforward)) {
        g_alert.reforward = tmr_create_callback(reforward_expired);
    }
    if (first != 0) {
        tmr_start(g_alert.reforward, SCR_ALERT_FIRST_MS);
    } else if (!running(g_alert.reforward) ||
               tmr_remaining_ms(g_alert.reforward) < SCR_ALERT_LATER_MS) {
        tmr_start(g_alert.reforward, SCR_ALERT_LATER_MS);
    }
}

void scr_alert_reforward(void) {
    drop(&g_alert.reforward);
    if (g_alert.kind != 0) {
        scr_forward_to_active(reinterpret_cast<const TaskMessage *>(g_alert.kept));
    }
}

void scr_alert_period_start(void) {
    if (!valid(g_alert.period)) {
        g_alert.period = tmr_create_callback(period_expired);
    }
    tmr_start(g_alert.period, SCR_ALERT_PERIOD_MS);
}
void scr_alert_period_stop(void) {
    if (valid(g_alert.period)) {
        tmr_stop(g_alert.period);
    }
}

void scr_alert_period(void) {
    if (g_alert.remaining > 1) {
        --g_alert.remaining;
    }
    UiPostEvent(1, ALERT_EVENT, 0);
    if (g_alert.remaining != 1 && g_alert.kind != 0) {
        scr_alert_period_start();
    } else {
        drop(&g_alert.period);
    }
}

void scr_alert_cancel(void) {
    g_alert.kind = 0;
    drop(&g_alert.reforward);
    drop(&g_alert.period);
}
void scr_alert_count_zero(void) { g_alert.remaining = 0; }
u32 scr_alert_kept_kind(void) { return g_alert.kind; }
u32 scr_alert_remaining(void) { return g_alert.remaining; }

// ---- home hint ----------------------------------------------------------------------------------

void scr_home_hint_start(void) {
    g_hint.active = 1;
    if (!valid(g_hint.timer)) {
        g_hint.timer = tmr_create_callback(hint_expired);
    }
    tmr_start(g_hint.timer, SCR_HOME_HINT_MS);
}
void scr_home_hint_stop(void) {
    g_hint.active = 0;
    if (valid(g_hint.timer)) {
        tmr_stop(g_hint.timer);
    }
}
u32 scr_home_hint_active(void) { return g_hint.active; }
