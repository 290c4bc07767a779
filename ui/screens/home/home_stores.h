// ui/screens/home/home_stores.h: the home screen's stores beside its display lines: eight notice
// slots (the first pending one shows in the lower line), the texts of the current call, the
// position line of the last received position and the display of a received text message. The
// message handlers and the head redraws write them; the composition reads them.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 HOME_NOTICE_SLOTS = 8;
constexpr u32 HOME_NOTICE_TEXT_BYTES = 61;
constexpr u32 HOME_CALL_TITLE_BYTES = 99;
constexpr u32 HOME_CALL_TEXT_BYTES = 104;
constexpr u32 HOME_POSITION_BYTES = 98;
constexpr u32 HOME_MESSAGE_BYTES = 260;     // a byte, the sender's text, the number
constexpr u32 HOME_MESSAGE_NUMBER_AT = 256;  // the sender's number, big-endian u32

struct NoticeSlot {
    char text[HOME_NOTICE_TEXT_BYTES];
    u32 index;
    u8 pending;
};

// Notice slots.
void home_notice_init(void);
void home_notice_clear(u32 slot);  // a slot above 7 is fatal
void home_notice_set(u32 slot);
void home_notice_clear_56(void);
void home_status_fields_set(u8 f0, u8 f7, u8 f4, u8 f2, u8 f5, u8 f6, u8 ignored, u8 left_flag);
u8 home_notice_any_pending(void);
const NoticeSlot *home_notice_slot(u32 slot);  // null above 7

// Call texts.
void call_title_set_text(u32 text_id);
const char *call_title_get(void);
const char *call_party_get(void);
void call_party_copy(const char *text);
void call_party_format(const char *text, u32 number);
void call_texts_set(u8 alert, const char *line_text, u32 line_number, const char *party_text,
                    u32 party_number);
const char *call_text_a_get(void);
const char *call_text_b_get(void);
void call_title_show(u32 text_id);
// call: a call message (party text at 21, number at 120, alert byte at 568).
void call_title_update(const TaskMessage *call);
void call_texts_from_call(const TaskMessage *call);
u8 call_title_once(void);
void call_title_once_clear(void);

// Position line. fix: the position record (format selector at 68, coordinate word at 72, u16
// bearing in degrees at 76), fix_bytes its length.
void position_text_format(u32 source, const u8 *fix, u32 fix_bytes, u32 kind);
void position_text_copy(char *dst, u32 size);
u8 position_text_present(void);
u8 position_kind_is_2(void);
u32 position_source_get(void);
void position_clear(void);  // text, kind and source 0
u32 position_direction_text_id(u32 bearing);  // the compass text of a bearing

// Message display.
u8 message_display_shown(void);
u8 message_display_any(void);
void message_display_clear(u32 reason);
void message_display_set(u8 urgent, const u8 *text, u32 size, u16 message_id);
const u8 *message_display_text(u8 urgent);  // HOME_MESSAGE_BYTES
u16 message_display_id(void);
// The party text of the shown message's sender (name, else number with format text 315).
void message_display_party(u8 urgent, char *dst, u32 size);

// Clears every store (the home screen's creation).
void home_stores_reset(void);

enum : s32 {
    HOME_STORES_EVLOG_BEARING = 3703,
    HOME_STORES_EVLOG_NULL_DST = 3721,
};
