// ui/screens/scr_dialogs.h: the dialogs: every pop-up of the front panel (notices, confirmations,
// prompts, progress and status pop-ups). A dialog is a screen window of screen kind 7 covering its
// parent, with an icon and up to six lines of text, an optional title and two soft-key labels; it
// closes after a duration, on a key or when its handler says so. Any task asks for one with a
// request (internal message 0x8024 to task 8); the screen that receives the request opens it.
//
// The request carries its handler and on-close function as ids of the dialog registries
// (scr_dialog_handler_id, scr_dialog_on_close_id): an id the registry does not hold is recorded
// and the request goes on without it. One close timer serves all dialogs: it runs for the focused
// dialog only (message 0x8000 at expiry).
//
// Also here: the radio prompts (dialog 400, 0x1D57 to 0x1D5A), the software-update dialogs (378,
// 380 to 382, 0x1D14 and 0x1D15), the head-entry prompts 402 to 404 (0x1D5F) and the dialog text
// wrapper's line getters.
//
// Calls: the UIMMI_ENGINE task (8) only, except the request functions, which any task may call.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

// ---- Records ---------------------------------------------------------------------------------

constexpr u32 SCR_DIALOG_KIND = 7;
constexpr u32 SCR_DIALOG_LINES = 6;
constexpr u32 SCR_DIALOG_LINE_BYTES = 61;
constexpr u32 SCR_DIALOG_TEXT_BYTES = 361;
constexpr u32 SCR_DIALOG_STYLE_INVALID = 19;
constexpr u32 SCR_DIALOG_DEFAULT_MS = 2100;

constexpr u32 SCR_NOTICE = 146;          // the plain notice
constexpr u32 SCR_NOTICE_REPLACING = 150;  // a notice that replaces another 150
constexpr u32 SCR_DIALOG_CUSTOM = 147;   // filled by its handler
constexpr u32 SCR_DIALOG_FALLBACK = 125;
constexpr u32 SCR_DIALOG_PROMPT = 400;

using UiDialogHandler = u32 (*)(PwWindow *window, u32 code, u8 *io);
using UiDialogOnClose = PwWindow *(*)(PwWindow *window);
using UiDialogPreHook = s32 (*)(PwEvent *event);

// Handler codes and actions.
enum : u32 {
    DLG_CODE_SOFTKEY1 = 0,
    DLG_CODE_SOFTKEY2 = 1,
    DLG_CODE_OK = 2,
    DLG_CODE_INACTIVITY = 3,
    DLG_CODE_KEY15 = 4,
    DLG_CODE_KEY16 = 5,
    DLG_CODE_REPEAT15 = 6,
    DLG_CODE_REPEAT16 = 7,
    DLG_CODE_DESTROY = 8,
    DLG_CODE_TIMER = 9,
    DLG_CODE_PAINT = 10,
    DLG_CODE_REQUEST = 11,
    DLG_CODE_FOCUS = 12,
    DLG_CODE_CREATE = 13,
};
enum : u32 {
    DLG_ACT_HANDLED = 0,
    DLG_ACT_VALID = 1,
    DLG_ACT_INVALID = 2,
    DLG_ACT_3 = 3,
    DLG_ACT_4 = 4,
    DLG_ACT_CLOSED = 5,
    DLG_ACT_NOT_HANDLED = 6,
    DLG_ACT_REDRAW_RESTART = 7,
    DLG_ACT_RESTART = 8,
};

