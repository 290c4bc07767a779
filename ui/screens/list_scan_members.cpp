// ui/screens/list_scan_members.cpp: the scan-list member lists (kinds 21 to 25).
#include "ui/screens/list_scan_members.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_scan.h"

namespace {

constexpr u16 kNone = 0xFFFF;

ScanMemberList *of(void *object) { return static_cast<ScanMemberList *>(object); }

// A scan-list field whose failure the list survives: recorded, then absent.
bool list_field(u32 field, u16 list, u16 *out) {
    if (scan_cfg_read(field, list, out)) {
        return true;
    }
    evlog_record_input(SCAN_MEMBER_EVLOG_FIELD, SYS_HERE(), field, list);
    return false;
}

bool mode_in(u32 mode_field, u16 list, u16 a, u16 b, u16 c) {
    u16 mode = 0;
    return list_field(mode_field, list, &mode) && (mode == a || mode == b || mode == c);
}

bool role_entry(u32 mode_field, u32 entry_field, u16 list, u16 a, u16 b, u16 c, u16 *entry) {
    return mode_in(mode_field, list, a, b, c) && list_field(entry_field, list, entry);
}

bool prio1_target(u16 list, u16 *entry) {
    return role_entry(SCAN_LIST_PRIO1_MODE, SCAN_LIST_PRIO1_ENTRY, list, 1, 3, 3, entry);
}
bool prio2_target(u16 list, u16 *entry) {
    return role_entry(SCAN_LIST_PRIO2_MODE, SCAN_LIST_PRIO2_ENTRY, list, 1, 3, 3, entry);
}
bool designated_target(u16 list, u16 *entry) {
    return role_entry(SCAN_LIST_DESIG_MODE, SCAN_LIST_DESIG_ENTRY, list, 0, 4, 5, entry);
}

// The row under the cursor; null when the list is empty or the cursor outside it.
const ScanMemberRow *row_at_cursor(const ScanMemberList *l) {
    if (l->count == 0 || l->cursor < l->first || l->cursor > l->last) {
        return nullptr;
    }
    return &l->rows[l->cursor];
}

bool is_empty(void *o) { return of(o)->count == 0; }
u32 get_cursor(void *o) { return of(o)->cursor; }
void set_cursor(void *o, u32 position) {
    if (position > 0xFFFF) {
        evlog_record_input(SCAN_MEMBER_EVLOG_POSITION, SYS_HERE(), position, 0);
    }
    of(o)->cursor = static_cast<u16>(position);
}
void first(void *o) {
    if (!is_empty(o)) {
        of(o)->cursor = of(o)->first;
    }
}
void last(void *o) {
    if (!is_empty(o)) {
        of(o)->cursor = of(o)->last;
    }
}
bool prev(void *o) {
    ScanMemberList *l = of(o);
    if (l->count == 0 || l->cursor <= l->first || l->cursor > l->last) {
        return false;
    }
    --l->cursor;
    return true;
}
bool next(void *o) {
    ScanMemberList *l = of(o);
    if (l->count == 0 || l->cursor >= l->last) {
        return false;
    }
    ++l->cursor;
    return true;
}
bool never_current(void *) { return false; }
void release_nothing(void *) {}
void destroy(void *o) {
    mem_free(of(o)->rows);
    mem_free(o);
}

// The row index a rebuilt list keeps from old.
u16 kept_index(const ScanMemberList *l, u16 old) {
    if (old > l->last) {
        return l->wrap != 0 ? l->first : l->last;
    }
    if (old < l->first) {
        return l->wrap != 0 ? l->last : l->first;
    }
    return old;
}

const ListFilterOps kEditable = {scan_member_filter_editable, release_nothing};
const ListFilterOps kNotPrio1 = {scan_member_filter_not_prio1, release_nothing};
const ListFilterOps kPrio2 = {scan_member_filter_prio2, release_nothing};
const ListFilterOps kNotDesignated = {scan_member_filter_not_designated, release_nothing};

}  // namespace

