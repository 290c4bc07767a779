// ui/engine/ui_engine_ops.h: operations of the engine's components that the common mode
// operations call: the remote screen link, the engine utility services, the product-code reply,
// user settings, the key-function table, the head request alert, unit commands, call alert
// timing, small message handlers, the key lock, and the screens' repeat and display-mode steps.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_lock_state.h"
#include "runtime/message.h"
#include "ui/engine/ui_unit.h"  // the unit commands (0x1CFE, 0x1CFF)

void ui_mirror_peer_own(void);                       // the own node becomes the mirror peer
void ui_remote_connect_done(u8 status);              // 0x8402
// 0x1C0C: status 1 darkens the panel (backlight held off, indicator outputs suppressed) and
// reports 1 in 0x1CC5 unless that was the last report; any other status undoes it and reports 0
// when 1 was the last report. A repeated status changes nothing.
void ui_radio_status_set(u32 status);
u32 ui_radio_status_get(void);
// 0x1CC5 (16 bytes: u8 state at 12; own node / 0 from own node / own sub-address) to the PERS
// task; the state is kept as the last report.
constexpr MessageId UIMSG_RADIO_STATUS_REPORT = 0x1CC5;
constexpr u32 UIMSG_RADIO_STATUS_REPORT_BYTES = 16;
void ui_radio_status_report(u8 state);
void scr_head_release(void);                         // ends the remote screen link
void scr_head_claim(void);                           // the screens keep the head (link ended)
void ui_send_product_code(u8 node);                  // the product-code reply to a head
void ui_settings_report(u8 node);                    // 0x1C6E to a head
void ui_request_control(const TaskMessage *message);        // 0x1CFA
void ui_request_message(const TaskMessage *message);        // 0x1CFB
u8 ui_request_active(u8 index);                             // the head's request alert is on
void ui_request_unit_text(u8 index, char *out, u32 size);  // the requesting unit's text
void ui_request_accept(u8 index);                          // the positive answer (0x1CFC)
u8 ui_request_not_update(u8 index);  // the head's active request is not an update
void ui_request_clear(u8 index);     // ends the head's active request
void ui_accept_or_refuse(u8 accept);                 // 0x8405
u32 ui_key_lock_mode(void);                          // 0: off
void scr_repeat_restart(void);
void scr_repeat_schedule(void);
// Internal message 0x8070 (one byte, non-zero: on) switches the remote screen link; 0x8013 is
// the screens' redraw (ui/screens/scr_display.h).
constexpr MessageId UIENG_MSG_REMOTE_LINK_SWITCH = 0x8070;
void scr_remote_link_switch(u32 on);

// The PERS-side list service's timer, which the engine reaches through operations system/
// registers (the engine does not reach the radio services): create makes, once, a timer that
// sends id1 and id2 to the task; kick is its step, 1 on key activity, 2 on internal message
// 0x803B. Without registered operations nothing is created or kicked.
struct UiListTimerOps {
    void (*create)(MessageId id1, MessageId id2, u32 task);
    void (*kick)(u32 step);
};
void ui_set_list_timer_ops(const UiListTimerOps *ops);
void ui_list_timer_create(MessageId id1, MessageId id2, u32 task);
void ui_list_timer_kick(u32 step);

// Status-bar indicators, the start check, the position selectors.
void ui_status_indicators_disable(void);  // the status bar's indicator registration off
void ui_status_indicators_enable(void);
// Status indicators per control head: each head keeps the set of indicators 0..63 shown for it
// (an indicator above 63 is recorded and ignored; a node of no head changes nothing). A change
// on the current head asks the status bar to refresh that indicator. ui_indicator_on and
// ui_indicator_off act on the current head.
constexpr u32 UI_HEAD_INDICATORS = 64;
void ui_head_indicator_on(u32 indicator, u8 node);
void ui_head_indicator_off(u32 indicator, u8 node);
u8 ui_head_indicator_shown(u8 index, u32 indicator);
void ui_head_indicators_reset(void);  // engine start: nothing shown
void ui_indicator_on(u32 n);
void ui_indicator_off(u32 n);
// The engine's side of the rotary selectors: an absolute position of selector index, the step
// value a relative change carries (UI_SELECTOR_STEP_NONE: none), whether selector 1 counts as
// configured. The engine keeps no list state and no selector-1 state of its own, so a relative
// change carries UI_SELECTOR_STEP_NONE and selector 1 counts as configured only by its own
// configuration.
constexpr u32 UI_SELECTOR_STEP_NONE = 255;
void ui_selector_event(u32 index, u32 kind, u32 position);  // a selector's position report
u32 ui_selector_step_value(void);
u32 ui_selector1_configured(void);
// The start check (ui_start_check.cpp): flag 0 reports the plain start at once; otherwise the
// check runs 2000 ms later in the engine task. The reply comes from the 0x1CBD handler (codes 10
// accepted and 11 refused).
void ui_start_check_begin(u32 flag);
void ui_start_check_reply(u8 accepted);
u8 ui_start_check_accepted(void);  // the special start state was accepted
enum : s32 {
    UI_START_CHECK_EVLOG_STATE = 110,  // the check ran while not pending (state, 0)
    UI_HEAD_INDICATOR_EVLOG_RANGE = 9380,  // a head indicator above 63 (indicator, head index)
};
void ui_selectors_start(u32 arg);
void ui_selectors_reevaluate_1(void);
// When selector 1 has function 12, its event is given again.
void ui_selector1_is_12_replay(void);
u8 ui_selector1_is_8_10_12(void);  // selector 1 has function 8, 10 or 12
// The key lock: whether the lock blocks a key (with the low byte of its value), whether a
// key latches past the lock, and the lock's start.
u8 ui_key_lock_blocks(u32 key, u8 value);
u8 ui_key_lock_exempt(u32 key);
void ui_key_lock_load(void);
// The screen layer's display steps of the engine utility services.
void scr_dual_display_start(void);
void scr_single_display(void);
void scr_single_display_restart(void);

// Output lines: the output-line request of a head's code word and byte.
void ui_ioline_set(u32 word, u8 value);
// The engine's hold-flag word, shared by its holders: bits set and cleared; clearing the last bit
// runs the position selectors' selection step.
void ui_hold_word_set(u32 bits, u8 on);
u32 ui_hold_word_get(void);
// The call alert state of the current call applied to a head, with a reason.
void ui_call_state_apply(u32 reason, u8 node);
// The repeat of UI event 56: started and stopped by the home screen's call events.
void ui_event56_repeat_start(void);
void ui_event56_repeat_stop(void);

