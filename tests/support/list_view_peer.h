// tests/support/list_view_peer.h: a scripted list-view peer for the booted screen tests. It
// stands where the PERS task's list-view service stands and answers the engine's open (0x1C50 ->
// 0x1C51), page (0x1C52 -> 0x1C53), close (0x1C54) and select (0x1C56 -> 0x1C58) requests for
// one chosen list kind with the rows the test gives it. Every byte goes through the shared
// layouts of ui/engine/uimsg_list.h and ui/screens/list_view_nav.h.
//
// Use: keep a ListViewPeer where the firmware's tasks and the test both reach it (a shared page
// of booted.h), fill it with list_peer_script, and call list_peer_answer from the test's wrap of
// the PERS task's handler; pass every message it answers false for on to the real handler.
//
//   extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *m) {
//       if (!list_peer_answer(shared().peer, m)) __real__Z19pers_handle_messageP11TaskMessage(m);
//   }
//
// The peer is a plain record (no pointers), so it lives in a page shared with a forked boot.
#pragma once
#include <cstring>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/types.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/list_view_nav.h"

constexpr u32 LIST_PEER_ROWS = 32;
constexpr u32 LIST_PEER_ANY_KIND = 0xFFFFFFFFu;

struct ListPeerRow {
    char text[list_item_rec::TEXT_ROOM];
    u8 type;     // the entry's item type (icon)
    u32 entry_id;
    u32 extra;   // the provider's extra value (item flags, value ...)
};

struct ListViewPeer {
    // The script.
    u32 kind;         // the list kind the peer answers; LIST_PEER_ANY_KIND for every kind
    u32 reply_kind;   // the kind the open reply names (another kind: a wrong-kind reply)
    u8 slot;          // the slot the open reply gives
    u8 refuse_open;   // 1: the open fails (slot 0xFF, ok 0)
    u8 select_status; // the 0x1C58 status word (0 done)
    u8 select_result; // the 0x1C58 result byte
    u32 open_total;   // the open reply's two words (list kind 32)
    u32 open_total2;
    u32 row_count;
    ListPeerRow rows[LIST_PEER_ROWS];
    // What the peer saw.
    u8 open;          // a view is open
    u8 wrap;          // the open request's wrap byte
    s32 cursor;
    u32 opens, reads, closes, selects;
    u32 opened_kind;  // the kind the last open asked for
    u16 opened_key;
    s16 last_read_steps;
    s16 last_select_steps;
    s32 selected_row;  // the row the last select took (-1 none)
};

// Starts a script: the peer answers kind with rows named by texts (entry ids 1..n).
inline void list_peer_script(ListViewPeer &p, u32 kind, const char *const *texts, u32 count,
                             u8 slot = 3) {
    std::memset(&p, 0, sizeof p);
    p.kind = kind;
    p.reply_kind = kind;
    p.slot = slot;
    p.selected_row = -1;
    p.row_count = count < LIST_PEER_ROWS ? count : LIST_PEER_ROWS;
    for (u32 i = 0; i < p.row_count; ++i) {
        std::strncpy(p.rows[i].text, texts[i], sizeof p.rows[i].text - 1);
        p.rows[i].entry_id = i + 1;
    }
}

namespace list_peer_detail {

inline void reply_head(u8 *b, MessageId id, u32 bytes, const TaskMessage *request) {
    uimsg_set_head(b, id, bytes, UIMSG_KIND_STACK, uimsg_u8(request, 8), uimsg_u8(request, 9),
                   board_local_platform(), 0);
}

inline void send(u8 *b) { msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<TaskMessage *>(b)); }

inline s32 moved_to(const ListViewPeer &p, s32 from, s32 steps) {
    const s32 n = static_cast<s32>(p.row_count);
    if (n == 0) {
        return 0;
    }
    s32 to = from + steps;
    if (p.wrap != 0) {
        to %= n;
        return to < 0 ? to + n : to;
    }
    return to < 0 ? 0 : to > n - 1 ? n - 1 : to;
}

inline void open(ListViewPeer &p, const TaskMessage *m) {
    ++p.opens;
    p.opened_kind = uimsg_u32(m, uimsg_1c50::KIND);
    p.opened_key = uimsg_u16(m, uimsg_1c50::KEY);
    p.wrap = uimsg_u8(m, uimsg_1c50::WRAP);
    p.cursor = 0;
    p.open = p.refuse_open == 0 ? 1 : 0;
    alignas(8) u8 b[uimsg_1c51::BYTES] = {};
    reply_head(b, uimsg_1c51::ID, sizeof b, m);
    b[uimsg_1c51::SLOT] = p.refuse_open == 0 ? p.slot : 0xFF;
    b[uimsg_1c51::OK] = p.refuse_open == 0 ? 1 : 0;
    be32_put(b + uimsg_1c51::KIND, p.reply_kind);
    be32_put(b + uimsg_1c51::VALUE, p.open_total);
    be32_put(b + uimsg_1c51::POSITION, p.open_total2);
    send(b);
}

