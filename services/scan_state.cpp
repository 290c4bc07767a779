// services/scan_state.cpp
#include "services/scan_state.h"
#include "services/scan_state_rec.h"

#include <cstring>

#include "callctl/chan_ctx_body.h"
#include "callctl/scan_control.h"
#include "features/feat_curnet.h"
#include "features/feat_flags.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/home_sel.h"
#include "services/sreq.h"
#include "services/sreq_dmode.h"
#include "services/svc_glue.h"
#include "services/uimsg_notice.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

constexpr u32 kNoSlot = SCANST_NO_SLOT;
constexpr u16 kNone = SCANST_NONE;
constexpr u8 kFixedNode = 0x04;  // the fixed requester pair of the announcements
constexpr u8 kFixedSub = 0x02;
constexpr u32 kEventStopped = 26;
constexpr u32 kValueSlot = 99;

ScanState g;
ScanGlue g_glue;

void send_pers(u8 *m, u32 length, MessageId id) {
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{static_cast<u16>(length), id, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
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

ScanState &scanst_rec(void) { return g; }
ScanGlue &scanst_glue(void) { return g_glue; }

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
    u16 network = kNone;
    if (feat_nv61_get() != 0 && feat_get_current_network(&network) != 0 &&
        cfg_network_type(network) == 1 && cfg_network_system_kind(network) != 6) {
        feat_nv61_set_off(0, 1, 0);
    }
}

void scan_on_vote_stopped(void) {
    const bool first_usable = g.on != 0 && scanst_first_item_usable(g.current_list) != 0;
    if (g.channel_held == 0 && g.on != 0) {
        feat_invalidate_current_network();
        if (g.cached_list_field2 != 1 && !first_usable) {
            sreqc_refresh(0);
            pmod_selection_refresh();
        }
    }
    // A trunked member left on a trunked list: the channel context stays where it is.
    const bool trunked_stay = first_usable && cfg_entry_is_type_3(g.second_list_value) &&
                              cfg_entry_is_type_3(g.notified_entry);
    if (!trunked_stay) {
        if (g.cached_list_field2 != 1 && g.cached_list_mode != 0) {
            (void)chan_note_selection(g.notified_entry, g.home_value, 1, 1, 0, 0);
        } else if (g.cached_list_field2 == 0 && g.cached_list_mode == 0) {
            (void)chan_note_selection(g.home_value, g.home_value, 1, 1, 0, 0);
            sreq_set_selected_entry(g.home_value);
        }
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
        if (long_enough(m, 16)) scan_on_stopped(msg_field_u16(m, scan_notice::kEntry));
        return 1;
    case SCAN_NOTE_VALUE:
        if (long_enough(m, 16)) scan_on_value(msg_field_u16(m, 8), msg_field_u32(m, 12));
        return 1;
    case SCAN_NOTE_DELETED:
        scan_on_confirm_lost();
        return 1;
    case SCAN_NOTE_DELETE_REFUSED:
        if (long_enough(m, 12)) scan_on_vote_result(msg_field_u32(m, scan_notice::kWord));
        return 1;
    case SCAN_NOTE_STOPPED_ON:
        if (long_enough(m, 24)) {
            scan_on_entry_confirmed(msg_field_u16(m, scan_notice::kEntry), msg_field_u32(m, scan_notice::kRank),
                                    msg_field_u32(m, scan_notice::kFlag),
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
    g_glue = ScanGlue{};
}

// ---- list admission ----------------------------------------------------------------------------

u32 scanst_list_field(u16 list, u32 field, u8 width) {
    if (!db_is_open(1)) {
        fatal(field, list, SYS_HERE());  // the configuration is open whenever a scan list runs
    }
    if (!db_has_instance(nullptr, field, list) || db_field_element_count(nullptr, field, list) == 0) {
        return 0;
    }
    return db_read_field(nullptr, field, list, 0, width, false, false);
}

u32 scan_list_field2(u16 list) { return scanst_list_field(list, SCANST_LIST_TYPE, 16); }
u32 scan_list_mode(u16 list) { return scanst_list_field(list, SCANST_LIST_MODE, 16); }

namespace {

// The scan engine's trunked-scan setting (record 17 field 4), read once.
u8 trunked_scan_setting(void) {
    if (g_glue.trunked_scan_read == 0) {
        g_glue.trunked_scan = scanst_list_field(0, SCANST_TRUNKED_SCAN, 8) != 0 ? 1 : 0;
        g_glue.trunked_scan_read = 1;
    }
    return g_glue.trunked_scan;
}

void cache_list(u16 list) {
    g.unit_identity = 0;
    g.cached_list_field2 = scan_list_field2(list);
    g.cached_list_mode = scan_list_mode(list);
    u16 count = 0;
    u16 sum = 0;
    const u16 first = cfg_list_member_stats(list, &count, &sum);
    g.member_class = count == 0 ? 0 : sum != 0 ? 2 : 1;
    if (count == 0 && first != kNone) {
        evlog_record(SCANST_EVLOG_FIRST_WITHOUT_MEMBERS, SYS_HERE(), list, first);
    }
    g.first_member = first;
    g.member_network = kNone;
    if (first != kNone) {
        g.member_network = cfg_entry_network(first);
        g.unit_identity = cfg_network_suid(g.member_network);
    }
    g.cached_list = list;
}

}  // namespace

u8 scan_entry_allowed(u16 list, u16 entry) {
    if (list != g.cached_list) {
        cache_list(list);
    }
    g.entry_trunked = 0;
    if (g.cached_list_field2 != 0) {
        return 1;
    }
    const u16 network = cfg_entry_network(entry);
    const bool trunked = cfg_network_type(network) == 3;
    g.entry_trunked = trunked ? 1 : 0;
    switch (g.cached_list_mode) {
    case 0:
    case 1:
        if (g.member_class != 0) {
            evlog_record(SCANST_EVLOG_MEMBERS_IN_MODE, SYS_HERE(), list, g.cached_list_mode);
        }
        return g.cached_list_mode == 1 && trunked ? 0 : 1;
    case 2:
    case 3:
        if (g.member_class == 0) {
            g.unit_identity = 0;
            if (!trunked) {
                return 1;
            }
            if (g.cached_list_mode == 2) {
                return 0;
            }
            g.unit_identity = cfg_network_suid(network);
            return 1;
        }
        if (trunked) {
            return network == g.member_network || cfg_network_suid(network) == g.unit_identity ? 1 : 0;
        }
        return g.member_class == 2 ? 1 : trunked_scan_setting();
    default:
        // A programmed list mode this radio does not know: the entry is not admitted.
        evlog_record_input(SCANST_EVLOG_LIST_MODE, SYS_HERE(), list, g.cached_list_mode);
        return 0;
    }
}

// ---- the saved selection (NV item 67) ------------------------------------------------------------

u16 scan_saved_list(u16 fallback) {
    u8 b[2] = {};
    if (nv_read(SCANST_NV_SAVED_LIST, b, sizeof b) != 1) {
        return fallback;
    }
    const u16 list = be16_get(b);
    return list == kNone ? fallback : list;
}

namespace {
void send_saved_selection(u8 node, u8 sub) {
    alignas(8) u8 m[28] = {};
    m[8] = node;
    m[9] = sub;
    const u16 saved = scan_saved_list(kNone);
    std::memcpy(m + 12, &saved, 2);
    send_pers(m, sizeof m, SCANST_MSG_SAVED_SELECTION);
}
}  // namespace

void scan_store_selection(u16 list, u8 node, u8 sub) {
    if (scan_saved_list(kNone) != list && nv_begin()) {
        u8 b[2];
        be16_put(b, list);
        nv_write(SCANST_NV_SAVED_LIST, b, sizeof b);
        nv_end(nullptr);
    }
    send_saved_selection(node, sub);
}

void scan_first_activation(void) {
    // No start-up announcement is ever held back here, so only the saved selection is told.
    send_saved_selection(kFixedNode, kFixedSub);
}

// ---- scan selection (kind 45) and scan stop (kind 46) --------------------------------------------

namespace {

constexpr u32 kKindSelection = 45;
constexpr u32 kKindStop = 46;
constexpr u32 kEventConflict = 27;

// The scan-selection client record.
struct SelectionClient {
    u32 node;
    u32 sub;
    u16 list;
    u16 target;
    u8 option;
    const DataRequestOps *ops;
    ScanStartFn start;
    u8 selector;  // the selection query writes the current target and does not answer
};

struct StopClient {
    u32 node;
    u32 sub;
};

void sel_start(void *client, u32) {
    const SelectionClient *c = static_cast<const SelectionClient *>(client);
    c->start(static_cast<u8>(c->node), static_cast<u8>(c->sub), c->list, c->target, c->ops,
             c->option);
}
void sel_failed(u32, u32, void *client) {
    const SelectionClient *c = static_cast<const SelectionClient *>(client);
    if (c->ops != nullptr && c->ops->failed != nullptr) {
        c->ops->failed(kNoSlot, 6, c->node, c->sub);
    }
}
void sel_complete(u32 w1, u32 w2, void *client, u32) { sel_failed(w1, w2, client); }
u32 sel_filter(u32 event, void *) { return event >= 23 && event <= 27 ? 1 : 0; }
void sel_end(void *) {}
u32 sel_query(void *client, u16 *value) {
    const SelectionClient *c = static_cast<const SelectionClient *>(client);
    if (c->selector != 0) {
        *value = sreq_get_current_target();
        return 0;
    }
    u16 target = kNone;
    if (*value == kNone && cfg_list_primary_target(c->list, &target)) {
        *value = target;
        return 1;
    }
    return 0;
}
const ServiceOps kSelectionOps{sel_start, sel_complete, sel_filter, nullptr,
                               sel_failed, nullptr,     sel_end,    sel_query};

void submit_selection(u8 node, u8 sub, u16 list, const DataRequestOps *ops, u32 option,
                      ScanStartFn start, u8 selector) {
    auto *c = static_cast<SelectionClient *>(mem_alloc(sizeof(SelectionClient)));
    *c = SelectionClient{node, sub, list, sreq_get_current_target(), static_cast<u8>(option),
                         ops != nullptr ? ops : &scan_list_table, start, selector};
    (void)sreq_submit(SREQ_NO_CHANNEL, kKindSelection, node, sub, c, &kSelectionOps);
}

void stop_start(void *client, u32) {
    const StopClient *c = static_cast<const StopClient *>(client);
    scan_call_conflict_current(static_cast<u8>(c->node), static_cast<u8>(c->sub));
}
void stop_failed(u32, u32, void *client) {
    const StopClient *c = static_cast<const StopClient *>(client);
    uimsg_send_1caa(0, 0, 1, 10, c->node, c->sub, 1);
}
void stop_complete(u32 w1, u32 w2, void *client, u32) { stop_failed(w1, w2, client); }
u32 stop_filter(u32 event, void *) {
    if (event >= 23 && event <= 25) {
        // The emergency feature's scan step belongs to the features, which keep no scan step.
        return 1;
    }
    return event == 26 || event == 27 ? 1 : 0;
}
u32 stop_query(void *, u16 *value) {
    *value = sreq_get_current_target();
    return 0;
}
const ServiceOps kStopOps{stop_start, stop_complete, stop_filter, nullptr,
                          stop_failed, nullptr,      nullptr,     stop_query};

}  // namespace

void scan_submit_selection(u8 node, u8 sub, u16 list, const DataRequestOps *ops, u32 option) {
    submit_selection(node, sub, list, ops, option, scan_start_list, 0);
}

void scan_select_list(u8 node, u8 sub, u16 list, u8 keep) {
    if (keep == 0 && scan_list_mode(list) != 0) {
        list = scan_saved_list(list);
        if (scan_list_mode(list) == 2) {
            u16 associated = kNone;
            const u16 target = sreq_get_current_target();
            if (target != kNone && cfg_list_for_entry(target, &associated) &&
                associated != scan_saved_list(kNone)) {
                scan_store_selection(associated, node, sub);
            }
            if (associated != kNone) {
                list = associated;
            }
        }
    }
    submit_selection(node, sub, list, &scan_list_table, 0, scan_select_list_start, g.on);
}

void scan_select_list_from_api(u16 list, u8 node, u8 sub) {
    auto *c = static_cast<SelectionClient *>(mem_alloc(sizeof(SelectionClient)));
    *c = SelectionClient{node, sub, list, kNone, 0, &scan_list_table,
                         [](u8 n, u8 s, u16 l, u16, const DataRequestOps *, u8) {
                             scan_restart_after_store(n, s, l);
                         },
                         0};
    (void)sreq_submit(SREQ_NO_CHANNEL, kKindSelection, node, sub, c, &kSelectionOps);
}

void scan_on_api_select(const TaskMessage *m) {
    if (!long_enough(m, 12)) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(m);
    scan_select_list_from_api(msg_field_u16(m, 10), b[8], b[9]);
}

void scan_submit_stop(u8 node, u8 sub) {
    auto *c = static_cast<StopClient *>(mem_alloc(sizeof(StopClient)));
    *c = StopClient{node, sub};
    (void)sreq_submit(SREQ_NO_CHANNEL, kKindStop, node, sub, c, &kStopOps);
}

// ---- call conflict -------------------------------------------------------------------------------

void scan_call_conflict(u8 node, u8 sub, u16 target) {
    if (target == kNone) {
        uimsg_send_1caa(0, 0, 1, 5, node, sub, 1);
        (void)sreq_end_active_on_event(kEventConflict);
        return;
    }
    u32 slot = kNoSlot;
    const int r = dreq_request_home_entry_plain(g.queued_list == kNone ? 1 : 0, node, sub, 0,
                                                &slot, nullptr, target);
    if (r == 0 || r == 1) {
        g.call_conflict = 1;
    } else {
        uimsg_send_1caa(0, 0, 1, dreq_channel_busy() != 0 ? 2 : 10, node, sub, 1);
        (void)sreq_end_active_on_event(kEventConflict);
    }
}

void scan_call_conflict_current(u8 node, u8 sub) {
    scan_call_conflict(node, sub, sreq_get_current_target());
}

// ---- the scan list table's operations written here -----------------------------------------------

void scan_tbl_failed(u32, u32 reason, u32 node, u32 sub) {
    g.pending_slot = kNoSlot;
    uimsg_send_1caa(0, 1, 1, reason, node, sub, 1);
}

void scan_entry_tbl_failed(u32, u32 reason, u32 node, u32 sub) {
    uimsg_send_1caa(0, 1, 1, reason, node, sub, 1);
}

void scan_tbl_interrupted(u32, u32, u32) { g.channel_held = 1; }

void scan_tbl_resumed(u32, u32, u32) {
    g.channel_held = 0;
    if (g.confirmed == 0) {
        pmod_selection_refresh();
    }
    if (g.held_note != 0) {
        g.held_note = 0;
        (void)chan_note_selection(g.notified_entry, g.home_value, 1, 1, 0, 1);
    }
}

void scan_glue_post(const ScanStartRecord &record) {
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        ScanStartRecord r;
        std::memcpy(&r, payload, sizeof r);
        scan_on_deferred_start(r);
    }, sizeof(ScanStartRecord));
    std::memcpy(p, &record, sizeof record);
    msg_post(TASK_PERS);
}
