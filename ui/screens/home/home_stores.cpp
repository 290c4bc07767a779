// ui/screens/home/home_stores.cpp
#include "ui/screens/home/home_stores.h"

// MINIMAL BODY until the home stores are built: nothing is kept.
void home_notice_init(void) {}
void home_notice_clear(u32) {}
void home_notice_set(u32) {}
void home_notice_clear_56(void) {}
void home_status_fields_set(u8, u8, u8, u8, u8, u8, u8, u8) {}
u8 home_notice_any_pending(void) { return 0; }
const NoticeSlot *home_notice_slot(u32) { return nullptr; }
void call_title_set_text(u32) {}
const char *call_title_get(void) { return ""; }
const char *call_party_get(void) { return ""; }
void call_party_copy(const char *) {}
void call_party_format(const char *, u32) {}
void call_texts_set(u8, const char *, u32, const char *, u32) {}
const char *call_text_a_get(void) { return ""; }
const char *call_text_b_get(void) { return ""; }
void call_title_show(u32) {}
void call_title_update(const TaskMessage *) {}
void call_texts_from_call(const TaskMessage *) {}
u8 call_title_once(void) { return 0; }
void call_title_once_clear(void) {}
void position_text_format(u32, const u8 *, u32, u32) {}
void position_text_copy(char *, u32) {}
u8 position_text_present(void) { return 0; }
u8 position_kind_is_2(void) { return 0; }
u32 position_direction_text_id(u32) { return 0; }
u8 message_display_shown(void) { return 0; }
u8 message_display_any(void) { return 0; }
void message_display_clear(u32) {}
void message_display_set(u8, const u8 *, u32, u16) {}
const u8 *message_display_text(u8) { return nullptr; }
u16 message_display_id(void) { return 0; }
void home_stores_reset(void) {}