struct UiDialogRecord {
    UiScreenHead head;  // screen kind 7
    // The dialog layer's part of the screen head.
    UiDialogPreHook pre_hook;
    u8 shows_title_bar;
    u8 shows_status_bar;
    u8 has_softkeys;
    u8 softkey_bar;  // a soft-key bar is shown even without labels
    u8 ok_is_softkey2;
    const void *parameter;  // the value given at creation (a request's compose field, a record)
    // The dialog's fields.
    u32 close_mode;  // 0 stays, 1 and 4 close after the duration, 2 the OK key does nothing, 3 stays
    u8 keys_locked;
    u32 request_ref;
    u8 answered;
    u32 duration_ms;
    u8 refresh_on_close;
    UiDialogOnClose on_close;
    u8 close_when_active;
    UiDialogHandler handler;
    u32 style;
    u32 text_id;
    char title_text[SCR_DIALOG_LINE_BYTES];
    char lines[SCR_DIALOG_LINES][SCR_DIALOG_LINE_BYTES];
    PwWindow *content;
    u8 left_arrow;
    u8 right_arrow;
    u32 font;
    u8 alt_layout;
    u8 frozen;
    u8 refresh_on_status;
    u8 idle_on_8022;
    u8 scroll_offset;
    u32 colour_entry;
    const TaskMessage *pending_message;
    u32 value_a;
    u32 value_b;
    u8 has_alt_style;
    u32 alt_style;
};

// ---- Requests (any task) ---------------------------------------------------------------------

constexpr MessageId SCR_MSG_DIALOG_REQUEST = 0x8024;
constexpr MessageId SCR_MSG_DIALOG_TIMER = 0x8000;
constexpr MessageId SCR_MSG_DIALOG_ICON = 0x801F;
constexpr MessageId SCR_MSG_CLOSE_NOTICE = 0x8023;

// The request's layout (words big-endian).
namespace dialog_req {
constexpr u32 BYTES = 220;
constexpr u32 SCREEN = 8;     // u32
constexpr u32 COMPOSE = 12;   // u8: 1 the text from the text id (and the strings)
constexpr u32 FORMAT = 13;    // u8: 1 the text id's text is a format for the strings
constexpr u32 TEXT_ID = 16;   // u32
constexpr u32 S1 = 20;        // char[61] each
constexpr u32 S2 = 81;
constexpr u32 S3 = 142;
constexpr u32 DURATION = 204;  // u32 ms, 0 the dialog's default
constexpr u32 REFRESH = 208;   // u8
constexpr u32 ON_CLOSE = 212;  // u32: on-close id, 0 none
constexpr u32 HANDLER = 216;   // u32: handler id, 0 none
}  // namespace dialog_req

// Registries of the functions a request names; ids from 1, 0 none.
u32 scr_dialog_handler_id(UiDialogHandler handler);
u32 scr_dialog_on_close_id(UiDialogOnClose on_close);

u32 scr_dialog_request(u32 screen_id, u8 compose, u8 format, u32 text_id, const char *s1,
                       const char *s2, const char *s3, u32 duration_ms, u8 refresh,
                       UiDialogOnClose on_close, UiDialogHandler handler);
u32 scr_dialog_request_plain(u32 screen_id, u8 compose, u8 format, u32 text_id, const char *s1,
                             const char *s2, const char *s3, u32 duration_ms, u8 refresh,
                             UiDialogOnClose on_close);
void ShowTimedNotice(u32 text_id);
void scr_notice_refresh(u32 text_id);
void scr_notice_for(u32 text_id, u32 duration_ms);
void scr_notice_with_callback(u32 text_id, UiDialogOnClose on_close);
void scr_show_dialog_timed(u32 screen_id, u32 compose, u32 text_id, const char *s1,
                           const char *s2, const char *s3);
void scr_dialog_request_custom(u32 text_id, UiDialogHandler handler);

// ---- Creation and showing --------------------------------------------------------------------

PwWindow *scr_dialog_create(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner);
PwWindow *scr_dialog_create_with(PwWindow *parent, u32 screen_id, const void *parameter,
                                 u32 owner);
PwWindow *scr_dialog_open_filled(PwWindow *parent, u32 screen_id, const void *parameter,
                                 u32 owner);
