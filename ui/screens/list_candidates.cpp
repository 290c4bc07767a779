// ui/screens/list_candidates.cpp: list kind 20, the scan-list candidates.
#include "ui/screens/list_candidates.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/screens/list_range.h"
#include "ui/screens/list_scan.h"
#include "ui/screens/zone_lists.h"

namespace {

constexpr u16 kNone = 0xFFFF;

ScanCandidateList *of(void *object) { return static_cast<ScanCandidateList *>(object); }

using Range = ListRange<ScanCandidateList, SCAN_CANDIDATE_EVLOG_POSITION>;
constexpr auto is_empty = Range::is_empty;
constexpr auto get_cursor = Range::get_cursor;
constexpr auto set_cursor = Range::set_cursor;
constexpr auto first = Range::first;
constexpr auto last = Range::last;
constexpr auto prev = Range::prev;
constexpr auto next = Range::next;
bool never_current(void *) { return false; }
void release_nothing(void *) {}
void destroy(void *o) {
    mem_free(of(o)->rows);
    mem_free(of(o)->network_types);
    mem_free(o);
}

// The entry's network and its type; false when the entry names no network the table holds.
bool entry_network(const ScanCandidateList *l, u16 entry, u16 *network, u8 *type) {
    u16 channel = 0;
    if (!db_is_open(1) || !scan_cfg_read(0x10701, entry, &channel)) {
        return false;
    }
    const u16 n = cfg_entry_network(entry);
    if (n >= l->network_count) {
        return false;
    }
    *network = n;
    *type = l->network_types[n];
    return true;
}

u8 services_mixed(u16 list) {
    const ScanListServiceOps *ops = scan_lists_service_ops();
    if (ops == nullptr || ops->state_is_3 == nullptr || ops->option == nullptr) {
        return 0;
    }
    return ops->state_is_3(list) != 0 && ops->option() != 0 ? 1 : 0;
}

const ListFilterOps kNetwork = {scan_candidates_filter_network, release_nothing};
const ListFilterOps kNotMember = {scan_candidates_filter_not_member, release_nothing};

}  // namespace

ScanCandidateList *scan_candidates_create(u8 wrap, u16 list) {
    if (list > SCAN_CANDIDATE_LIST_MAX) {
        evlog_record_input(SCAN_CANDIDATE_EVLOG_LIST, SYS_HERE(), list, 0);
    }
    auto *l = static_cast<ScanCandidateList *>(mem_calloc(1, sizeof(ScanCandidateList)));
    l->wrap = wrap;
    l->list = list;
    l->cursor = kNone;
    if (!db_is_open(1)) {
        evlog_record_input(SCAN_CANDIDATE_EVLOG_CLOSED, SYS_HERE(), list, 0);
        return l;
    }
    const u16 zone = list_zone_of_scan_list(list);
    l->rows = scan_members_collect(list, &l->row_count);
    l->network_count = db_record_count(nullptr, SCAN_NETWORK_COUNT);
    if (l->network_count != 0) {
        l->network_types = static_cast<u8 *>(mem_calloc(l->network_count, 1));
        for (u16 n = 0; n < l->network_count; ++n) {
            u16 type = 0;
            l->network_types[n] = scan_cfg_read(SCAN_NETWORK_TYPE, n, &type)
                                      ? static_cast<u8>(type)
                                      : static_cast<u8>(0xFF);
        }
    }
    u16 zone_first = 0;
    u16 zone_last = 0;
    const bool found =
        zone != kNone && db_find_range(nullptr, SCAN_ENTRY_ZONE, zone, &zone_first, &zone_last);
    if (found && zone_first > zone_last) {
        evlog_record_input(SCAN_CANDIDATE_EVLOG_EMPTY_ZONE, SYS_HERE(), zone, 0);
    }
    if (l->row_count != 0 && found && zone_first <= zone_last) {
        l->first = zone_first;
        l->last = zone_last;
        l->cursor = zone_first;
    }
    for (u16 i = 0; i < l->row_count; ++i) {
        u16 network = 0;
        u8 type = 0;
        if (entry_network(l, l->rows[i].target, &network, &type) && type == 3) {
            if (l->type3_members == 0) {
                l->type3_identity = cfg_network_suid(network);
            }
            ++l->type3_members;
        } else {
            ++l->other_members;
        }
    }
    l->mixed = services_mixed(list);
    return l;
}

