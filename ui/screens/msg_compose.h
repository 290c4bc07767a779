// ui/screens/msg_compose.h: writing and sending free-text messages. The text entry screen is the
// editor; an unsent text is kept in NV item 100 (the engine's stored text). A text goes to the
// PERS task as 0x1D54 (200 bytes): the sending dialog (screen 362) waits for the outcome 0x1C48,
// then shows the result, or the retry dialog (screen 363). Also the message menus the alert
// popup opens (screens 416 and 417), the reply menu (screen 360) and the recipient entry.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"

struct MessageAlert;

constexpr u32 MSG_COMPOSE_TEXT_MAX = 160;
constexpr u32 MSG_UNIT_ID_MAX = 0xFFFCDF;  // the highest unit id a recipient entry takes
constexpr u32 MSG_SEND_KIND_TEXT = 1;      // 0x1D54
constexpr u32 MSG_SEND_KIND_SECOND = 2;    // 0x1D2D, 184 bytes, copied as given
constexpr u32 MSG_SEND_KIND_RETRY = 4;     // the kept message again
constexpr MessageId MSG_SECOND_FORM = 0x1D2D;
constexpr u32 MSG_SECOND_FORM_BYTES = 184;
constexpr u32 MSG_SENDING_SCREEN = 362;
constexpr u32 MSG_RETRY_SCREEN = 363;

// Opens the composer with the position display's page as its text; 1 when it opened.
u8 msg_compose_position(void);

// 0x1D7D (the UI message head only) to the PERS task: the message side reports its status
// (0x1D7C) in answer.
constexpr MessageId MSG_STATUS_REQUEST = 0x1D7D;
void msg_status_request(void);

// Keeps a text another screen hands over (at most 160 bytes; a longer one is cut and recorded):
// the composer opens with it, view-only.
void msg_keep_prefill(const char *text, u32 len);
// mode 0 a new text, 1 the stored unsent text, 2 and 3 the kept text when one is kept; value
// becomes the editor's argument. Answers the editor.
PwWindow *msg_compose_open(u32 mode, u32 value, u32 screen_id, const char *title);
PwWindow *msg_compose_prefilled(u32 screen_id, const char *text, u32 len, u32 value,
                                const char *title);
// The composer's openers in the screen table (160, 161, 358, 359; 155 and 156 the reply menu).
void msg_compose_register(void);

// Sending. target_type: 1 group, 2 the second group form, 3 unit.
void msg_send_text(u16 owner, u32 target_type, u32 target_id);
void msg_send_text_alias(u16 owner, const char *alias);
// kind 1 (0x1D54) and 2 (0x1D2D) need the message and the recipient's name; kind 4 with null
// arguments sends the kept message again.
void msg_send_outgoing(u32 kind, const u8 *message, const char *name);
void msg_send_by_mode(u16 owner, u32 value);
void msg_resend(const MessageAlert *alert);
void msg_reply(u32 how);
PwWindow *msg_reply_menu(PwWindow *window, u32 how);
void msg_alert_select(PwWindow *window);
// The alert shown: the popup's, else that of the menu of screen 417; null when none is.
MessageAlert *msg_alert_in_view(void);

// The message menu of the alert popup (screen 416) on the popup's alert; null when it did not
// open (the popup has no alert).
PwWindow *msg_menu_open(PwWindow *popup);
// The message menu of a received (kind 2) or sent (kind 3) message (screen 417), which owns the
// alert from here (freed when the menu does not open); null when it did not open.
PwWindow *msg_alert_menu_open(MessageAlert *alert);
u32 msg_menu_choice(PwWindow *window, u32 option);      // screen 416
u32 msg_menu_choice_all(PwWindow *window, u32 option);  // screen 417

// The composer's state, for tests.
struct MsgComposeState {
    char text[MSG_COMPOSE_TEXT_MAX + 1];
    u32 len;
    u8 prefill, new_message, empty, active;
    char last_unit_text[9];
    char last_alias[9];
};
const MsgComposeState &msg_compose_state(void);
u32 msg_sending_kind(void);  // the kept send kind, 0 without a kept message
void msg_compose_reset_for_tests(void);

enum : s32 {
    MSG_COMPOSE_EVLOG_PREFILL_CUT = 442,  // (length, 0): a handed-over text above 160 bytes
    MSG_COMPOSE_EVLOG_VIEW_ARG = 519,     // (argument, 0): a view-only text with argument 5 or 6
    MSG_COMPOSE_EVLOG_NO_MESSAGE = 920,   // (kind, 0): a send without its message or name
    MSG_COMPOSE_EVLOG_NO_RETRY = 911,     // (kind, 0): a retry without a kept message
    MSG_COMPOSE_EVLOG_RESULT = 675,       // (outcome, reason): a send outcome without meaning
    MSG_COMPOSE_EVLOG_SEND_CHOICE = 1358,  // (option, 0)
    MSG_COMPOSE_EVLOG_MODE_5 = 1381,      // (value, 0): a send by mode with value 5
    MSG_COMPOSE_EVLOG_MODE_6 = 1383,      // (value, 0): a send by mode with value 6
    MSG_COMPOSE_EVLOG_RETRY_EMPTY = 1099,  // (0, 0): the retry key without a kept message
    MSG_COMPOSE_EVLOG_NO_ALERT = 165,     // (option, 0): a menu choice without an alert in view
    MSG_COMPOSE_EVLOG_MENU_416 = 229,     // (option, 0)
    MSG_COMPOSE_EVLOG_MENU_417 = 395,     // (option, 0)
    MSG_COMPOSE_EVLOG_REPLY_CHOICE = 183,  // (option, 0)
};
