// ui/engine/ui_alerts.h: the radio-state alerts: one UI event with its notice each.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void ui_show_head_name(void);             // the current head's name, or notice 261
void ui_alert_174_on(u32 value, u8 start);  // head arrangement 2 (notice 255)
void ui_alert_174_off(void);                // notice 256
void ui_alert_172_on(void);                 // head arrangement 1 (notice 257)
void ui_post_event_111(void);               // a key refused during an emergency
void ui_alert_56_134(void);                 // UI event 56 with notice 134
void ui_alert_0_136(void);                  // one display (notice 136)
void ui_alert_0_109(void);                  // two displays refused (notice 109)
void ui_alert_2_108(void);                  // back to one display (notice 108; stops event 0)

// Alerts of the head features, each (reason, value, node): the event is posted with value; reason
// 1 asks for the notice, other reasons replay a state (a head redraw).
void ui_alert_43_on(u32 reason, u32 value, u8 node);
void ui_alert_37_on(u32 reason, u32 value, u8 flag, u8 node);
void ui_alert_51_on(u32 reason, u32 value, u8 flag, u8 node);
void ui_alert_49_on(u32 reason, u32 value, u8 node);
void ui_alert_119_on(u32 reason, u32 value, u8 node);
void ui_alert_122_on(u32 reason, u32 value, u8 node);
void ui_alert_122_off(u32 reason, u32 value, u8 node);
// 0x1CD2 kind 3: byte 16 set switches feature 23 on (event 122, notice 171), clear off (172).
void ui_alert_122_message(const TaskMessage *message);
void ui_alert_124_on(u32 reason, u32 value, u8 node);
void ui_alert_83_on(u32 reason, u32 value, u8 node);
// Off: the status icon off, event 83 stopped (and 86 with value 1), notice 472 for reason 1, the
// feature-3 lamp off, and the request owed by the feature-26 mark.
void ui_alert_83_off(u32 reason, u32 value, u8 node);
u8 ui_alert_83_mark_state(void);  // the request mark (feature 26)
// Feature 26's state: 0 sets the status icon and the request mark, 1 clears both.
void ui_alert_83_mark(u32 state);
constexpr u32 UI_ALERT_NAME_BYTES = 41;
constexpr u32 UI_ALERT_174_ACTION = 13;  // the key lamp of the head-arrangement action
// Event 178 (value 0 with its tone when flag is set, else 1: silent) and the key lamp of
// feature 30 on the head with the node.
constexpr u32 UI_ALERT_178_LAMP = 30;
void ui_alert_178_on(u8 node, u8 flag);
void ui_alert_178_off(u8 node, u8 flag);
void ui_alert_172_off(void);
// The alert of a message type (UI event 102 and the type's notice); type 3 does nothing.
void ui_alert_by_type(u32 type, u32 urgent);
void ui_post_event_code133b(void);
void ui_post_event_91(u32 value);  // UI event 91 started with value
void ui_stop_event_91(u32 value);  // UI event 91 stopped
void ui_post_event_4(u32 value);   // UI event 4 started with value
// The text dialog with text 71 when a text is given (flag not 0), then the status-bar refresh.
void ui_show_text_71(u32 flag);
void ui_alert_summary_refresh(void);  // the engine's alert summary after a redraw

