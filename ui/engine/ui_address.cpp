// ui/engine/ui_address.cpp: the address report and the address text.
#include "ui/engine/ui_address.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"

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
