// services/scanedit.cpp: scan-list editing from the user interface.
#include "services/scanedit.h"

#include <cstring>

#include "board/platform_table.h"
#include "callctl/scan_edit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/scan_state.h"
#include "services/uimsg_notice.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/zone_lists.h"

namespace {

constexpr u16 kNone = 0xFFFF;
// A member chain longer than this does not close: the walk stops there.
constexpr u32 kChainMax = 1000;

struct Pending {
    Timer *timer = nullptr;
    u16 list = kNone;
    u16 entry = kNone;
    u32 client_word = 0;
    u32 result = 0;
    u8 pending = 0;
    u8 node = 0;
    u8 sub = 0;
    u32 step = 0;  // 0 idle, 1 waiting for the scan engine
};
Pending g;

// One element of field; false when it does not read as exactly one.
bool read_one(u32 field, u16 instance, u32 *out) {
    if (!db_is_open(1) || !db_has_instance(nullptr, field, instance) ||
        db_field_element_count(nullptr, field, instance) != 1) {
        return false;
    }
    *out = db_read_field(nullptr, field, instance, 0, 16, false, false);
    return true;
}

u16 first_member(u16 list) {
    u32 first = 0;
    if (!read_one(SCANEDIT_F_FIRST, list, &first)) {
        evlog_record(SCANEDIT_EVLOG_FIRST, SYS_HERE(), list, 0);
    }
    return static_cast<u16>(first);
}

// Walks the list's circular member chain: the number of members and whether entry is one.
u32 walk_members(u16 list, u16 entry, bool *found) {
    *found = false;
    const u16 first = first_member(list);
    if (first == 0 || first == kNone) {
        return 0;
    }
    u16 m = first;
    u32 count = 0;
    do {
        u32 value = kNone;
        if (read_one(SCANEDIT_F_MEMBER_ENTRY, m, &value) && value == entry) {
            *found = true;
        }
        ++count;
        u32 next = first;
        if (!read_one(SCANEDIT_F_MEMBER_NEXT, m, &next)) {
            break;
        }
        m = static_cast<u16>(next);
        if (count >= kChainMax) {
            evlog_record(SCANEDIT_EVLOG_CHAIN, SYS_HERE(), list, first);
            break;
        }
    } while (m != first && m != 0);
    return count;
}

void answer(u16 list, u32 result, u32 word, u8 node, u8 sub) {
    uimsg_send_1cad(list, result, word, node, sub);
}

// The scan engine's answer, in the CP task: handed to the PERS task.
void engine_answered(u32 result) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        u32 r;
        std::memcpy(&r, payload, sizeof r);
        scanedit_on_result(r);
    }, sizeof result);
    std::memcpy(p, &result, sizeof result);
    msg_post(TASK_PERS);
}

void timer_expired() {
    void *p = msg_alloc_call(TASK_PERS, [](void *) { scanedit_timeout(); }, 1);
    static_cast<u8 *>(p)[0] = 0;
    msg_post(TASK_PERS);
}

}  // namespace

u8 scanedit_list_editable(u16 list) {
    u32 v = 0;
    return read_one(SCANEDIT_F_EDITABLE, list, &v) && v != 0 ? 1 : 0;
}

void scanedit_add_member(u16 list, u16 channel, u32 client_word, u8 node, u8 sub, u8 check) {
    if (!db_is_open(1) || scanedit_list_editable(list) == 0) {
        answer(list, SCANEDIT_NOT_EDITABLE, client_word, node, sub);
        return;
    }
    u16 entry = channel;
    if (check != 0) {
        const u16 key = list_zone_of_scan_list(list);
        entry = cfg_find_entry(key, channel, false);
        if (entry == CFG_NONE) {
            answer(list, SCANEDIT_NO_ENTRY, client_word, node, sub);
            return;
        }
        bool member = false;
        (void)walk_members(list, entry, &member);
        if (member) {
            answer(list, SCANEDIT_ALREADY, client_word, node, sub);
            return;
        }
        if (!scanst_list_usable(list) && cfg_entry_is_type_3(entry)) {
            answer(list, SCANEDIT_TRUNKED, client_word, node, sub);
            return;
        }
    }
    if (g.pending != 0 && (g.list != list || g.step == 1)) {
        // One addition at a time: the waiting one keeps its request and its requester.
        if (g.list == list) {
            evlog_record(SCANEDIT_EVLOG_RUNNING, SYS_HERE(), list, entry);
        }
        answer(list, SCANEDIT_BUSY, client_word, node, sub);
        return;
    }
    g.pending = 1;
    g.list = list;
    g.entry = entry;
    g.client_word = client_word;
    g.node = node;
    g.sub = sub;
    if (g.timer == nullptr || tmr_is_valid(g.timer) == 0) {
        g.timer = tmr_create_callback(timer_expired);
    }
    g.step = 1;
    scan_list_post_edit(ScanEditRequest{list, entry, client_word, engine_answered});
    tmr_start(g.timer, SCANEDIT_TIMER_MS);
}