bool scan_candidates_on_message(const TaskMessage *message, void **provider) {
    if (message->id != SCAN_MSG_LIST_CHANGED) {
        return true;
    }
    const ScanCandidateList *old = of(*provider);
    const u8 wrap = old->wrap;
    const u16 list = old->list;
    const u16 cursor = old->cursor;
    destroy(*provider);
    ScanCandidateList *l = scan_candidates_create(wrap, list);
    if (l->cursor != kNone && cursor != kNone) {
        if (cursor > l->last) {
            l->cursor = wrap != 0 ? l->first : l->last;
        } else if (cursor < l->first) {
            l->cursor = wrap != 0 ? l->last : l->first;
        } else {
            l->cursor = cursor;
        }
    }
    *provider = l;
    return false;
}

bool scan_candidates_item_text(void *provider, char *text, u32 size, u8 *length, u8 *item_type,
                               u8 *is_first, u8 *is_last, u32 *entry_id) {
    const ScanCandidateList *l = of(provider);
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size > 0) {
        text[0] = '\0';
    }
    if (l->cursor == kNone || size == 0 || !db_is_open(1)) {
        return false;
    }
    u16 zone = 0;
    u16 node = 0;
    char name[SCAN_CANDIDATE_NAME_MAX + 1] = {};
    if (scan_cfg_read(SCAN_ENTRY_ZONE, l->cursor, &zone) &&
        scan_cfg_read(SCAN_ENTRY_NODE, l->cursor, &node)) {
        scan_node_text(node, name, sizeof name, item_type);
    }
    list_format_zone_name(name, zone, text, size);
    const size_t n = std::strlen(text);
    *length = static_cast<u8>(n > 0xFF ? 0xFF : n);
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}

void scan_candidates_extra(void *provider, u32 *value) {
    *value = 0;
    const ScanCandidateList *l = of(provider);
    u16 number = 0;
    if (l->cursor != kNone && scan_cfg_read(SCAN_ENTRY_NUMBER, l->cursor, &number)) {
        *value = number;
        return;
    }
    evlog_record_input(SCAN_CANDIDATE_EVLOG_NUMBER, SYS_HERE(), l->cursor, 0);
}

const ListProvider SCAN_CANDIDATES_OPS = {
    .on_message = scan_candidates_on_message,
    .is_empty = is_empty,
    .get_cursor = get_cursor,
    .set_cursor = set_cursor,
    .first = first,
    .last = last,
    .prev = prev,
    .next = next,
    .item_text = scan_candidates_item_text,
    .is_current = never_current,
    .extra_value = scan_candidates_extra,
    .destroy = destroy,
};

bool scan_candidates_filter_network(void *provider) {
    const ScanCandidateList *l = of(provider);
    if (l->cursor == kNone || !db_is_open(1)) {
        return false;
    }
    u16 network = 0;
    u8 type = 0;
    const bool known = entry_network(l, l->cursor, &network, &type);
    const bool on_type_3 = known && type == 3;
    if (l->type3_members == 0) {
        if (cfg_list_flag_49(l->list) && l->mixed != 0) {
            return true;
        }
        return !on_type_3;
    }
    if (on_type_3) {
        return cfg_list_flag_49(l->list) && cfg_network_suid(network) == l->type3_identity;
    }
    return l->other_members <= SCAN_CANDIDATE_OTHER_MAX;
}

bool scan_candidates_filter_not_member(void *provider) {
    const ScanCandidateList *l = of(provider);
    for (u16 i = 0; i < l->row_count; ++i) {
        if (l->rows[i].target == l->cursor) {
            return false;
        }
    }
    return l->cursor != kNone;
}

void scan_candidates_add_filters(const ListHandle &handle, void *provider) {
    (void)list_view_add_filter(handle, &kNetwork, provider);
    (void)list_view_add_filter(handle, &kNotMember, provider);
}

void scan_candidates_send_choice(void *provider, u8 node, u8 sub) {
    const ScanCandidateList *l = of(provider);
    if (l->cursor == kNone) {
        return;
    }
    scan_send_choice(l->cursor, l->list, node, sub, 0);
}
