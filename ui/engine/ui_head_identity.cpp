// ui/engine/ui_head_identity.cpp
#include "ui/engine/ui_head_identity.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"

// The head's mode word is the display mode of its state record.
u32 ui_head_mode(u8 head) { return head < UI_HEAD_MAX ? ui_hs_display_mode(head) : 0; }

// The heads' identity fields, as the identity readers give them to the screens. No message of the
// head link reports a head's identity, so in the running radio they stay clear (no identity
// pending, no flags, kind 0, no texts); ui_head_identity_set fills a head's fields for the
// readers' tests.
namespace {
UiHeadIdentity g_identity[UI_HEAD_MAX];

const UiHeadIdentity *of(u8 head) { return head < UI_HEAD_MAX ? &g_identity[head] : nullptr; }

void copy(char *text, u32 size, const char *from) {
    if (text != nullptr && size != 0) {
        str_lcpy(text, from, size);
    }
}
}  // namespace

void ui_head_identity_set(u8 head, const UiHeadIdentity *identity) {
    if (head < UI_HEAD_MAX && identity != nullptr) {
        g_identity[head] = *identity;
    }
}

u32 ui_head_id_pending(u8 head) { return of(head) != nullptr ? of(head)->pending : 0; }
u8 ui_head_id_flag_a(u8 head) { return of(head) != nullptr ? of(head)->flag_a : 0; }
u8 ui_head_id_flag_b(u8 head) { return of(head) != nullptr ? of(head)->flag_b : 0; }
u8 ui_head_id_flag_c(u8 head) { return of(head) != nullptr ? of(head)->flag_c : 0; }
u8 ui_head_id_kind(u8 head) { return of(head) != nullptr ? of(head)->kind : 0; }
u8 ui_head_id_kind_plain(u8 head) {
    const u8 k = ui_head_id_kind(head);
    return k < 2 || k == 44 ? 1 : 0;
}
u16 ui_head_id_value(u8 head) { return of(head) != nullptr ? of(head)->value : 0; }
void ui_head_id_text_a(u8 head, char *text, u32 size) {
    copy(text, size, of(head) != nullptr ? of(head)->text_a : "");
}
u32 ui_head_id_text_b(u8 head, char *text, u32 size, u8 *extra) {
    if (extra != nullptr) {
        *extra = 0;
    }
    if (of(head) == nullptr || of(head)->text_b_available == 0) {
        return 0;
    }
    copy(text, size, of(head)->text_b);
    return 1;
}
u8 ui_head_id_name(u8 head, const char **text) {
    *text = of(head) != nullptr ? of(head)->name : "";
    return (*text)[0] != '\0' ? 1 : 0;
}
u8 ui_head_name_text(u8 head, char *text, u32 size) {
    copy(text, size, "");
    if (head >= UI_HEAD_MAX || text == nullptr || size == 0) {
        return 0;
    }
    ui_head_name(text, head, size);
    return text[0] != '\0' ? 1 : 0;
}
