// ui/engine/ui_head_identity.h: a control head's identity fields as the UI engine keeps them in
// the head's state record (pending word, flags, kind, value, texts, name) and the head's mode
// word, read by the identity texts of the data screens.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u32 UI_HEAD_ID_TEXT_BYTES = 32;

u32 ui_head_mode(u8 head);  // the display mode word of the head's state record
u32 ui_head_id_pending(u8 head);
u8 ui_head_id_flag_a(u8 head);
u8 ui_head_id_flag_b(u8 head);
u8 ui_head_id_flag_c(u8 head);
u8 ui_head_id_kind(u8 head);
u8 ui_head_id_kind_plain(u8 head);  // 1 when the kind is below 2 or 44
u16 ui_head_id_value(u8 head);
void ui_head_id_text_a(u8 head, char *text, u32 size);
u32 ui_head_id_text_b(u8 head, char *text, u32 size, u8 *extra);  // non-zero when available
u8 ui_head_id_name(u8 head, const char **text);  // 1 when the name is not empty
u8 ui_head_name_text(u8 head, char *text, u32 size);

// The fields, as the radio's identity messages set them (tests inject them here).
struct UiHeadIdentity {
    u32 pending;
    u8 flag_a;
    u8 flag_b;
    u8 flag_c;
    u8 kind;
    u16 value;
    u8 text_b_available;
    char text_a[UI_HEAD_ID_TEXT_BYTES];
    char text_b[UI_HEAD_ID_TEXT_BYTES];
    char name[UI_HEAD_ID_TEXT_BYTES];
};
void ui_head_identity_set(u8 head, const UiHeadIdentity *identity);