ScanMemberRow *scan_members_collect(u16 list, u16 *count) {
    *count = 0;
    const u16 members = db_is_open(1) ? cfg_list_member_count(list) : 0;
    if (members == 0) {
        evlog_record_input(SCAN_MEMBER_EVLOG_NONE, SYS_HERE(), list, 0);
        return nullptr;
    }
    u16 first = 0;
    if (!scan_cfg_read(SCAN_LIST_FIRST_MEMBER, list, &first)) {
        evlog_record_input(SCAN_MEMBER_EVLOG_FIRST, SYS_HERE(), list, 0);
        return nullptr;
    }
    auto *rows = static_cast<ScanMemberRow *>(mem_calloc(members, sizeof(ScanMemberRow)));
    u16 n = 0;
    u16 member = first;
    // At most as many steps as the chain has members: a programmed loop ends here.
    for (u16 step = 0; step < members; ++step) {
        u16 type = 0;
        u16 target = 0;
        u16 zone = 0;
        if (!scan_cfg_read(SCAN_MEMBER_TYPE, member, &type) ||
            !scan_cfg_read(SCAN_MEMBER_TARGET, member, &target) ||
            (type == 0 && !scan_cfg_read(SCAN_ENTRY_ZONE, target, &zone))) {
            evlog_record_input(SCAN_MEMBER_EVLOG_MEMBER, SYS_HERE(), list, member);
        } else if (type == 0) {
            u16 i = 0;
            while (i < n && rows[i].target != target) {
                ++i;
            }
            if (i < n) {
                if (rows[i].count < 0xFF) {
                    ++rows[i].count;
                }
            } else {
                rows[n++] = ScanMemberRow{target, member, 1};
            }
        }
        u16 following = 0;
        if (!scan_cfg_read(SCAN_MEMBER_NEXT, member, &following)) {
            evlog_record_input(SCAN_MEMBER_EVLOG_LINK, SYS_HERE(), list, member);
            break;
        }
        if (following == first || following == 0) {
            break;
        }
        member = following;
    }
    if (n == 0) {
        mem_free(rows);
        return nullptr;
    }
    *count = n;
    return rows;
}

ScanMemberList *scan_members_create(u8 wrap, u16 list, u32 role) {
    if (list > SCAN_LIST_INDEX_MAX) {
        evlog_record_input(SCAN_MEMBER_EVLOG_LIST, SYS_HERE(), list, 0);
    }
    auto *l = static_cast<ScanMemberList *>(mem_calloc(1, sizeof(ScanMemberList)));
    l->list = list;
    l->role = role;
    l->wrap = wrap;
    l->rows = scan_members_collect(list, &l->count);
    if (l->count == 0) {
        l->cursor = kNone;
        return l;
    }
    l->first = 0;
    l->last = static_cast<u16>(l->count - 1);
    u16 target = kNone;
    bool wanted = false;
    if (role == SCAN_ROLE_PRIO1) {
        wanted = prio1_target(list, &target);
    } else if (role == SCAN_ROLE_PRIO2) {
        wanted = prio2_target(list, &target);
    } else if (role == SCAN_ROLE_DESIGNATED) {
        wanted = designated_target(list, &target);
    }
    l->cursor = 0;
    for (u16 i = 0; wanted && i < l->count; ++i) {
        if (l->rows[i].target == target) {
            l->cursor = i;
            break;
        }
    }
    return l;
}

bool scan_members_on_message(const TaskMessage *message, void **provider) {
    if (message->id != SCAN_MSG_LIST_CHANGED) {
        return true;
    }
    const ScanMemberList *old = of(*provider);
    const u16 index = old->cursor;
    const u8 wrap = old->wrap;
    const u16 list = old->list;
    const u32 role = old->role;
    destroy(*provider);
    ScanMemberList *l = scan_members_create(wrap, list, role);
    if (l->count != 0) {
        l->cursor = kept_index(l, index);
    }
    *provider = l;
    return false;
}

bool scan_members_item_text(void *provider, char *text, u32 size, u8 *length, u8 *item_type,
                            u8 *is_first, u8 *is_last, u32 *entry_id) {
    const ScanMemberList *l = of(provider);
    *length = 0;
    *item_type = 0;
    *is_first = 0;
    *is_last = 0;
    *entry_id = 0;
    if (size > 0) {
        text[0] = '\0';
    }
    if (l->count != 0 && l->cursor > l->last) {
        evlog_record_input(SCAN_MEMBER_EVLOG_CURSOR, SYS_HERE(), l->cursor, l->last);
    }
    const ScanMemberRow *row = row_at_cursor(l);
    if (row == nullptr || size == 0 || !db_is_open(1)) {
        return false;
    }
    const u16 t = row->target;
    u16 zone = 0;
    u16 node = 0;
    char name[64] = {};
    if (scan_cfg_read(SCAN_ENTRY_ZONE, t, &zone) && scan_cfg_read(SCAN_ENTRY_NODE, t, &node)) {
        scan_node_text(node, name, size < sizeof name ? size : static_cast<u32>(sizeof name),
                       item_type);
    } else {
        evlog_record_input(SCAN_MEMBER_EVLOG_MEMBER, SYS_HERE(), l->list, row->first_member);
    }
    list_format_zone_name(name, zone, text, size);
    const size_t n = std::strlen(text);
    *length = static_cast<u8>(n > 0xFF ? 0xFF : n);
    u32 id = 0;
    id |= scan_member_is_prio1(l->list, t) ? 1u : 0u;
    id |= scan_member_is_prio2(l->list, t) ? 2u : 0u;
    id |= scan_member_is_designated(l->list, t) ? 4u : 0u;
    id |= row->count > 1 ? 8u : 0u;
    *entry_id = id;
    *is_first = l->cursor == l->first ? 1 : 0;
    *is_last = l->cursor == l->last ? 1 : 0;
    return true;
}