PwWindow *scr_dialog_open(PwWindow *parent, u32 screen_id, const void *parameter, u32 owner);
void scr_dialog_set_handler_and_show(PwWindow *window, UiDialogHandler handler);
void scr_dialog_on_request(const TaskMessage *request, PwWindow *window);  // 0x8024 at a screen
void scr_dialog_from_request(const TaskMessage *request, PwWindow *window, u8 replace);
u8 scr_dialog_show(PwWindow *window);
void scr_notice_fill(PwWindow *window, u8 keep_style);  // dialogs 146 and 150 from their request
UiDialogRecord *scr_dialog_record(PwWindow *window);
UiDialogRecord *scr_dialog_of(PwWindow *window);  // null for a window that is not a dialog

// ---- Setters ---------------------------------------------------------------------------------

PwWindow *scr_dialog_set_style(PwWindow *window, u32 style);
PwWindow *scr_dialog_set_alt_style(PwWindow *window, u32 style);
PwWindow *scr_dialog_set_timed(PwWindow *window, u32 style, u32 duration_ms);
PwWindow *scr_dialog_set_mode(PwWindow *window, u32 mode);
PwWindow *scr_dialog_set_timeout(PwWindow *window, u32 duration_ms);
PwWindow *scr_dialog_set_handler(PwWindow *window, UiDialogHandler handler);
PwWindow *scr_dialog_set_font(PwWindow *window, u32 font);
u32 scr_dialog_font(PwWindow *window);
PwWindow *scr_dialog_clear_lines(PwWindow *window);
// Line n (0..5) of the record; another n is recorded and ignored: null, size 0.
char *scr_dialog_line(UiDialogRecord *record, u32 n);
u32 scr_dialog_line_size(const UiDialogRecord *record, u32 n);
u8 scr_dialog_set_text_ex(PwWindow *window, u32 value_a, u32 value_b, const char *text);
u8 scr_dialog_set_text(PwWindow *window, const char *text);
PwWindow *scr_dialog_set_text_id(PwWindow *window, u32 text_id, u32 style);
PwWindow *scr_dialog_set_text_id_ex(PwWindow *window, u32 text_id, u32 style, u32 alt_style);
// The text of format_id with the strings: "%s" takes each string in turn (at most three) and "%%"
// a percent sign; a format with another conversion is shown as it stands (answers 0).
u8 scr_dialog_format_strings(const char *format, const char *s1, const char *s2, const char *s3,
                             char *out, u32 size);
PwWindow *scr_dialog_set_format(PwWindow *window, u32 format_id, const char *s1, const char *s2,
                                const char *s3);
PwWindow *scr_dialog_set_format_ex(PwWindow *window, u32 format_id, const char *s1,
                                   const char *s2, const char *s3, u32 style, u32 alt_style);
// The text of text_id with each non-empty string on a line of its own.
PwWindow *scr_dialog_set_text_id_with(PwWindow *window, u32 text_id, const char *s1,
                                      const char *s2, u32 style);
PwWindow *scr_dialog_set_text_id_with_ex(PwWindow *window, u32 text_id, const char *s1,
                                         const char *s2, u32 style, u32 alt_style);
PwWindow *scr_dialog_set_idle_on_8022(PwWindow *window);
PwWindow *scr_dialog_set_refresh_on_status(PwWindow *window);
PwWindow *scr_dialog_set_left_label(PwWindow *window, u16 label_id);
PwWindow *scr_dialog_set_right_label(PwWindow *window, u16 label_id);
PwWindow *scr_dialog_set_left_text(PwWindow *window, const char *label);
PwWindow *scr_dialog_set_right_text(PwWindow *window, const char *label);
void scr_text_append_line(char *dst, u32 size, const char *s);
PwWindow *scr_dialog_set_title_from_row(PwWindow *window);
void scr_dialog_close_if_active(PwWindow *window);
u32 scr_dialog_style_colour(u32 style);

