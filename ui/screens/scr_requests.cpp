// ui/screens/scr_requests.cpp
#include "ui/screens/scr_requests.h"

#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "runtime/task.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_dial.h"

namespace {

struct SlotPair {
    u32 index;
    u32 value;
};
struct HeadSlots {
    SlotPair slots[SCR_HEAD_SLOTS];
    SlotPair current;
    u8 record[SCR_HEAD_SLOT_RECORD_BYTES];
};
constexpr HeadSlots empty_head() {
    HeadSlots h{};
    for (SlotPair &s : h.slots) {
        s = {SCR_HEAD_SLOT_EMPTY, 0};
    }
    h.current = {SCR_HEAD_SLOT_EMPTY, 0};
    return h;
}
static_assert(UI_HEAD_MAX == 2);
HeadSlots g_heads[UI_HEAD_MAX] = {empty_head(), empty_head()};

void empty_slots(HeadSlots *h) {
    for (SlotPair &s : h->slots) {
        s = {SCR_HEAD_SLOT_EMPTY, 0};
    }
    h->current = {SCR_HEAD_SLOT_EMPTY, 0};
}

template <u32 N>
void address(UiMessageBuf<N> &m) {
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
}

// The UTF-8-safe copy of length bytes of text into room bytes: the bytes copied.
u32 copy_text(u8 *out, const char *text, u32 length, u32 room) {
    if (text == nullptr || length == 0) {
        return 0;
    }
    return str_utf8_copy(out, text, length, room);
}

}  // namespace

void scr_req_send_1c3c(u16 a, u8 b, const char *text, u16 length, u8 e, u16 p26, u16 p28, u16 p30,
                       u8 f, u32 g) {
    UiMessageBuf<SCR_DIAL_BYTES> m(SCR_MSG_DIAL);
    address(m);
    u8 copied[SCR_DIAL_TEXT_BYTES] = {};
    const u32 n = copy_text(copied, text, length, SCR_DIAL_TEXT_BYTES);
    if (n != length) {
        evlog_record(SCR_REQ_EVLOG_TEXT_CUT, SYS_HERE(), length, n);
    }
    namespace L = uimsg_1c3c;
    m.put16(L::CHANNEL, a);
    m.put32(L::KIND, g == SCR_DIAL_KIND_HEAD_MODE ? uisvc_dial_mode() : g);
    m.put8(L::TAG, b);
    m.put16(L::TEXT_LENGTH, static_cast<u16>(n));
    m.put8(L::OPTION, e);
    m.put16(L::WORD_A, p26);
    m.put16(L::WORD_B, p28);
    m.put16(L::WORD_C, p30);
    m.put8(L::FLAG, f);
    m.put_bytes(SCR_DIAL_TEXT_AT, copied, n);
    msg_send_copy(TASK_PERS, m.msg());
}

void scr_req_1c3c(u16 a, u8 b, const char *text, u16 length, u8 e, u8 f, u32 g) {
    scr_req_send_1c3c(a, b, text, length, e, 0, 0, 0, f, g);
}

void scr_req_send_1c49(u16 id, const char *text, u32 p2, u32 p3, u32 p4, u32 p5, u16 p6) {
    UiMessageBuf<SCR_REQUEST_BYTES> m(SCR_MSG_REQUEST);
    address(m);
    m.put32(12, p4);
    m.put32(16, p3);
    m.put32(20, p5);
    m.put32(24, p2);
    m.put16(28, id);
    m.put16(30, p6);
    if (text != nullptr) {
        char copied[SCR_REQUEST_TEXT_BYTES] = {};
        const u32 n = str_utf8_lcpy(copied, text, SCR_REQUEST_TEXT_BYTES);
        m.put8(32, static_cast<u8>(n));
        m.put_bytes(SCR_REQUEST_TEXT_AT, copied, SCR_REQUEST_TEXT_BYTES);
    }
    msg_send_copy(TASK_PERS, m.msg());
}

void scr_req_1c49_short(u16 id, u32 p2, u32 p3, u32 p4) {
    scr_req_send_1c49(id, nullptr, p2, p3, p4, 0, 0);
}