// The off halves and the message reactions of the head features (0x1C5C's sub-commands).
void ui_alert_124_off(u32 reason, u32 value, u8 node);
void ui_alert_49_off(u32 reason, u32 value, u8 node);
void ui_alert_51_off(u32 reason, u32 value, u8 flag, u8 node);
void ui_alert_119_off(u32 reason, u32 value, u8 node);
void ui_alert_43_off(u32 reason, u32 value, u8 node);
void ui_alert_53_a(u8 flag);  // event 53 and notice 252 when flag
void ui_alert_53_b(u8 flag);  // event 53 and notice 336 when flag
void ui_alert_37_off(u32 reason, u32 value, u8 flag, u8 node);
// Feature 12: the low bit of byte 20 asks for the notice; byte 21 is the flag; state 0 switches
// on (unless the current head's operating mask has bit 8), state 1 off; other states recorded.
void ui_alert_37_message(const TaskMessage *message);
// Feature 9: byte 21 asks for the notice; state 0 on, state 1 off (and the request owed by the
// feature-26 mark); other states recorded.
void ui_alert_86_message(const TaskMessage *message);
void ui_alert_176_message(const TaskMessage *message);
// Feature 10: byte 21 asks for the notice unless a call goes on or a call alert sounds; byte 20
// picks the form (state 0: 1 lights silently; state 1: 0 off, 2 off then event 75, 3 the activity
// notice then event 75); other states recorded.
void ui_alert_83_message(const TaskMessage *message);
// Feature 13: the feature-34 lamp on (state 0) or off (state 1); with byte 21 set, event 37
// (unless byte 20 is 14) and notice 292 or 293; other states recorded.
void ui_alert_34_message(const TaskMessage *message);
// Alerts of the home screen's call events.
void ui_post_event_103(void);  // UI event 103
void ui_notice_143(void);      // notice 143
void ui_notice_refused(u32 text);  // UI event 6 with the given notice
void ui_notice_refused_124(void);  // the refusal with notice 124
void ui_notice_refused_120(void);  // the refusal with notice 120 (an option during a call)
void ui_notice_301(u8 flag);       // notice 301 when flag, else 302
void ui_alert_56_337(void);    // UI event 56 with notice 337
void ui_alert_56_131(void);    // UI event 56 with notice 131

// The emergency alerts, on the feature-12 lamp of the current head: 109 the lamp on and event 109;
// 110 (flag) the lamp off and event 110 (112 when flag is 0); 112 (flag) the lamp off, event 112
// and notice 1037 (flag) or 47. Event 104 + x for x 0..3; other x post nothing.
void ui_alert_109_on(void);
void ui_alert_110_on(u8 flag);
void ui_alert_112_off(u8 flag);
void ui_post_event_104_plus(u32 x);
// Events started by radio-side messages: 45 + x for the u16 x at 12 of 0x1C7B (x 0..3); 79 or 78
// for 0x1C48 with outcome 6 and first word 2 or 3; 72 for 0x1C42 of kind 4 with byte 448 set
// (its answer: that byte, non-zero when the message was taken).
void ui_post_event_45_plus(const TaskMessage *message);
void ui_post_event_7x(const TaskMessage *message);
u8 ui_post_event_72(const TaskMessage *message);
// The call alerts of the control heads: event 97 with value and the feature-7 lamp of the node;
// off: 97 stopped with value 1, then event 99 when flag. Event 89 after a status-bar refresh.
void ui_alert_97_on(u32 value, u8 node);
void ui_alert_97_off(u8 node, u8 flag);
void ui_alert_89_on(void);
void ui_alert_89_off(void);
void ui_alert_133_132(u8 on, u8 node);  // 133 + notice 280 (on) or 132 + notice 281; lamp 33
void ui_alert_92_80(void);
void ui_alert_93_81(void);
void ui_alert_93_82(void);
void ui_alert_94_83(void);
void ui_alert_95_81(void);
void ui_alert_96_85(void);
void ui_post_event_76(void);
void ui_post_event_117(void);
void ui_post_event_80b(void);  // UI event 80: a text could not be sent
void ui_post_event_81(void);
void ui_post_event_102(void);
void ui_alert_77_notice(void);  // event 77, notice 76
// The text dialog of 0x1C1C: the text at 13 when byte 12 is set, else at 117 when byte 116 is.
void ui_show_message_text(const TaskMessage *message);
void ui_ind19_flag_set(u8 flag);  // status indicator 19's flag
void ui_beep_refused_a(void);     // the refusal beep (UI event 6)
void ui_beep_refused_b(void);

enum : s32 {
    UI_ALERT_EVLOG_STATE_37 = 9230,  // (state, 0): feature 12 in a state it does not know
    UI_ALERT_EVLOG_STATE_86 = 9231,  // (state, 0): feature 9 in a state it does not know
    UI_ALERT_EVLOG_STATE_83 = 9232,  // (state, 0): feature 10 in a state it does not know
    UI_ALERT_EVLOG_STATE_34 = 9233,  // (state, 0): feature 13 in a state it does not know
};
