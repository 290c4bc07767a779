// ui/engine/ui_address.cpp: the address report and the address text.
#include "ui/engine/ui_address.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"

#include "hooks/evlog.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_id_kind.h"
#include "ui/screens/scr_text.h"

namespace {
UiHeadState *state_of(u8 head) {
    UiHeadRecord *r = ui_head_record(head);
    return r != nullptr ? r->state : nullptr;
}
}  // namespace

void ui_on_address_report(const TaskMessage *msg) {
    u8 head = UI_HEAD_INDEX_NONE;
    const u8 node = uimsg_src_node(msg);
    if (ui_head_from_node(node, &head) == 0 || head >= UI_HEAD_MAX) {
        if (head > 1) {
            evlog_record_input(UI_ADDRESS_EVLOG_NO_HEAD, SYS_HERE(), node, head);
        }
        return;
    }
    UiHeadState *s = state_of(head);
    if (s == nullptr) {
        return;
    }
    const u32 kind = uimsg_u32(msg, uimsg_1cf7::KIND);
    const u32 which = uimsg_u32(msg, uimsg_1cf7::WHICH);
    const u32 address = uimsg_u32(msg, uimsg_1cf7::ADDRESS);
    if (which == 1) {
        s->address_kind = kind;
    }
    if (kind > 2) {
        return;
    }
    if (which == 0) {
        s->address_first = kind == 0 ? 0 : address;
    } else if (which == 1) {
        s->address_second = address;
    }
}

void ui_format_ipv4(u32 address, char *out) {
    out[0] = '\0';
    u32 used = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char piece[5];
        std::snprintf(piece, sizeof piece, "%u%c", (address >> shift) & 0xFFu,
                      shift == 0 ? ' ' : '.');
        for (const char *c = piece; *c != '\0' && used + 1 < UI_IPV4_TEXT_BYTES; ++c) {
            out[used++] = *c;
        }
        out[used] = '\0';
    }
}

void ui_format_own_address(char *out) { ui_format_ipv4(ui_head_address_a(ui_current_head()), out); }

u32 ui_head_address_a(u8 head) {
    const UiHeadState *s = state_of(head);
    return s != nullptr ? s->address_first : 0;
}
u32 ui_head_address_b(u8 head) {
    const UiHeadState *s = state_of(head);
    return s != nullptr ? s->address_second : 0;
}
u32 ui_head_address_kind(u8 head) {
    const UiHeadState *s = state_of(head);
    return s != nullptr ? s->address_kind : 0;
}

char *ui_format_text_385(char *out, u32 size, u32 value) {
    // Text 385 is programmed: one that is not a single number field prints the number alone
    // (recorded by the screens' number printer).
    scr_format_name_or_number("", value, UI_TEXT_NUMBER_FORMAT, out, size);
    return out;
}

u8 ui_data_identity_texts(u8 head, char *text, char *text2, u32 size, u8 full) {
    if (text == nullptr || size == 0 || ui_head_mode(head) != 2 || ui_head_count_get() == 0) {
        return 0;
    }
    if (ui_head_id_pending(head) != 0) {
        scr_get_text(UI_TEXT_ID_PENDING, text, size);
        return 1;
    }
    if (ui_head_data_ready() != 0) {
        u8 plain = 0;
        if (scr_id_kind_known(ui_head_id_kind(head)) != 0) {
            plain = ui_head_id_kind_plain(head);
        }
        if (ui_head_id_flag_a(head) == 0 && plain != 1 && text2 != nullptr) {
            scr_get_text(UI_TEXT_ID_NONE, text2, size);
        }
        ui_head_id_text_a(head, text, size);
        const u32 b = ui_head_id_text_b(head, text, size, nullptr);
        if (b != 0) {
            return static_cast<u8>(b != 0 ? 1 : 0);
        }
        if (text[0] == '\0') {
            ui_head_name_text(head, text, size);
        }
        return 1;
    }
    if (ui_head_id_flag_a(head) == 0 && ui_head_id_flag_c(head) == 0) {
        scr_get_text(UI_TEXT_ID_NONE, text, size);
        return 1;
    }
    if (text2 != nullptr && ui_head_id_flag_b(head) != 0) {
        scr_get_text(UI_TEXT_ID_SECOND, text2, size);
    }
    if (full == 0) {
        return 0;
    }
    const char *name = nullptr;
    if (ui_head_id_name(head, &name) != 0) {
        str_lcpy(text, name, size);
        return 1;
    }
    ui_format_text_385(text, size, ui_head_id_value(head));
    return 1;
}
