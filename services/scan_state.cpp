// services/scan_state.cpp
#include "services/scan_state.h"

#include <cstring>

#include "callctl/chan_ctx_body.h"
#include "callctl/scan_control.h"
#include "features/feat_flags.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/home_sel.h"
#include "services/sreq.h"
#include "services/sreq_dmode.h"
#include "services/svc_glue.h"
#include "services/uimsg_body.h"

namespace {

constexpr u32 kNoSlot = 5;
constexpr u16 kNone = 0xFFFF;
constexpr u8 kFixedNode = 0x04;  // the fixed requester pair of the announcements
constexpr u8 kFixedSub = 0x02;
constexpr u32 kEventStopped = 26;
constexpr u32 kValueSlot = 99;

// The scan state, fields in the record's order.
struct ScanState {
    u32 pending_slot = kNoSlot;
    u16 pending_list = 0;
    u32 link_word = 0;
    u32 active_slot = kNoSlot;
    u32 list_kind = 0;
    u32 requester_node = 0;
    u32 requester_sub = 0;
    u16 current_list = 0;
    u16 second_list_value = 0;
    u16 home_value = kNone;
    u16 notified_entry = 0;
    u16 cached_list = kNone;
    u16 first_member = kNone;
    u16 member_network = kNone;
    u32 cached_list_field2 = 0;
    u32 cached_list_mode = 0;
    u32 member_class = 0;
    u64 unit_identity = 0;
    u8 entry_trunked = 0;
    u8 on = 0;
    u8 channel_held = 0;
    u8 list_flag3 = 0;
    u8 list_flag11 = 0;
    u8 hold_ready = 0;
    u8 confirmed = 0;
    u8 second_flag = 0;
    u8 call_conflict = 0;
    u16 queued_list = kNone;
    u16 queued_value = kNone;
    u8 cache_reset = 0;
    u8 held_note = 0;
};
ScanState g;

// The glue's announcement flags: an entry confirmed, 0x2C19 held back until the first activation.
struct Glue {
    u8 entry_confirmed = 0;
    u8 member_flag = 0;
};
Glue g_glue;

void send_pers(u8 *m, u32 length, MessageId id) {
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{static_cast<u16>(length), id, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

u16 rd16(const TaskMessage *m, u32 at) {
    u16 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + at, 2);
    return v;
}
u32 rd32(const TaskMessage *m, u32 at) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8 *>(m) + at, 4);
    return v;
}

bool long_enough(const TaskMessage *m, u32 length) {
    if (m->length >= length) {
        return true;
    }
    evlog_record_input(SCANST_EVLOG_SHORT, SYS_HERE(), m->id, m->length);
    return false;
}

void home_step(void) {
    if (g.on != 0 && g.cached_list_mode >= 1 && g.cached_list_mode <= 3) {
        sreq_store_home_entry(g.notified_entry);
    }
}

}  // namespace

// ---- accessors ----------------------------------------------------------------------------------

int sreq_notified_state_on(void) { return g.on; }
u16 sreq_get_notified_value(void) { return g.notified_entry; }
int sreq_get_confirmed_flag(void) { return g.confirmed; }
int scan_get_second_flag(void) { return g.second_flag; }
u16 scan_get_second_list(void) { return g.second_list_value; }
u16 scan_get_current_list(void) { return g.on != 0 ? g.current_list : kNone; }
int scan_get_call_conflict(void) { return g.call_conflict; }
void scan_clear_call_conflict(void) { g.call_conflict = 0; }
u32 scan_get_list_mode(void) { return g.cached_list_mode; }

void scan_set_notified_entry(u16 entry, u32 notify) {
    g.notified_entry = entry;
    if (notify != 0) {
        home_step();
    }
}

u32 scanst_current_slot(void) { return g.active_slot != kNoSlot ? g.active_slot : g.pending_slot; }
void scanst_clear_on(void) { g.on = 0; }
u32 scanst_get_list_field2(void) { return g.cached_list_field2; }
u8 scanst_list_member_flag(void) { return g_glue.member_flag; }

// ---- notices ------------------------------------------------------------------------------------

void scan_on_stopped(u16 entry) {
    g.notified_entry = entry;
    home_step();
    dreq_send_home_report(g.requester_node, g.requester_sub, entry, 0);
    alignas(8) u8 m[16] = {};
    m[8] = static_cast<u8>(g.requester_node);
    m[9] = static_cast<u8>(g.requester_sub);
    std::memcpy(m + 12, &g.current_list, 2);
    std::memcpy(m + 14, &entry, 2);
    send_pers(m, sizeof m, SCANST_MSG_STOPPED);
    (void)chan_note_selection(entry, g.home_value, 1, 1, 0, 1);
    (void)sreq_end_active_on_event(kEventStopped);
}

void scan_on_value(u16, u32 value) {
    sreq_answer_failed(g.requester_node, g.requester_sub, value, kValueSlot);
}