// The notice style of a text id, and the texts that a busy screen layer holds back.
u32 scr_notice_style(u32 text_id);
u8 scr_dialog_text_filter(u32 text_id);

// ---- Close timer -----------------------------------------------------------------------------

void scr_dialog_start_timer(UiDialogRecord *record);
void scr_dialog_ensure_timer(UiDialogRecord *record);
void scr_dialog_stop_timer(void);
u8 scr_dialog_timer_running(void);
u32 scr_dialog_timeout(const UiDialogRecord *record);

// ---- Event procedure, painting, contents -----------------------------------------------------

s32 scr_dialog_event(PwEvent *event);
u8 scr_dialog_call_handler(PwWindow *window, u32 code, u32 *action_out, u8 io_in);
void scr_notice_dismiss(UiDialogRecord *record, PwWindow *window);
u8 scr_dialog_keep_on_timer(u32 screen_id);
u8 scr_notice_pending_count(void);

void scr_dialog_paint(PwGC *gc);
void scr_dialog_content_paint(PwGC *gc);
s32 scr_dialog_content_event(PwEvent *event);
void scr_dialog_content_copy(PwWindow *dialog);
void scr_dialog_content_create(PwWindow *dialog, s16 x, s16 y, s16 width, s16 height,
                               PwWindow **out);
void scr_dialog_set_framed(PwWindow *content);
s32 scr_dialog_icon_width(PwWindow *window);
s32 scr_dialog_text_width(PwWindow *window);
void scr_dialog_icon_step(void);
u8 scr_dialog_icon_frame(void);  // the animation step 0..3

void scr_dialog_fill(PwWindow *window);
void scr_dialog_accept(PwWindow *window, UiDialogRecord *record);
// A key's radio-side text: the key's text dialog (screens 43 to 48 for keys 0 to 5) shows the
// text in place of the key's label, with the value as its argument. Another key is recorded.
void scr_key_text_display(u32 key, u32 value, const char *text);
// A key's lamp change with its text (the key index, the report byte, the lit byte, the toggle
// byte and the text): a text that is not empty is shown as the key's radio-side text with the lit
// byte as its argument; without a text the lamp alone shows the change.
void scr_key_display(u32 key, u8 report, u8 lit, u8 toggled, const char *text);

// The channel requests (0x1CDA, u32 code at 12, to the PERS task) and the step of dialogs 214 and
// 219: keys 15 and 16 start a 500 ms step that asks for request 2 (backwards) or 3 (forwards)
// once, however often they are pressed meanwhile.
constexpr MessageId SCR_MSG_CHANNEL_REQUEST = 0x1CDA;
void scr_channel_request(u32 code);
void scr_channel_step_start(u8 backwards);
u8 scr_selection_changed(void);
// Soft key 2 of dialogs 214 and 219: a step not yet confirmed is cleared, else the head's
// selected number is noted.
void scr_selection_confirmed(void);
void scr_selection_note(void);   // the head's selected number, when not 0, as the step's
void scr_selection_clear(void);  // no step, no number
void scr_selection_text(PwWindow *window);
// Dialog 221's keep flag (set by its confirmation, cleared by its soft key 1).
u8 scr_keep_221(void);
void scr_keep_221_set(u8 keep);

// The status display's repeat timer (10 s) that the status dialog 198 starts and its close
// deletes, the status display's stop, and the configured repeat count (0: none).
void scr_status_timer_start(void);
void scr_status_timer_stop(void);
u8 scr_status_timer_running(void);
void scr_status_display_stop(void);
u32 scr_status_repeat_count(void);
// Dialog 84: the current head's menu text under the screen's title (style 15); its soft key 2
// opens the menu text's editing.
void menu_text_dialog_fill(PwWindow *window);
void menu_text_edit(void);
// The answer sender of dialog 145: the answer (1 accept, 2 reject) to the request shown.
void scr_send_answer(u32 request, u8 answer);