void scr_req_1c49(u16 id, u32 p2, u32 p3, u32 p4, u32 p5, u16 p6) {
    scr_req_send_1c49(id, nullptr, p2, p3, p4, p5, p6);
}

void scr_req_send_1c4d(u16 id, u32 a, u32 b) {
    UiMessageBuf<SCR_REQUEST_4D_BYTES> m(SCR_MSG_REQUEST_4D);
    address(m);
    m.put16(12, id);
    m.put32(16, b);
    m.put32(20, a);
    msg_send_copy(TASK_PERS, m.msg());
}

void scr_send_request_1d81(u32 a, u32 b) {
    UiMessageBuf<SCR_REQUEST_1D81_BYTES> m(SCR_MSG_REQUEST_1D81);
    address(m);
    m.put32(12, a);
    m.put32(16, b);
    msg_send_copy(TASK_PERS, m.msg());
}

u32 scr_head_slots_load(const TaskMessage *message) {
    constexpr u32 PAIRS_AT = 16;
    constexpr u32 PAIR_BYTES = 8;
    const u8 node = uimsg_src_node(message);
    u8 head = 0;
    if (ui_head_from_node(node, &head) == 0 || head >= UI_HEAD_MAX) {
        return 0;
    }
    const u32 asked = uimsg_u8(message, 12);
    const u32 held = message->length > PAIRS_AT ? (message->length - PAIRS_AT) / PAIR_BYTES : 0;
    u32 count = asked < SCR_HEAD_SLOTS ? asked : SCR_HEAD_SLOTS;
    count = count < held ? count : held;
    if (count != asked) {
        evlog_record_input(SCR_REQ_EVLOG_SLOT_COUNT, SYS_HERE(), asked, held);
    }
    HeadSlots *h = &g_heads[head];
    empty_slots(h);
    for (u32 i = 0; i < count; ++i) {
        const u32 slot = uimsg_u32(message, PAIRS_AT + i * PAIR_BYTES);
        const u32 value = uimsg_u32(message, PAIRS_AT + i * PAIR_BYTES + 4);
        if (slot >= SCR_HEAD_SLOTS) {
            evlog_record_input(SCR_REQ_EVLOG_SLOT_INDEX, SYS_HERE(), slot, node);
            continue;
        }
        h->slots[slot] = {slot, value};
    }
    return 1;
}

void scr_head_slot_select(u32, u32 slot, const u8 *record) {
    if (slot >= SCR_HEAD_SLOTS) {
        evlog_record_input(SCR_REQ_EVLOG_SLOT_SELECT, SYS_HERE(), slot, 0);
        return;
    }
    const u8 head = ui_current_head();
    if (head >= UI_HEAD_MAX) {
        return;
    }
    HeadSlots *h = &g_heads[head];
    h->current = {slot, h->slots[slot].value};
    if (record != nullptr) {
        std::memcpy(h->record, record, SCR_HEAD_SLOT_RECORD_BYTES);
    }
}

u32 scr_head_slot_index(u8 head, u32 n) {
    return head < UI_HEAD_MAX && n < SCR_HEAD_SLOTS ? g_heads[head].slots[n].index
                                                    : SCR_HEAD_SLOT_EMPTY;
}
u32 scr_head_slot_value(u8 head, u32 n) {
    return head < UI_HEAD_MAX && n < SCR_HEAD_SLOTS ? g_heads[head].slots[n].value : 0;
}
u32 scr_head_slot_current(u8 head, u32 *value) {
    const SlotPair p = head < UI_HEAD_MAX ? g_heads[head].current
                                          : SlotPair{SCR_HEAD_SLOT_EMPTY, 0};
    if (value != nullptr) {
        *value = p.value;
    }
    return p.index;
}
const u8 *scr_head_slot_record(u8 head) { return head < UI_HEAD_MAX ? g_heads[head].record : nullptr; }

void scr_head_slots_reset(void) {
    for (HeadSlots &h : g_heads) {
        h = empty_head();
    }
}
