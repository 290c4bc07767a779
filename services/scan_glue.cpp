// services/scan_glue.cpp: the scan list glue of the PERS task: whether a list can be served now
// (the list tests), a list start turned into a type 1 base request or a direct command to the scan
// engine, the callbacks of the scan list's data request (the client tables), the scan path of a
// home entry request and the scan engine commands that user functions ask for.
//
// Commands to the CP task: 0x1825 (12: +8 u32 entry), 0x1826 (16: +8 u32 list, +12 u32 entry),
// 0x1827 to 0x182A (12: +8 u8 0). While the current list passes the list test (a trunked list),
// the user-function commands go to the P25 application's trunked scan instead.
#include <cstring>

#include "board/platform_table.h"
#include "callctl/chan_ctx_body.h"
#include "callctl/scan_control.h"
#include "features/feat_curnet.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/p25app_scan.h"
#include "services/scan_state.h"
#include "services/scan_state_rec.h"
#include "services/scanedit.h"
#include "services/sreq.h"
#include "services/svc_glue.h"
#include "services/txstat.h"
#include "services/uimsg_notice.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u16 kNone = SCANST_NONE;
constexpr u32 kNoSlot = SCANST_NO_SLOT;
constexpr u32 kEventDone = 27;  // ends the active service request

// Failure codes answered to the requester with 0x1CAA.
enum : u32 {
    kFailBusy = 2,
    kFailRefused = 8,
    kFailNotAdmitted = 10,
    kFailTooFew = 11,
    kFailVoteNotAllowed = 12,
};

// Answers of the data request builders.
enum : int { kAtHead = 0, kQueuedBelow = 1, kRequestRefused = 2, kTakenByScan = 3 };

// The member chain of a list: the first item (list field 0x19), each item's type (field 5) and
// the next item (field 2) of the scan item record; item 0 ends it.
constexpr u32 kListFirstItem = 0x11019;
constexpr u32 kItemType = 0x11205;
constexpr u32 kItemNext = 0x11202;
constexpr u32 kItemRecord = 0x112FF;

ScanState &s(void) { return scanst_rec(); }
ScanGlue &glue(void) { return scanst_glue(); }

void send_cp(MessageId id, u32 length, u32 word8, u32 word12) {
    alignas(8) u8 m[16] = {};
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{static_cast<u16>(length), id, MSG_KIND_INLINE};
    std::memcpy(m + 8, &word8, 4);
    if (length >= 16) {
        std::memcpy(m + 12, &word12, 4);
    }
    msg_send_copy(TASK_CP, reinterpret_cast<TaskMessage *>(m));
}