// The level dialog 78 shows and steps the engine's volume level (ui/engine/uisvc_volume.h, NV
// item 111, the minimum field 0x22201): scr_level_step is the volume service's step; a level
// report (0x1D12) reaches the volume service in the engine's common handler before the screens
// see it. scr_level_next is the step rule alone: up 20 at a time to 255 (from 236 on 255), down
// 20 at a time to the minimum (within 20 of it the minimum).
u8 scr_level_next(u8 level, u8 minimum, u8 up);
u8 scr_level_step(u8 up);
void scr_level_dialog_request(void);

// The information dialog 218: asks the radio for its information (0x1CE5 kind 28) and shows it a
// page at a time; without a valid record texts 860 and 703 (the list does not move).
void scr_info_dialog_fill(PwWindow *window);
u8 scr_info_list_fill(PwWindow *window, s32 step, u8 reset);  // 1 when the list moved
// 0x1CE6 kind 28: the information record from offset 12 (u32 kind, u32 unit, u32 network word, u32
// mode and room to 28 bytes); a shorter message leaves the rest zero, null forgets the record.
constexpr u32 SCR_INFO_RECORD_BYTES = 28;
void scr_info_record_take(const TaskMessage *message);
u8 scr_info_valid(void);  // the record names a unit

// A scrolled text list in a dialog's lines: count producers (at most SCR_TEXT_LIST_MAX) write
// their texts on demand; those with an empty text are left out and a null one stands for the
// screen's title (style 15, title bar). The list moves by step when the page stays within the
// texts (1 when it moved); unless keep_style the dialog takes style 13.
using ScrTextProducer = void (*)(char *out, u32 size);
constexpr u32 SCR_TEXT_LIST_MAX = 16;
u8 scr_text_list_fill(PwWindow *window, s32 step, u8 keep_style, const ScrTextProducer *producers,
                      u32 count, u8 reset);
u8 scr_text_list_has_previous(PwWindow *window);
u8 scr_text_list_has_next(PwWindow *window, u32 count);

// ---- Wrapped dialog lines --------------------------------------------------------------------

using ScrLineGetter = void (*)(char *dst, u32 size);
const ScrLineGetter *scr_wrap_dialog_lines(PwWindow *window, const char *text, u8 *count_out);
void scr_wrapped_add_getter(ScrLineGetter getter);

// ---- Radio prompts and software-update dialogs -----------------------------------------------

namespace prompt_rec {
constexpr u32 BYTES = 228;
constexpr u32 KIND = 8;        // u8; 12 once answered
constexpr u32 SUB = 9;         // u8
constexpr u32 ID = 12;         // u32
constexpr u32 TYPE = 16;       // u32 0..5
constexpr u32 TITLE = 20;      // char[34]
constexpr u32 TITLE_ROOM = 34;
constexpr u32 TEXT = 54;       // char[100]
constexpr u32 TEXT_ROOM = 100;
constexpr u32 LABEL1 = 154;    // char[17]
constexpr u32 LABEL2 = 188;    // char[17]
constexpr u32 LABEL_ROOM = 17;
constexpr u32 URGENT = 222;    // u8
constexpr u32 PERSISTENT = 223;  // u8
constexpr u32 ALERT = 224;     // u8
constexpr u8 KIND_ANSWERED = 12;
}  // namespace prompt_rec
constexpr MessageId SCR_MSG_PROMPT = 0x1D57;
constexpr MessageId SCR_MSG_PROMPT_ANSWER = 0x1D58;  // 20 bytes to PERS
constexpr MessageId SCR_MSG_PROMPT_QUERY = 0x1D59;
constexpr MessageId SCR_MSG_PROMPT_REPLY = 0x1D5A;   // 24 bytes to PERS
enum : u32 {
    PROMPT_NOT_SHOWN = 0,
    PROMPT_SHOWN = 1,
    PROMPT_CLOSED = 2,
    PROMPT_SOFTKEY1 = 3,
    PROMPT_SOFTKEY2 = 4,
};