void scan_on_confirm_lost(void) {
    g.confirmed = 0;
    uimsg_send_1cae(3, 0, g.requester_node, g.requester_sub);
}

void scan_on_vote_result(u32 code) {
    uimsg_send_1cae(4, static_cast<u16>(code & 0xFFFF), g.requester_node, g.requester_sub);
}

void scan_on_vote_end(void) {
    // The service clients' and the radio features' scan-end steps are not built into this radio.
}

void scan_on_entry_confirmed(u16 entry, u32 word, u32 link, u8 byte, u32 notify) {
    const bool changed = !(g.confirmed != 0 && g.second_list_value == entry &&
                           g_glue.entry_confirmed != 0);
    g_glue.entry_confirmed = 1;
    g.second_list_value = entry;
    g.link_word = link;
    g.confirmed = 1;
    if (g.channel_held != 0) {
        g.second_flag = 1;
    }
    if (changed) {
        feat_set_current_network(entry, 1);
        (void)chan_note_selection(entry, g.home_value, 1, 1, 1,
                                  notify != 0 && g.link_word == 0 ? 1 : 0);
        alignas(8) u8 m[28] = {};
        m[8] = kFixedNode;
        m[9] = kFixedSub;
        std::memcpy(m + 12, &entry, 2);
        std::memcpy(m + 16, &word, 4);
        std::memcpy(m + 20, &link, 4);
        m[24] = byte;
        send_pers(m, sizeof m, SCANST_MSG_CONFIRMED);
        if (g.cached_list_field2 == 0 && g.list_kind == 1) {
            sreq_set_selected_entry(entry);
        }
    }
    if (g.link_word == 0) {
        dreq_follow_announced_group();
    }
}

void scan_on_vote_stopped(void) {
    if (g.cached_list_field2 != 1 && g.cached_list_mode != 0) {
        (void)chan_note_selection(g.notified_entry, g.home_value, 1, 1, 0, 0);
    } else if (g.cached_list_field2 == 0 && g.cached_list_mode == 0) {
        (void)chan_note_selection(g.home_value, g.home_value, 1, 1, 0, 0);
        sreq_set_selected_entry(g.home_value);
    }
    g.confirmed = 0;
    g.second_flag = 0;
    if (g.on != 0 && feat_nv61_get() != 0) {
        feat_nv61_set_on(0, 1, 0);
    }
    g_glue.entry_confirmed = 0;
    uimsg_send_1cae(0, 0, g.requester_node, g.requester_sub);
    alignas(8) u8 m[12] = {};
    m[8] = kFixedNode;
    m[9] = kFixedSub;
    send_pers(m, sizeof m, SCANST_MSG_VOTE_STOPPED);
}

int scanst_handle_notice(const TaskMessage *m) {
    switch (m->id) {
    case SCAN_NOTE_SELECTED:
        if (long_enough(m, 16)) scan_on_stopped(rd16(m, scan_notice::kEntry));
        return 1;
    case SCAN_NOTE_VALUE:
        if (long_enough(m, 16)) scan_on_value(rd16(m, 8), rd32(m, 12));
        return 1;
    case SCAN_NOTE_DELETED:
        scan_on_confirm_lost();
        return 1;
    case SCAN_NOTE_DELETE_REFUSED:
        if (long_enough(m, 12)) scan_on_vote_result(rd32(m, scan_notice::kWord));
        return 1;
    case SCAN_NOTE_STOPPED_ON:
        if (long_enough(m, 24)) {
            scan_on_entry_confirmed(rd16(m, scan_notice::kEntry), rd32(m, scan_notice::kRank),
                                    rd32(m, scan_notice::kFlag),
                                    reinterpret_cast<const u8 *>(m)[scan_notice::kOne], 1);
        }
        return 1;
    case SCAN_NOTE_LEFT:
        scan_on_vote_stopped();
        return 1;
    case SCAN_NOTE_VOTE_END:
        scan_on_vote_end();
        return 1;
    default:
        return 0;
    }
}

void scanst_set_for_tests(u8 on, u16 list, u32 node, u32 sub, u32 list_mode) {
    g.on = on;
    g.current_list = list;
    g.requester_node = node;
    g.requester_sub = sub;
    g.cached_list_mode = list_mode;
}

void scanst_reset_for_tests(void) {
    g = ScanState{};
    g_glue = Glue{};
}

// MINIMAL BODY until the scan list glue's list tests and the scan selection requests are built:
// no list is usable, no call conflict; requests that would start a scan are dropped
// (scan_request_entry answers 0, not taken).
int scanst_list_usable(u16) { return 0; }
int scanst_first_item_usable(void) { return 0; }
int scanst_home_list_usable(void) { return 0; }
int sreq_group_or_link_usable(void) { return 0; }
int sreq_group_usable(void) { return 0; }
void scan_call_conflict_current(u8, u8) {}
int scan_request_entry(u8, u8, u16, u8, u16) { return 0; }
void scan_submit_selection(u8, u8, u16, const void *, u32) {}
void scan_send_pending_announcements(void) {}