void scanedit_on_result(u32 result) {
    if (g.step != 1) {
        evlog_record(SCANEDIT_EVLOG_STRAY, SYS_HERE(), result, 0);
        return;
    }
    g.step = 0;
    g.result = result;
    answer(g.list, result, g.client_word, g.node, g.sub);
}

void scanedit_timeout(void) {
    g.pending = 0;
    g.step = 0;
    if (g.timer != nullptr && tmr_is_valid(g.timer) != 0) {
        tmr_delete(&g.timer);
    }
    g.timer = nullptr;
    if (sreq_notified_state_on() != 0 && scan_get_current_list() == g.list && g.result <= 5) {
        scan_submit_selection(g.node, g.sub, g.list, nullptr, 1);
    }
}

void scanedit_list_info(u16 list, u8 node, u8 sub, u8 extra) {
    TaskMessage *m = uimsg_heap_new(SCANEDIT_MSG_INFO_ANSWER, SCANEDIT_INFO_BYTES, node, sub,
                                    board_local_platform(), board_local_sub_id());
    u8 *b = reinterpret_cast<u8 *>(m);
    uimsg_put16(b + 12, list);
    const u8 editable = db_is_open(1) ? scanedit_list_editable(list) : 0;
    b[14] = editable;
    if (editable != 0) {
        // The list is programmed data: a field that does not read is recorded and taken as 0.
        auto field = [list](u32 id) -> u32 {
            u32 v = 0;
            if (!read_one(id, list, &v)) {
                evlog_record(SCANEDIT_EVLOG_FIELD, SYS_HERE(), list, id);
                return 0;
            }
            return v;
        };
        bool unused = false;
        const u32 members = walk_members(list, kNone, &unused);
        const u32 mode = field(SCANEDIT_F_MODE);
        b[15] = mode != 2 ? 1 : 0;
        b[16] = members < field(SCANEDIT_F_MAX) ? 1 : 0;
        const bool one_enough = mode >= 1 && mode <= 3 && field(SCANEDIT_F_12) != 0;
        b[17] = members > (one_enough ? 1u : 2u) ? 1 : 0;
        b[18] = field(SCANEDIT_F_7) == 3 ? 1 : 0;
        b[19] = field(SCANEDIT_F_8) == 3 ? 1 : 0;
        b[20] = field(SCANEDIT_F_10) == 0 ? 1 : 0;
    }
    b[21] = extra;
    msg_send(TASK_PERS, SCANEDIT_MSG_INFO_ANSWER, m);
}

void scanedit_on_add_request(const TaskMessage *message) {
    scanedit_add_member(uimsg_u16(message, 12), uimsg_u16(message, 14), uimsg_u32(message, 16),
                        uimsg_u8(message, 8), uimsg_u8(message, 9), uimsg_u8(message, 20));
}

void scanedit_on_info_request(const TaskMessage *message) {
    scanedit_list_info(uimsg_u16(message, 12), uimsg_u8(message, 8), uimsg_u8(message, 9),
                       uimsg_u8(message, 14));
}

ScaneditView scanedit_view(void) {
    return ScaneditView{g.pending, g.list, g.entry, g.client_word, g.node, g.sub, g.step};
}

void scanedit_reset(void) { g = Pending{}; }