void send_pers(u8 *m, u32 length, MessageId id) {
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{static_cast<u16>(length), id, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

// A scan engine command of the user functions, or its trunked form.
void scan_command(MessageId id) {
    if (scanst_list_usable(s().current_list) != 0) {
        switch (id) {
        case SCAN_MSG_NUISANCE: p25app_scan_cmd_a(); return;
        case SCAN_MSG_HOLD: p25app_scan_cmd_b(); return;
        default: p25app_scan_cmd_c(); return;
        }
    }
    send_cp(id, 12, 0, 0);
}

// Moves the scan to an entry (0x1825), or the trunked scan.
void move_to_entry(u16 entry, bool trunked) {
    if (trunked) {
        p25app_scan_to_entry(entry);
    } else {
        send_cp(SCAN_MSG_SELECT_ENTRY, 12, entry, 0);
    }
}

void clear_first_item_cache(void) {
    glue().first_item_list = kNone;
    glue().first_item_answer = 0;
}

// 1 when the list has a member of the kind; the walk ends at item 0 and after as many steps as
// the item record has instances, so a programmed loop cannot hold the task.
bool has_member_kind(u16 list, u32 kind) {
    const u32 limit = db_record_count(nullptr, kItemRecord);
    u16 item = static_cast<u16>(scanst_list_field(list, kListFirstItem, 16));
    for (u32 steps = 0; item != 0 && steps < limit; ++steps) {
        if (scanst_list_field(item, kItemType, 8) == kind) {
            return true;
        }
        item = static_cast<u16>(scanst_list_field(item, kItemNext, 16));
    }
    return false;
}

void fail(u8 node, u8 sub, u32 code) {
    s().pending_slot = kNoSlot;
    uimsg_send_1caa(0, 1, 1, dreq_channel_busy() != 0 ? kFailBusy : code, node, sub, 1);
    (void)sreq_end_active_on_event(kEventDone);
}

void answer_request(int r, u8 node, u8 sub, u16 list) {
    switch (r) {
    case kAtHead:
        uimsg_send_1caa(list, 1, 0, 0, node, sub, 1);
        return;
    case kQueuedBelow:
        uimsg_send_1caa(list, 1, 2, 0, node, sub, 1);
        (void)sreq_end_active_on_event(kEventDone);
        return;
    case kRequestRefused:
        fail(node, sub, kFailRefused);
        return;
    case kTakenByScan:
        return;
    default:
        evlog_record(SCANST_EVLOG_START_ANSWER, SYS_HERE(), list, static_cast<u32>(r));
        return;
    }
}

bool target_is_trunked(void) {
    const u16 target = sreq_get_current_target();
    return target != kNone && cfg_entry_is_type_3(target);
}

// The start of a voting list (type 1).
void start_voting_list(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *ops) {
    glue().member_flag = has_member_kind(list, 0) || has_member_kind(list, 2) ? 1 : 0;
    if (s().on != 0 && scanst_list_usable(s().current_list) != 0) {
        s().queued_list = list;
        scan_call_conflict(node, sub, value);
        return;
    }
    if (s().pending_slot != kNoSlot) {
        fail(node, sub, kFailRefused);
        return;
    }
    s().pending_list = list;
    (void)scan_entry_allowed(list, value);
    if (cfg_radio_option_17_3() && s().on != 0 && s().cached_list_mode == 1) {
        if (db_is_open(1) && db_has_instance(nullptr, SCANST_LIST_FIELD32, list) &&
            db_field_element_count(nullptr, SCANST_LIST_FIELD32, list) == 1) {
            send_cp(SCAN_MSG_SELECT_LIST, 16, list, value);
            uimsg_send_1caa(list, 1, 0, 0, node, sub, 1);
            return;
        }
        fail(node, sub, kFailRefused);
        return;
    }
    const int r = dreq_request_home_list(node, sub, list, value, 1, scan_list_mode(list),
                                         &s().pending_slot, ops);
    answer_request(r, node, sub, list);
}

// The start of a conventional list (type 0).
void start_conventional_list(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *ops,
                             u8 option) {
    ScanState &g = s();
    const u32 mode = scan_list_mode(list);
    if (mode == 2) {
        const u16 saved = scan_saved_list(list);
        if (saved != list && scan_list_mode(saved) == 2) {
            scan_store_selection(list, node, sub);
        }
    }
    if (g.queued_list == list && option == 0) {
        return;
    }
    if (g.on != 0) {
        if (g.current_list == list && option == 0) {
            if (g.hold_ready != 0 && g.list_flag11 != 0) {
                scan_command(SCAN_MSG_RELEASE);
            }
            g.hold_ready = 0;
            if (mode != 0) {
                (void)sreq_end_active_on_event(kEventDone);
                return;
            }
        }
        if (scanst_list_usable(list) != 0 || scanst_list_usable(g.current_list) != 0) {
            g.queued_list = list;
            scan_call_conflict(node, sub, value);
            return;
        }
    }
    if (scan_entry_allowed(list, value) == 0) {
        if (g.on != 0 && g.cached_list_field2 == 0) {
            (void)dreq_request_home_entry_plain(1, node, sub, 0, &g.pending_slot, nullptr, value);
        }
        fail(node, sub, kFailNotAdmitted);
        return;
    }
    if (!target_is_trunked() && scanst_list_usable(list) != 0 &&
        (g.member_class != 0 || g.entry_trunked != 0)) {
        const u16 entry = g.first_member != kNone ? g.first_member : value;
        g.queued_list = list;
        g.queued_value = value;
        const int r = dreq_request_home_entry_plain(0, node, sub, 1, &g.pending_slot,
                                                    &scan_entry_table, entry);
        if (r == kRequestRefused) {
            g.queued_list = kNone;
            fail(node, sub, kFailRefused);
            return;
        }
        g.call_conflict = 1;
        answer_request(r, node, sub, list);
        return;
    }
    const u32 needed = scanst_list_field(list, SCANST_LIST_ONE_MEMBER, 8) != 0 ? 1 : 2;
    if (cfg_list_member_count(list) < needed) {
        fail(node, sub, kFailTooFew);
        return;
    }
    if (g.pending_slot != kNoSlot) {
        fail(node, sub, kFailRefused);
        return;
    }
    g.pending_list = list;
    g.list_kind = scanst_list_field(list, SCANST_LIST_KIND, 16);
    const int r = dreq_request_home_list(node, sub, list, value, 0, mode, &g.pending_slot, ops);
    answer_request(r, node, sub, list);
}

void post_start(u32 node, u32 sub, u16 list, u16 value, u8 option) {
    ScanStartRecord r{};
    r.node = node;
    r.sub = sub;
    r.list = list;
    r.value = value;
    r.option = option;
    scan_glue_post(r);
}

}  // namespace

// ---- list tests -----------------------------------------------------------------------------------

int scanst_first_item_usable(u16 list) {
    if (list == kNone) {
        clear_first_item_cache();
        return 0;
    }
    if (glue().first_item_list == list) {
        return glue().first_item_answer;
    }
    u8 answer = 0;
    if (scan_list_field2(list) == 0) {
        u16 member = kNone;
        answer = cfg_list_first_usable_member(list, &member) ? 1 : 0;
    }
    glue().first_item_list = list;
    glue().first_item_answer = answer;
    return answer;
}

int scanst_list_is_mode3(u16 list) { return scan_list_mode(list) == 3 ? 1 : 0; }

int scanst_list_usable(u16 list) {
    const ScanState &g = s();
    if (list == g.cached_list && g.cache_reset == 0) {
        return g.cached_list_mode == 3 || g.member_class != 0 ? 1 : 0;
    }
    if (list == kNone) {
        return 0;
    }
    return scanst_list_is_mode3(list) != 0 ? 1 : scanst_first_item_usable(list);
}

int scanst_home_list_usable(void) {
    const ScanState &g = s();
    return g.on != 0 && g.cached_list != kNone && (g.cached_list_mode == 3 || g.member_class != 0)
               ? 1
               : 0;
}

int sreq_group_usable(void) {
    if (s().on != 0 && scanst_first_item_usable(s().current_list) != 0) {
        return 1;
    }
    return p25app_scan_channel_trunked();
}

int sreq_group_or_link_usable(void) {
    return sreq_group_usable() != 0 || scanst_home_list_usable() != 0 ? 1 : 0;
}

void scanst_on_list_changed(const TaskMessage *m) {
    if (m->length < 20) {
        evlog_record_input(SCANST_EVLOG_SHORT, SYS_HERE(), m->id, m->length);
        return;
    }
    const u32 kind = msg_field_u32(m, 16);
    const u16 list = msg_field_u16(m, 12);
    if (kind > 5) {
        return;
    }
    if (s().on != 0) {
        s().cache_reset = 1;
        return;
    }
    clear_first_item_cache();
    if (s().cached_list == list) {
        s().cached_list = kNone;
    }
}

// ---- list starts ---------------------------------------------------------------------------------

void scan_start_list(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *ops, u8 option) {
    if (ops == nullptr) {
        ops = &scan_list_table;
    }
    const u32 type = scan_list_field2(list);
    if (s().cache_reset != 0) {
        clear_first_item_cache();
        s().cache_reset = 0;
        s().cached_list = kNone;
    }
    switch (type) {
    case 0:
        start_conventional_list(node, sub, list, value, ops, option);
        return;
    case 1:
        start_voting_list(node, sub, list, value, ops);
        return;
    default:
        evlog_record_input(SCANST_EVLOG_LIST_TYPE, SYS_HERE(), list, type);
        fail(node, sub, kFailRefused);
        return;
    }
}

void scan_select_list_start(u8 node, u8 sub, u16 list, u16 value, const DataRequestOps *,
                            u8) {
    ScanState &g = s();
    if (g.on == 0) {
        scan_start_list(node, sub, list, value, &scan_list_table, 0);
        return;
    }
    if (list == g.current_list || (g.cached_list_mode == 2 && scan_list_mode(list) == 2)) {
        if (g.hold_ready != 0 && g.list_flag11 != 0) {
            scan_command(SCAN_MSG_RELEASE_FORCED);
            (void)sreq_end_active_on_event(kEventDone);
        } else {
            scan_call_conflict(node, sub, value);
        }
        g.hold_ready = 0;
        return;
    }
    if (g.cached_list_field2 == 0) {
        scan_start_list(node, sub, list, value, &scan_list_table, 0);
    } else if (g.cached_list_field2 == 1) {
        const u32 allowed = scanst_list_field(0, SCANST_VOTE_ALLOWED, 8);
        if (allowed == 1) {
            scan_start_list(node, sub, list, value, &scan_list_table, 0);
        } else if (allowed == 0) {
            uimsg_send_1caa(0, 1, 1, kFailVoteNotAllowed, node, sub, 1);
            (void)sreq_end_active_on_event(kEventDone);
        } else {
            evlog_record_input(SCANST_EVLOG_VOTE_SETTING, SYS_HERE(), list, allowed);
        }
    }
    g.hold_ready = 0;
}

void scan_restart_after_store(u8 node, u8 sub, u16 list) {
    scan_store_selection(list, node, sub);
    const ScanState &g = s();
    if (g.on != 0 && g.cached_list_field2 == 0 && g.cached_list_mode != 0) {
        scan_start_list(node, sub, list, sreq_get_current_target(), &scan_list_table, 0);
    } else {
        (void)sreq_end_active_on_event(kEventDone);
    }
}

void scan_on_deferred_start(const ScanStartRecord &r) {
    scan_start_list(static_cast<u8>(r.node), static_cast<u8>(r.sub), r.list, r.value,
                    &scan_list_table, r.option);
}

int scan_request_entry(u8 node, u8 sub, u16 entry, u8 with_list, u16 list) {
    ScanState &g = s();
    if (sreq_group_or_link_usable() != 0 && g.member_class == 0) {
        const u16 network = cfg_entry_network(entry);
        const u64 id = cfg_network_type(network) == 3 ? cfg_network_suid(network) : 0;
        if (id != g.unit_identity) {
            post_start(board_local_platform(), board_local_sub_id(), g.current_list, entry, 1);
            return 0;
        }
    }
    g.requester_node = node;
    g.requester_sub = sub;
    bool moved = false;
    switch (g.cached_list_mode) {
    case 1:
        if (with_list == 0) {
            move_to_entry(entry, false);
        } else if (db_has_instance(nullptr, SCANST_LIST_FIELD32, list) &&
                   db_field_element_count(nullptr, SCANST_LIST_FIELD32, list) == 1) {
            send_cp(SCAN_MSG_SELECT_LIST, 16, list, entry);
        } else {
            // A list the configuration gives no start entry: nothing is sent.
            evlog_record_input(SCANST_EVLOG_ENTRY_MODE, SYS_HERE(), entry, list);
            return 1;
        }
        moved = true;
        break;
    case 2: {
        u16 member_list = kNone;
        const bool found = cfg_list_for_entry(entry, &member_list);
        if (found && member_list != g.current_list) {
            scan_start_list(node, sub, member_list, entry, &scan_list_table, 0);
        } else if (found && scan_entry_allowed(g.current_list, entry) != 0) {
            move_to_entry(entry, scanst_list_usable(g.current_list) != 0);
            moved = true;
        } else {
            scan_call_conflict(node, sub, entry);
        }
        break;
    }
    case 3:
        if (scan_entry_allowed(g.current_list, entry) != 0) {
            p25app_scan_to_entry(entry);
            return 1;
        }
        scan_call_conflict(node, sub, entry);
        break;
    default:
        evlog_record(SCANST_EVLOG_ENTRY_MODE, SYS_HERE(), entry, g.cached_list_mode);
        break;
    }
    if (moved && g.list_kind == 3) {
        sreq_set_selected_entry(entry);
    }
    return 1;
}

// ---- the client tables ----------------------------------------------------------------------------

// The scan flag (NV item 68) and the list (NV item 70) change in one session, so they reach flash
// in one save: a power cut leaves the old pair or the new one. Nothing is written when both hold
// their values already.
void scan_store_scan_state(u16 list) {
    u8 flag = 0;
    u16 stored = kNone;
    if (scan_read_scan_flag(&flag) == 1 && flag == 1 && scan_read_scan_list(&stored) == 1 &&
        stored == list) {
        return;
    }
    const bool session = nv_begin();
    scan_store_scan_flag(1);
    scan_store_scan_list(list);
    if (session) {
        nv_end(nullptr);
    }
}

void scan_list_started(u32 slot, u32 node, u32 sub) {
    ScanState &g = s();
    g.on = 1;
    g.pending_slot = kNoSlot;
    g.current_list = g.pending_list;
    g.active_slot = slot;
    g.requester_node = node;
    g.requester_sub = sub;
    scan_set_notified_entry(g.notified_entry, 1);  // the home step
    feat_invalidate_current_network();
    sreqc_refresh(chan_note_selection(g.home_value, g.home_value, 1, 1, 0, 1));
    pmod_selection_refresh();
    g.list_flag3 = scanst_list_field(g.current_list, SCANST_LIST_FLAG3, 8) != 0 ? 1 : 0;
    g.list_flag11 = g.cached_list_field2 != 0
                        ? 0
                        : (scanst_list_field(g.current_list, SCANST_LIST_FLAG11, 8) != 0 ? 1 : 0);
    scan_store_scan_state(g.current_list);
    feat_note_home_entry(g.home_value);
    alignas(8) u8 m[20] = {};
    m[8] = static_cast<u8>(node);
    m[9] = static_cast<u8>(sub);
    std::memcpy(m + 12, &g.current_list, 2);
    std::memcpy(m + 14, &g.home_value, 2);
    std::memcpy(m + 16, &g.notified_entry, 2);
    send_pers(m, sizeof m, SCANST_MSG_LIST_ACTIVE);
    (void)sreq_end_active_on_event(kEventDone);
}

void scan_list_finished(u32 slot, u32 node, u32 sub, u32, u32 word2) {
    ScanState &g = s();
    if (slot == g.active_slot) {
        g.active_slot = kNoSlot;
        g.on = 0;
        g.confirmed = 0;
        g.second_flag = 0;
        scan_store_scan_flag(0);
        alignas(8) u8 m[16] = {};
        m[8] = static_cast<u8>(node);
        m[9] = static_cast<u8>(sub);
        std::memcpy(m + 12, &g.current_list, 2);
        send_pers(m, sizeof m, SCANST_MSG_LIST_ENDED);
        uimsg_send_1caa(g.current_list, 0, 0, 0, node, sub, word2 != 1 ? 1 : 0);
        if (g.queued_list != kNone) {
            post_start(node, sub, g.queued_list, sreq_get_current_target(), 0);
            g.queued_list = kNone;
        }
    } else if (slot == g.pending_slot) {
        g.pending_slot = kNoSlot;
    }
}

void scan_entry_started(u32 slot, u32 node, u32 sub) {
    sreq_home_started(slot, node, sub);
    ScanState &g = s();
    if (g.queued_list != kNone) {
        g.pending_slot = kNoSlot;
        g.pending_list = g.queued_list;
        const u16 list = g.queued_list;
        g.queued_list = kNone;
        scan_start_list(static_cast<u8>(node), static_cast<u8>(sub), list, g.queued_value,
                        &scan_list_table, 0);
    }
}

const DataRequestOps scan_list_table{scan_list_started, scan_tbl_failed, scan_tbl_interrupted,
                                     scan_tbl_resumed, scan_list_finished};
const DataRequestOps scan_entry_table{scan_entry_started, scan_entry_tbl_failed, nullptr,
                                      sreq_home_resumed, nullptr};

// ---- the scan engine commands of the user functions ----------------------------------------------

void svcg_mode_request(u8 node, u8 sub) {
    ScanState &g = s();
    if (g.on == 0) {
        uimsg_send_1cae(4, 1, node, sub);
        return;
    }
    if (txstat_is_transmitting() != 0 || feat_busy() != 0) {
        uimsg_send_1cae(4, 3, node, sub);
        return;
    }
    if (g.cached_list_field2 == 1) {
        scan_command(SCAN_MSG_NUISANCE);
        return;
    }
    if (g.cached_list_field2 > 1) {
        evlog_record_input(SCANST_EVLOG_ADD_FIELD2, SYS_HERE(), g.current_list, g.cached_list_field2);
        uimsg_send_1cae(4, 9, node, sub);
        return;
    }
    if (g.confirmed != 0) {
        scan_command(SCAN_MSG_NUISANCE);
        return;
    }
    switch (g.cached_list_mode) {
    case 0: uimsg_send_1cae(4, 0, node, sub); return;
    case 1:
    case 2:
    case 3:
        g.requester_node = node;
        g.requester_sub = sub;
        scanedit_add_member(g.current_list, g.notified_entry, 2, node, sub, 0);
        return;
    default:
        evlog_record_input(SCANST_EVLOG_ADD_MODE, SYS_HERE(), g.current_list, g.cached_list_mode);
        return;
    }
}

void scan_cmd_b_if_ready(void) {
    if (s().on != 0 && s().hold_ready != 0) {
        scan_command(SCAN_MSG_HOLD);
    }
}

void scan_cmd_b_unless_flagged(void) {
    if (s().list_flag3 == 0 && s().on != 0) {
        scan_command(SCAN_MSG_HOLD);
    }
}

void scan_cmd_c_unless_flagged(void) {
    if (s().list_flag3 == 0 && s().on != 0) {
        scan_command(SCAN_MSG_RELEASE);
    }
}

void scan_check_hold_ready(void) {
    const ScanState &g = s();
    if (g.on != 0 && g.list_flag11 != 0 && g.list_flag3 != 0 && g.confirmed != 0) {
        s().hold_ready = 1;
    }
}

void scan_note_channel_held(void) {
    if (s().channel_held != 0) {
        s().held_note = 1;
    }
}
