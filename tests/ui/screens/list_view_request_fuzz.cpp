// tests/ui/screens/list_view_request_fuzz.cpp: the list-view service on any sequence of list
// requests from the two clients (and from a stranger), with random slots, counts, steps, origins,
// modes and search texts. Every view that opens is given a counted list of up to 255 rows so that
// moves, reads and searches have entries to walk. Input: records of 12 bytes,
//   0 request (open, read, close, select, detail, change notice)   1 slot   2 client
//   3-4 count   5-6 steps   7 origin   8 mode   9 rows (open) / search length   10-11 search text
// Checked: no reply carries more than five entries or a slot above 19; an open answers ok only
// with a slot; and once every view is closed the heap holds what it held before the input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_list.h"
#include "ui/screens/counted_list.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/list_view_service.h"

namespace {

constexpr u8 NODE = 8;
constexpr size_t RECORD = 12;
constexpr size_t RECORDS_MAX = 64;

u8 g_rows = 0;  // the rows of the counted list the next opened view gets

void row_text(u16 row, u32 size, char *text) {
    std::snprintf(text, size, "%c%u", 'A' + row % 26, row);
}

void check_reply(const TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    switch (m->id) {
    case uimsg_1c51::ID:
        if (b[uimsg_1c51::OK] == 1) {
            const u8 slot = b[uimsg_1c51::SLOT];
            if (slot >= LIST_VIEW_SLOTS)
                __builtin_trap();
            // The opened view gets entries to walk (its own empty provider ends first).
            ListView *v = list_view_slot(slot);  // idle: its open has ended
            if (v->in_use != 0 && v->provider != nullptr && g_rows != 0 && v->kind == 62) {
                v->ops->destroy(v->provider);
                CountedList *l = counted_list_alloc();
                counted_list_init(l, g_rows, row_text, 1);
                list_view_attach_provider(slot, v->owner_node, v->owner_sub, g_rows & 1, l,
                                          &COUNTED_LIST_TOD_OPS);
                // Its bounds as a scan finds them with no search text: the whole list.
                v->empty = 0;
                v->ops->last(v->provider);
                v->last_bound = v->ops->get_cursor(v->provider);
                v->ops->first(v->provider);
                v->first_bound = v->ops->get_cursor(v->provider);
            }
        } else if (b[uimsg_1c51::SLOT] != LIST_SLOT_NONE) {
            __builtin_trap();
        }
        break;
    case uimsg_1c53::ID:
        if (m->length != uimsg_1c53::BYTES || be16_get(b + uimsg_1c53::COUNT) > 5 ||
            b[uimsg_1c53::SLOT] >= LIST_VIEW_SLOTS) {
            __builtin_trap();
        }
        break;
    case uimsg_1c55::ID:
    case uimsg_1c58::ID:
    case uimsg_1c1f::ID:
        if (b[12] >= LIST_VIEW_SLOTS)
            __builtin_trap();
        break;
    default:
        break;
    }
}

void pers_handler(TaskMessage *m) {
    switch (m->id) {
    case uimsg_1c50::ID:
        list_view_serve_open(m);
        break;
    case uimsg_1c52::ID:
        list_view_serve_read(m);
        break;
    case uimsg_1c54::ID:
        list_view_serve_close(m);
        break;
    case uimsg_1c56::ID:
        list_view_serve_select(m);
        break;
    case uimsg_1c57::ID:
        list_view_serve_detail(m);
        break;
    case 0x2C4B:
        list_view_notify_change(m);
        break;
    default:
        check_reply(m);
        break;
    }
}

void up_once() {
    static bool up = false;
    if (up)
        return;
    up = true;
    boot_ladder_up(BootRung::TASKS);
    db_init(true);
    for (u32 task : {TASK_BUSY_BEE, TASK_PERS}) {
        task_create(task, task == TASK_PERS ? pers_handler : task_reject_message);
        task_resume(task);
        kernel_run_until_blocked();
        task_release(task);
        kernel_run_until_blocked();
    }
}

u32 live_blocks() {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_blocks;
}

void close_all(void *) {
    for (u8 slot = 0; slot < LIST_VIEW_SLOTS; ++slot) {
        const ListView *v = list_view_slot(slot);
        if (v->in_use != 0)
            list_view_close(slot, v->owner_node, v->owner_sub);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    up_once();
    msg_post_call(TASK_PERS, [](void *) { list_view_reset_all(); });
    kernel_run_until_blocked();
    const u32 before = live_blocks();
    const size_t records = size / RECORD < RECORDS_MAX ? size / RECORD : RECORDS_MAX;
    for (size_t i = 0; i < records; ++i) {
        const u8 *r = data + i * RECORD;
        static constexpr u8 kSubs[] = {LIST_SUB_ENGINE, LIST_SUB_API, 3};
        const u8 sub = kSubs[r[2] % 3];
        const u8 node = r[2] >= 0xF0 ? 9 : NODE;
        alignas(8) u8 m[uimsg_1c53::BYTES] = {};
        MessageId id = 0;
        u32 length = 0;
        switch (r[0] % 6) {
        case 0:
            id = uimsg_1c50::ID;
            length = uimsg_1c50::BYTES;
            be32_put(m + uimsg_1c50::KIND, r[1] % 2 == 0 ? 62 : r[1] % 70);
            m[uimsg_1c50::WRAP] = r[8];
            be16_put(m + uimsg_1c50::KEY, be16_get(r + 3));
            g_rows = r[9];
            break;
        case 1:
            id = uimsg_1c52::ID;
            length = uimsg_1c52::BYTES;
            m[uimsg_1c52::SLOT] = r[1];
            be32_put(m + uimsg_1c52::ORIGIN, r[7] % 4);
            std::memcpy(m + uimsg_1c52::STEPS, r + 5, 2);
            be32_put(m + uimsg_1c52::MODE, r[8] % 3);
            std::memcpy(m + uimsg_1c52::COUNT, r + 3, 2);
            m[uimsg_1c52::MARK_STALE] = r[8] >> 4;
            m[uimsg_1c52::SEARCH_LENGTH] = r[9] % 4 == 3 ? 40 : r[9] % 4;  // 40: longer than room
            m[uimsg_1c52::SEARCH_TEXT] = r[10];
            m[uimsg_1c52::SEARCH_TEXT + 1] = r[11];
            m[uimsg_1c52::SEARCH_MODE] = r[8] & 1;
            break;
        case 2:
            id = uimsg_1c54::ID;
            length = uimsg_1c54::BYTES;
            m[uimsg_1c54::SLOT] = r[1];
            break;
        case 3:
            id = uimsg_1c56::ID;
            length = uimsg_1c56::BYTES;
            m[uimsg_1c56::SLOT] = r[1];
            std::memcpy(m + uimsg_1c56::STEPS, r + 5, 2);
            break;
        case 4:
            id = uimsg_1c57::ID;
            length = uimsg_1c57::BYTES;
            m[uimsg_1c57::SLOT] = r[1];
            std::memcpy(m + uimsg_1c57::STEPS, r + 5, 2);
            break;
        default:
            id = 0x2C4B;
            length = 12;
            break;
        }
        // A short request reads as zeros past its end.
        if (r[7] >= 0xF8 && length > 13)
            length = 13;
        uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, sub, node, sub);
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
        if (r[8] & 0x80)
            kernel_run_until_blocked();  // else requests pile up in the mailbox
    }
    kernel_run_until_blocked();
    msg_post_call(TASK_PERS, close_all);
    kernel_run_until_blocked();
    if (live_blocks() != before)
        __builtin_trap();  // a closed view leaves nothing behind
    return 0;
}