u8 scr_prompt_head_check(const TaskMessage *message);  // 0x1CE6 kind 14: the prompt is for a head
void scr_prompt_message(PwWindow *window, const TaskMessage *message);  // 0x1D57
u8 scr_prompt_query(PwWindow *window, const TaskMessage *message);      // 0x1D59
void scr_prompt_fill(PwWindow *window);
void scr_prompt_answer(u8 *record, u32 answer);
void scr_prompt_cancel(PwWindow *window);
void scr_prompt_accept(PwWindow *window);
void scr_prompt_destroy(PwWindow *window);

// The head-entry prompts (402 to 404, UI message 0x1D5F handled by scr_on_msg_1d5f).
void scr_prompt_close_402_403(void);
u32 scr_prompt_cb_none(PwWindow *window, u32 code, u8 *io);
u32 scr_prompt_403_cb(PwWindow *window, u32 code, u8 *io);
// An entry's text for the head entry lists: the name, a blank and its type's glyph (162, 164,
// 168, 166 or 170 for types 1 to 5, one more when flag is clear); empty when has is 0.
void scr_prompt_entry_text(u8 has, const char *name, u32 type, u8 flag, char *out, u32 size);

constexpr MessageId SCR_MSG_UPDATE_DECISION = 0x1D14;  // to FS_CLIENT
void scr_update_status_fill(PwWindow *window);
void scr_update_question_fill(PwWindow *window);
void scr_update_message(PwWindow *window, const TaskMessage *record);
void scr_update_activate(void);
void scr_update_rollback(void);

// ---- Other screens the home screen opens -----------------------------------------------------

void scr_info217_store(const TaskMessage *message);                     // 0x1CE9
void scr_clock_open(void);         // the set-time screen
void scr_info153_open(PwWindow *window, const TaskMessage *message);  // 0x1CEA: screen 153

// Event lines.
enum : s32 {
    SCR_DIALOG_EVLOG_LINE = 1361,       // (n, screen id): a dialog line outside 0..5, ignored
    SCR_DIALOG_EVLOG_NOT_DIALOG = 1362,  // (screen id, 0): a dialog operation on another window
    SCR_DIALOG_EVLOG_NO_HANDLER = 1363,  // (screen id, code)
    SCR_DIALOG_EVLOG_HANDLER_ID = 1364,  // (id, 0): a request's handler or on-close id unknown
    SCR_DIALOG_EVLOG_REQUEST_IO = 1365,  // (io, screen id): code 11 answered above 1
    SCR_DIALOG_EVLOG_FOCUS_IO = 1366,    // (io, screen id): code 12 answered outside 0, 1, 0xFF
    SCR_DIALOG_EVLOG_STYLE = 1367,       // (screen id, 0): style 19 asked for, style kept
    SCR_DIALOG_EVLOG_WIDTH = 1368,       // (width, style): the text width is negative
    SCR_DIALOG_EVLOG_PROMPT_LEN = 1369,  // (length, 0): dialog 153's prompt length cut to 137
    SCR_DIALOG_EVLOG_GETTERS = 53,       // (0, 0): a seventh wrapped-line getter
    SCR_PROMPT_EVLOG_TYPE = 1370,        // (type, id): a prompt type outside 0..5, ignored
    SCR_PROMPT_EVLOG_DUPLICATE = 1371,   // (id, kind): the prompt shown arrived again, ignored
    SCR_PROMPT_EVLOG_KIND = 308,         // (kind or result, 0): an entry event not understood
    SCR_DIALOG_EVLOG_ACCESS_OWNER = 1374,  // (node, screen id): dialog 49's access granted while
                                           // the screen at the top belongs to node 12 (no head)
};
// Dialog 49's access granted: nothing further happens.
void scr_dialog49_granted(void);
