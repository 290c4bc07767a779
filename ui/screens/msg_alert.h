// ui/screens/msg_alert.h: the message alert popup. A text or status message the message side
// reports (0x1D5C from the PERS task) shows in a popup (screen 124, kind 8): the text wrapped
// over at most 15 lines, a sender line, a receiver line and the time it was sent, scrolled with
// keys 15 and 16; the left soft key closes it, the right one opens the message menu. A popup
// that cannot show at once (another screen is up) waits: the home screen's composition asks the
// message side to send it again. Also the unread flag of 0x1D7C, the notices of 0x1D68 and the
// request 0x1D67 that tells the message side what the user did with a message.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uisvc_calendar.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/scr_wrap.h"

constexpr u32 MSG_POPUP_SCREEN = 124;
constexpr u32 MSG_POPUP_KIND = 8;
constexpr u32 MSG_ALERT_TEXT_MAX = 160;  // bytes of UTF-8; the record keeps a terminator more
constexpr u32 MSG_POPUP_BODY_MAX = 230;  // the popup's text: message, sender and time lines
constexpr u32 MSG_POPUP_LINES = 15;
constexpr u32 MSG_POPUP_VIEW_LINES = 6;
constexpr u32 MSG_POPUP_VIEW_LINE_BYTES = 73;
constexpr u32 MSG_FEATURE_MESSAGING = 1u << 23;
constexpr u32 MSG_FEATURE_STATUS = 1u << 7;
constexpr MessageId MSG_POPUP_TIMEOUT = 0x802B;

// A party of a message: its alias when valid, else its id text when valid.
struct PartyName {
    u8 alias_valid;
    char alias[100];
    u32 id;
    u8 id_text_valid;
    char id_text[36];
};

struct MessageAlert {
    u32 kind;      // 0 new, 1 newest unseen, 2 received, 3 sent
    u32 sub_kind;  // 1 individually addressed, 2 group-addressed
    char text[MSG_ALERT_TEXT_MAX + 1];
    u16 text_len;
    PartyName from;
    PartyName to;
    UiTimeOfDay time;
    UiDate date;
    u8 time_valid;
    u16 reply_group;
    u16 own_word;
    u16 further_word;
    u16 message_id;
    u8 no_resend;
};

// The popup's callback: query 0 left soft key, 1 right soft key, 2 and 3 keys 15 and 16, 4 key
// 23, 5 destroyed, 6 timed out, 7 before painting (nonzero skips it). out: 255 one repaint,
// another value the screen levels to close. Answer 1 sounds the accept tone, 2 the error tone,
// 0 leaves the query unhandled.
using MessagePopupFn = u32 (*)(PwWindow *window, u32 query, u8 *out);

struct PopupTextView {
    UiScreenHead head;
    char lines[MSG_POPUP_VIEW_LINES][MSG_POPUP_VIEW_LINE_BYTES];
    u32 align;  // 1 centred
    u8 count;
    u8 rows;  // rows that fit in font 2, at most 6
};

struct MessagePopup {
    UiScreenHead head;
    u32 align;  // 1 centred lines
    char (*lines)[SCR_WRAP_LINE_BYTES];  // MSG_POPUP_LINES lines, on the heap
    u8 first;
    u8 count;
    struct Timer *timer;
    PwWindow *view;
    MessagePopupFn callback;
};

void alert_on_message(const TaskMessage *msg);  // 0x1D5C
bool alert_can_show_now(void);
void alert_retry_pending(void);
void alert_set_pending(u8 value);
void alert_clear_pending(void);
u8 alert_pending_get(void);

// Builds the alert record of a 0x1D5C (a text above 160 bytes is cut and recorded).
void alert_from_message(const TaskMessage *msg, MessageAlert *alert);
// Shows the alert in a popup on the active screen; the popup owns the record (heap) from here.
PwWindow *alert_show(MessageAlert *alert);
// The popup's text of an alert for a window of the given width: the message, the sender and
// receiver lines and the time line.
void alert_popup_text(const PwWindow *window, const MessageAlert *alert, char *out, u32 size);
// The alert a window carries as its data record (the popup, the message menus), or null.
MessageAlert *alert_of(PwWindow *window);
u32 alert_popup_fn(PwWindow *window, u32 query, u8 *out);

PwWindow *popup_create(PwWindow *parent, u32 screen_id, u32 align);
void popup_set_text(PwWindow *window, const char *text, u32 timeout_ms, MessagePopupFn callback);
bool popup_request(PwWindow *window, u32 query);
MessagePopup *popup_of(PwWindow *window);
void popup_mirror_lines(PwWindow *window);

// 0x1D67 to the PERS task: action at 12, flag at 16, message id at 20.
void msg_user_request(u32 flag, u32 action, u16 message_id);
u8 msg_unread_flag(void);                    // 1 while a received message is unread
void msg_on_status(const TaskMessage *msg);  // 0x1D7C
void msg_on_notice(const TaskMessage *msg);  // 0x1D68
u32 msg_notice_fn(PwWindow *dialog, u32 code, u8 *io);

void msg_alert_reset_for_tests(void);

enum : s32 {
    MSG_ALERT_EVLOG_TEXT_CUT = 339,  // (length, 0): a message text above 160 bytes, cut
    MSG_ALERT_EVLOG_NO_VIEW = 270,   // (screen id, 0): a popup without its text view
    MSG_ALERT_EVLOG_NO_VIEW_RECORD = 276,
};
