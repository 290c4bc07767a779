// ui/screens/home/home_info.h: the home screen's notice lines and their blinking, the repeat of a
// received text or status message's alert, the function-output notices and the home hint.
//
// Blinking: a new pair of notice lines in line state 1 (the guard timer stopped) starts a cycle:
// line 1 shows text 45 for 1200 ms and a blank for 800 ms, nine toggles, then the saved line 1
// returns and the guard timer (20 s) keeps the next pair from blinking. State 0, or a running
// guard, shows the pair without a cycle for 10 s. The blink timer posts 0x803D and the guard timer
// 0x803E to the engine's task; the home screen runs scr_info_blink_step and scr_info_guard_delete.
//
// Alert repeat: a received text (kind 2) or status message (kind 8) is kept (as kind 20 or 21) when
// repeating is on: the repeat count is field 0x22633 of database 2 divided by 10 (above 60: 0, no
// repeat; database closed: 0). Every 10 s the alert sounds again and the remaining count goes down
// until it reaches 1.
//
// Calls: the UIMMI_ENGINE task (8) only; the timers' callbacks only post to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 SCR_INFO_LINE_BYTES = 100;  // 99 bytes of text and the terminator
constexpr u32 SCR_INFO_TEXT_BLINK = 45;
constexpr u32 SCR_INFO_BLINK_STEPS = 9;
constexpr u32 SCR_INFO_BLINK_TEXT_MS = 1200;
constexpr u32 SCR_INFO_BLINK_BLANK_MS = 800;
constexpr u32 SCR_INFO_SHOW_MS = 10'000;
constexpr u32 SCR_INFO_GUARD_MS = 20'000;
constexpr MessageId SCR_INFO_MSG_BLINK = 0x803D;
constexpr MessageId SCR_INFO_MSG_GUARD = 0x803E;
constexpr u32 SCR_ALERT_PERIOD_MS = 10'000;
constexpr u32 SCR_ALERT_FIRST_MS = 2100;
constexpr u32 SCR_ALERT_LATER_MS = 250;
constexpr u32 SCR_ALERT_MESSAGE_BYTES = 452;
constexpr u32 SCR_ALERT_KIND_TEXT = 20;
constexpr u32 SCR_ALERT_KIND_STATUS = 21;
constexpr u32 SCR_HOME_HINT_MS = 2000;

// The line record a new pair of notice lines comes in: its line state (0..3 and above), whether it
// asks for the guard to stop, and up to four optional texts (null: absent).
struct ScrInfoRecord {
    u32 line_state;
    u8 stop_guard;
    const char *text[4];
};

// A call's record as the info lines read it: its flags (SCR_INFO_CALL_CALLER: the record has a
// caller part; SCR_INFO_CALL_SECOND: the second party's alias is the one shown), its call type and
// its texts (null or empty: absent).
constexpr u32 SCR_INFO_CALL_CALLER = 0x40;
constexpr u32 SCR_INFO_CALL_SECOND = 0x20;
struct ScrInfoCallRecord {
    u32 flags;
    u32 call_type;
    const char *optional[2];   // the first and the second optional text
    const char *caller_alias;
    const char *second_alias;
    const char *caller_name;
};
// A talker's record (the current one of the two the home screen keeps): the direction bit
// (SCR_INFO_CALL_SECOND) chooses which alias and name pair is shown.
struct ScrInfoTalker {
    u32 flags;  // SCR_INFO_CALL_CALLER: the record has a caller part
    const char *alias[2];
    const char *name[2];
    const char *group[2];
};

// The notice lines and the call lines (line 1 and line 2, terminated).
const char *scr_info_notice_line(u32 line);  // 1 or 2
const char *scr_info_call_line(u32 line);    // 1 or 2
// Notice line 2 from the record's first optional text (else its second; empty without a caller
// part); line 1 the caller's alias (or the second party's), else name, else text 137, or without
// a caller part the call type's text. Then the home lines are drawn.
void scr_info_lines_from_call(const ScrInfoCallRecord *record);
// The call lines from the talker: line 1 the alias (or name, or text 137), line 2 the group text;
// only line 1: it moves to line 2 under text 211; without caller part: text 211 over the group.
void scr_info_lines_from_alias(const ScrInfoTalker *talker);
// When notice line 2 is not empty: dialog 144 with both notice lines (60 characters each).
void scr_info_post_notice(void);

// The home line modes: each sets the home screen's line mode and icons and the texts of its two
// lines. While the info lines are shown (scr_info_lines_shown) in mode 1, 6 or 7 the home screen
// shows the notice lines (1, 6) or the call lines (7); in modes 3 and 9 it shows texts 115 and
// 269. The blink cycle runs in mode 1 only.
enum : u32 {
    SCR_INFO_MODE_NONE = 0,
    SCR_INFO_MODE_NOTICE_1 = 1,
    SCR_INFO_MODE_TEXT_115 = 3,
    SCR_INFO_MODE_NOTICE = 6,
    SCR_INFO_MODE_CALL = 7,
    SCR_INFO_MODE_TEXT_269 = 9,
    SCR_INFO_MODE_HEAD_NAME = 12,
};
void scr_info_mode_1(void);
void scr_info_mode_3(void);
void scr_info_mode_call(void);
void scr_info_mode_7b(u32 second_icon_wanted);
void scr_info_mode_notice(u32 softkey_flag);
void scr_info_mode_9(void);
void scr_info_mode_12(void);  // text 447 over the current head's name
u32 scr_info_line_mode(void);
u32 scr_info_icon(void);         // the mode's icon
u32 scr_info_second_icon(void);  // the mode's second icon
// The home screen's two lines in the current mode: 1 with both texts given, 0 when the mode
// leaves the lines to the home screen.
u32 scr_info_home_lines(char *upper, char *lower, u32 size);
void scr_info_lines_update(const ScrInfoRecord *record);
void scr_info_blink_step(void);
void scr_info_blink_stop(u32 value);
u32 scr_info_blink_active(void);
u32 scr_info_blink_cycle(void);
u32 scr_info_guard_running(void);
void scr_info_guard_stop(void);
void scr_info_guard_restart(u32 value);
void scr_info_guard_delete(void);
u32 scr_info_lines_shown(void);
void scr_info_set_lines_shown(u32 flag);
u32 scr_info_flag_get(void);
void scr_info_flag_set(u32 flag);
void scr_info_notice_35(void);
void scr_info_reset(void);  // start (and tests): no lines, no alert; earlier timers forgotten

// The function-output notices: n (or unit) raises the digit of "Fn1 Output" when no name is given.
void scr_fn1_output_notice(u32 n, u32 active, u32 on, u32 quiet, const char *name);
void scr_fn1_output_notice2(u32 unit, u32 on, const char *name);

// Alert repeat.
void scr_alert_keep(const TaskMessage *message);  // kind (u32 at 12) 2 or 8
u32 scr_alert_repeat_enabled(u32 kind);
void scr_alert_arm(u32 first);
void scr_alert_reforward(void);
void scr_alert_period_start(void);
void scr_alert_period_stop(void);
void scr_alert_period(void);
void scr_alert_cancel(void);
void scr_alert_count_zero(void);
u32 scr_alert_kept_kind(void);   // 0 when none
u32 scr_alert_remaining(void);
void scr_alert_count_load(u32 field);  // the repeat count from the configured field's value

// The home hint.
void scr_home_hint_start(void);
void scr_home_hint_stop(void);
u32 scr_home_hint_active(void);