inline void read(ListViewPeer &p, const TaskMessage *m) {
    ++p.reads;
    const u32 origin = uimsg_u32(m, uimsg_1c52::ORIGIN);
    const s16 steps = static_cast<s16>(uimsg_u16(m, uimsg_1c52::STEPS));
    const u32 mode = uimsg_u32(m, uimsg_1c52::MODE);
    u32 want = uimsg_u16(m, uimsg_1c52::COUNT);
    want = want > uimsg_1c53::ITEMS_MAX ? uimsg_1c53::ITEMS_MAX : want;
    p.last_read_steps = steps;
    const s32 n = static_cast<s32>(p.row_count);
    const s32 from = origin == 1 ? 0 : origin == 2 ? (n > 0 ? n - 1 : 0) : p.cursor;
    const s32 to = moved_to(p, from, steps);
    const s16 made = static_cast<s16>(to - p.cursor);
    p.cursor = to;
    // Mode 1: the entries end at the cursor; else they start there.
    s32 first = p.cursor;
    if (mode == 1) {
        first = p.cursor - static_cast<s32>(want) + 1;
        first = first < 0 ? 0 : first;
    }
    u32 count = 0;
    alignas(8) u8 b[uimsg_1c53::BYTES] = {};
    reply_head(b, uimsg_1c53::ID, sizeof b, m);
    b[uimsg_1c53::SLOT] = uimsg_u8(m, uimsg_1c52::SLOT);
    b[uimsg_1c53::TAG] = uimsg_u8(m, uimsg_1c52::TAG);
    be32_put(b + uimsg_1c53::ORIGIN, origin);
    be16_put(b + uimsg_1c53::STEPS, static_cast<u16>(steps));
    be16_put(b + uimsg_1c53::MADE, static_cast<u16>(made));
    be32_put(b + uimsg_1c53::MODE, mode);
    b[uimsg_1c53::MARK_STALE] = uimsg_u8(m, uimsg_1c52::MARK_STALE);
    for (s32 i = first; i < n && count < want; ++i, ++count) {
        if (mode == 1 && i > p.cursor) {
            break;
        }
        const ListPeerRow &row = p.rows[i];
        u8 *at = b + uimsg_1c53::ITEMS + count * uimsg_1c53::ITEM_BYTES;
        const u32 length = static_cast<u32>(strnlen(row.text, list_item_rec::TEXT_ROOM - 1));
        at[list_item_rec::TYPE] = row.type;
        at[list_item_rec::FLAGS] = static_cast<u8>((i == 0 ? LIST_ITEM_FIRST_BOUND : 0) |
                                                   (i == n - 1 ? LIST_ITEM_LAST_BOUND : 0) |
                                                   (i == p.cursor ? LIST_ITEM_CURRENT : 0));
        at[list_item_rec::TEXT_LENGTH] = static_cast<u8>(length);
        std::memcpy(at + list_item_rec::TEXT, row.text, length);
        be32_put(at + list_item_rec::ENTRY_ID, row.entry_id);
        be32_put(at + list_item_rec::EXTRA, row.extra);
    }
    be16_put(b + uimsg_1c53::COUNT, static_cast<u16>(count));
    send(b);
}

inline void select(ListViewPeer &p, const TaskMessage *m) {
    ++p.selects;
    const s16 steps = static_cast<s16>(uimsg_u16(m, uimsg_1c56::STEPS));
    p.last_select_steps = steps;
    p.selected_row = p.row_count != 0 ? moved_to(p, p.cursor, steps) : -1;
    alignas(8) u8 b[uimsg_1c58::BYTES] = {};
    reply_head(b, uimsg_1c58::ID, sizeof b, m);
    b[uimsg_1c58::SLOT] = uimsg_u8(m, uimsg_1c56::SLOT);
    b[uimsg_1c58::OK] = p.select_status == 0 ? 1 : 0;
    b[uimsg_1c58::RESULT] = p.select_result;
    be32_put(b + uimsg_1c58::KIND, p.reply_kind);
    be32_put(b + uimsg_1c58::STATUS, p.select_status);
    send(b);
}

}  // namespace list_peer_detail

// Answers the message when it is a list request for the peer's kind (an open of that kind, or a
// page, close or select of the slot it opened); false for every other message.
inline bool list_peer_answer(ListViewPeer &p, const TaskMessage *m) {
    if (m == nullptr || m->length < UIMSG_HEAD_BYTES) {
        return false;
    }
    switch (m->id) {
    case uimsg_1c50::ID:
        if (p.kind != LIST_PEER_ANY_KIND && uimsg_u32(m, uimsg_1c50::KIND) != p.kind) {
            return false;
        }
        list_peer_detail::open(p, m);
        return true;
    case uimsg_1c52::ID:
        if (p.open == 0 || uimsg_u8(m, uimsg_1c52::SLOT) != p.slot) {
            return false;
        }
        list_peer_detail::read(p, m);
        return true;
    case uimsg_1c54::ID:
        if (p.open == 0 || uimsg_u8(m, uimsg_1c54::SLOT) != p.slot) {
            return false;
        }
        ++p.closes;
        p.open = 0;
        return true;
    case uimsg_1c56::ID:
        if (p.open == 0 || uimsg_u8(m, uimsg_1c56::SLOT) != p.slot) {
            return false;
        }
        list_peer_detail::select(p, m);
        return true;
    default: return false;
    }
}