void scan_members_extra(void *provider, u32 *value) {
    *value = 0;
    const ScanMemberRow *row = row_at_cursor(of(provider));
    u16 number = 0;
    if (row != nullptr && scan_cfg_read(SCAN_ENTRY_NUMBER, row->target, &number)) {
        *value = number;
        return;
    }
    evlog_record_input(SCAN_MEMBER_EVLOG_NUMBER, SYS_HERE(), row != nullptr ? row->target : kNone,
                       0);
}

const ListProvider SCAN_MEMBERS_OPS = {
    .on_message = scan_members_on_message,
    .is_empty = is_empty,
    .get_cursor = get_cursor,
    .set_cursor = set_cursor,
    .first = first,
    .last = last,
    .prev = prev,
    .next = next,
    .item_text = scan_members_item_text,
    .is_current = never_current,
    .extra_value = scan_members_extra,
    .destroy = destroy,
};

bool scan_member_is_prio1(u16 list, u16 entry) {
    u16 target = 0;
    return prio1_target(list, &target) && target == entry;
}
bool scan_member_is_prio2(u16 list, u16 entry) {
    u16 target = 0;
    return prio2_target(list, &target) && target == entry;
}
bool scan_member_is_designated(u16 list, u16 entry) {
    u16 target = 0;
    return designated_target(list, &target) && target == entry;
}

bool scan_member_filter_editable(void *provider) {
    const ScanMemberList *l = of(provider);
    const ScanMemberRow *row = row_at_cursor(l);
    if (row == nullptr || !db_is_open(1)) {
        return false;
    }
    if (cfg_entry_is_type_3(row->target) && !cfg_list_flag_49(l->list)) {
        return false;
    }
    u16 editable = 0;
    if (!scan_cfg_read(SCAN_MEMBER_EDITABLE, row->first_member, &editable)) {
        evlog_record_input(SCAN_MEMBER_EVLOG_MEMBER, SYS_HERE(), l->list, row->first_member);
        return false;
    }
    return editable != 0;
}

bool scan_member_filter_not_prio1(void *provider) {
    const ScanMemberList *l = of(provider);
    const ScanMemberRow *row = row_at_cursor(l);
    return row != nullptr && !scan_member_is_prio1(l->list, row->target);
}

bool scan_member_filter_prio2(void *provider) {
    const ScanMemberList *l = of(provider);
    const ScanMemberRow *row = row_at_cursor(l);
    if (row == nullptr) {
        return false;
    }
    if (!scan_member_is_prio2(l->list, row->target)) {
        return true;
    }
    u16 show = 0;
    return list_field(SCAN_LIST_SHOW_PRIO2, l->list, &show) && show != 0;
}

bool scan_member_filter_not_designated(void *provider) {
    const ScanMemberList *l = of(provider);
    const ScanMemberRow *row = row_at_cursor(l);
    return row != nullptr && !scan_member_is_designated(l->list, row->target);
}

void scan_members_add_filters(const ListHandle &handle, u32 kind, void *provider) {
    if (kind != 21) {
        return;
    }
    (void)list_view_add_filter(handle, &kEditable, provider);
    (void)list_view_add_filter(handle, &kNotPrio1, provider);
    (void)list_view_add_filter(handle, &kPrio2, provider);
    (void)list_view_add_filter(handle, &kNotDesignated, provider);
}

void scan_send_choice(u16 entry, u16 list, u8 node, u8 sub, u8 src_sub) {
    auto *m = static_cast<u8 *>(mem_calloc(1, SCAN_CHOICE_BYTES));
    uimsg_set_head(m, SCAN_MSG_CHOICE, SCAN_CHOICE_BYTES, UIMSG_KIND_HEAP, node, sub,
                   board_local_platform(), src_sub);
    uimsg_put16(m + SCAN_CHOICE_ENTRY, entry);
    uimsg_put16(m + SCAN_CHOICE_LIST, list);
    msg_send(TASK_PERS, SCAN_MSG_CHOICE, reinterpret_cast<TaskMessage *>(m));
}

void scan_members_send_choice(void *provider, u8 node, u8 sub) {
    const ScanMemberList *l = of(provider);
    const ScanMemberRow *row = row_at_cursor(l);
    if (row == nullptr) {
        return;
    }
    scan_send_choice(row->target, l->list, node, sub, board_local_sub_id());
}
