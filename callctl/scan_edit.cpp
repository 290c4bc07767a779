// callctl/scan_edit.cpp
#include "callctl/scan_edit.h"

#include <cstring>

#include "callctl/scan_list.h"
#include "callctl/vote_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_write.h"

namespace {

constexpr u32 kChainGuard = 1024;  // a chain longer than this is a broken chain
constexpr u32 kMaxItems = SCAN_MAX_ENTRIES + 1;

// ---- the writer -------------------------------------------------------------------------------

DbWriter *g_db_writer = nullptr;

u32 db_begin(void) {
    if (!db_is_open(1) || db_begin_update(1, &g_db_writer, false) != 0 || g_db_writer == nullptr) {
        g_db_writer = nullptr;
        return DB_WRITE_REFUSED;
    }
    return DB_WRITE_DONE;
}
u32 db_write(u32 field, u16 instance, u32 value) {
    db_write_field(g_db_writer, field, instance, 0, 16, value);
    return db_wait_write(g_db_writer);
}
u32 db_commit(void) { return db_commit_update(&g_db_writer, nullptr, nullptr); }
void db_abort(void) { db_abort_update(&g_db_writer); }

constexpr ScanEditWriter kDbWriter{db_begin, db_write, db_commit, db_abort};
const ScanEditWriter *g_writer = &kDbWriter;

bool config_trunked(u16 entry) { return db_is_open(1) && cfg_entry_is_type_3(entry); }
bool (*g_trunked)(u16) = config_trunked;

// ---- the list as programmed -------------------------------------------------------------------

u32 field(u32 id, u16 instance, u8 width) { return scan_list_field(id, instance, width); }

struct Chain {
    u16 items[kMaxItems];
    u16 n;
    bool whole;  // the chain came back to its first item (or ended) within the bound
};

void walk(u16 list, Chain *c) {
    c->n = 0;
    c->whole = true;
    const u16 first = static_cast<u16>(field(SCAN_F_FIRST_ITEM, list, 16));
    u16 item = first;
    for (u32 guard = 0; item != 0; ++guard) {
        if (guard >= kChainGuard || c->n >= kMaxItems) {
            c->whole = false;
            return;
        }
        c->items[c->n++] = item;
        item = static_cast<u16>(field(SCAN_F_ITEM_NEXT, item, 16));
        if (item == first) {
            return;
        }
    }
}

u16 item_entry(u16 item) { return static_cast<u16>(field(SCAN_F_ITEM_ENTRY, item, 16)); }
bool item_nested(u16 item) { return field(SCAN_F_ITEM_TYPE, item, 8) == SCAN_LIST_TYPE_VOTING; }

struct Counts {
    u16 members;     // items of the chain
    u16 usable;      // plain members whose channel is trunked
    u16 unusable;    // the other plain members
    u16 nested;      // channels of nested voting lists
    u16 entries;     // what the loaded list would hold: priority, members expanded, selected
};

Counts count(u16 list, const Chain &c) {
    Counts k{};
    k.members = c.n;
    for (u16 i = 0; i < c.n; ++i) {
        if (item_nested(c.items[i])) {
            Chain inner;
            walk(item_entry(c.items[i]), &inner);
            k.nested = static_cast<u16>(k.nested + inner.n);
        } else if (g_trunked(item_entry(c.items[i]))) {
            ++k.usable;
        } else {
            ++k.unusable;
        }
    }
    const u32 prio = (field(SCAN_F_PRIO1_KIND, list, 8) != 0 ? 1u : 0u) +
                     (field(SCAN_F_PRIO2_KIND, list, 8) != 0 ? 1u : 0u);
    const u32 entries = prio + k.usable + k.unusable + k.nested + 1u;
    k.entries = static_cast<u16>(entries > 0xFFFF ? 0xFFFF : entries);
    return k;
}

// The plain member item holding entry; 0 when none.
u16 member_item(const Chain &c, u16 entry) {
    for (u16 i = 0; i < c.n; ++i) {
        if (!item_nested(c.items[i]) && item_entry(c.items[i]) == entry) {
            return c.items[i];
        }
    }
    return 0;
}

bool prio_fixed(u32 kind) { return kind == 1 || kind == 3; }
bool option_set(void) { return field(SCAN_F_LIST_OPTION, 0, 8) != 0; }

// ---- updates ----------------------------------------------------------------------------------

struct Update {
    u16 list;
    u32 status;
    bool open;
};

bool begin(Update *u) {
    u->status = g_writer->begin();
    u->open = u->status == DB_WRITE_DONE;
    return u->open;
}
void write(Update *u, u32 id, u16 instance, u32 value) {
    if (u->status == DB_WRITE_DONE) {
        u->status = g_writer->write(id, instance, value);
    }
}
// The result, or the failure code when a step or the commit failed.
u32 finish(Update *u, u32 result) {
    if (u->open && u->status != DB_WRITE_DONE) {
        g_writer->abort();
    } else if (u->open) {
        u->status = g_writer->commit();
    }
    if (u->status != DB_WRITE_DONE) {
        evlog_record(SCAN_EVLOG_DB_WRITE, SYS_HERE(), u->list, u->status);
        return SCAN_EDIT_DB_FAILED | (u->status & 0xFF);
    }
    return result;
}

u32 add(u16 list, u16 entry, const Chain &c) {
    const u16 first = static_cast<u16>(field(SCAN_F_FIRST_ITEM, list, 16));
    if (first == 0) {
        // No chain to link into: nothing changes, no item of another list among it.
        evlog_record_input(SCAN_EVLOG_NO_CHAIN, SYS_HERE(), list, entry);
        return SCAN_EDIT_FULL;
    }
    const Counts k = count(list, c);
    const u16 range_first = static_cast<u16>(field(SCAN_F_ITEM_RANGE_FIRST, list, 16));
    const u16 range_count = static_cast<u16>(field(SCAN_F_ITEM_RANGE_COUNT, list, 16));
    // The loaded list holds at most 205 entries, the selected channel's among them.
    if (!c.whole || k.members >= range_count || k.entries >= SCAN_MAX_ENTRIES) {
        return SCAN_EDIT_FULL;
    }
    // The vote scan's table holds 50 channels: a voting list takes no 51st member.
    if (field(SCAN_F_TYPE, list, 8) == SCAN_LIST_TYPE_VOTING && k.members >= VOTE_MAX_CHANNELS) {
        return SCAN_EDIT_FULL;
    }
    const bool trunked = g_trunked(entry);
    if (trunked && field(SCAN_F_TRUNKED_ALLOWED, list, 8) == 0) {
        return SCAN_EDIT_ADD_REFUSED;
    }
    if (!trunked) {
        const u32 rule = field(SCAN_F_NET_RULE, list, 8);
        if ((k.nested > 4 && (rule == 3 || k.usable != 0)) || (k.nested == 0 && !option_set())) {
            return SCAN_EDIT_ADD_REFUSED;
        }
    }
    u16 free_item = 0;
    for (u32 i = 0; i < range_count && free_item == 0; ++i) {
        const u16 item = static_cast<u16>(range_first + i);
        if (item != 0 && field(SCAN_F_ITEM_NEXT, item, 16) == 0) {
            free_item = item;
        }
    }
    if (free_item == 0) {
        return SCAN_EDIT_FULL;
    }
    const u16 last = static_cast<u16>(field(SCAN_F_ITEM_PREV, first, 16));
    Update u{list, 0, false};
    if (begin(&u)) {
        write(&u, SCAN_F_ITEM_ENTRY, free_item, entry);
        write(&u, SCAN_F_ITEM_NEXT, free_item, first);
        write(&u, SCAN_F_ITEM_PREV, free_item, last);
        write(&u, SCAN_F_ITEM_NEXT, last, free_item);
        write(&u, SCAN_F_ITEM_PREV, first, free_item);
    }
    return finish(&u, SCAN_EDIT_ADDED);
}

u32 remove(u16 list, u16 entry, const Chain &c) {
    if (member_item(c, entry) == 0) {
        return SCAN_EDIT_NOT_MEMBER;
    }
    const u16 keep = field(SCAN_F_INCLUDE_SELECTED, list, 8) != 0 ? 1 : 2;
    const Counts k = count(list, c);
    if (!c.whole || k.members <= keep) {
        return SCAN_EDIT_TOO_FEW;
    }
    const bool trunked = g_trunked(entry);
    const u32 rule = field(SCAN_F_NET_RULE, list, 8);
    const bool option = option_set();
    if (trunked && field(SCAN_F_TRUNKED_ALLOWED, list, 8) == 0) {
        return SCAN_EDIT_NOT_REMOVABLE;
    }
    if (trunked && k.usable == 1 && (rule == 2 || !option || k.unusable < keep)) {
        return SCAN_EDIT_NOT_REMOVABLE;
    }
    if (!trunked && k.unusable == 1 && (!option || k.usable < keep)) {
        return SCAN_EDIT_NOT_REMOVABLE;
    }
    Update u{list, 0, false};
    if (!begin(&u)) {
        return finish(&u, SCAN_EDIT_REMOVED);
    }
    if (prio_fixed(field(SCAN_F_PRIO2_KIND, list, 8)) &&
        field(SCAN_F_PRIO2_ENTRY, list, 16) == entry) {
        write(&u, SCAN_F_PRIO2_KIND, list, 0);
    }
    // The chain as read before the update; its links are kept here as they change.
    u16 next[kMaxItems], prev[kMaxItems];
    for (u16 i = 0; i < c.n; ++i) {
        next[i] = c.items[(i + 1) % c.n];
        prev[i] = c.items[(i + c.n - 1) % c.n];
    }
    auto index_of = [&](u16 item) -> u16 {
        for (u16 i = 0; i < c.n; ++i) {
            if (c.items[i] == item) {
                return i;
            }
        }
        return 0;
    };
    u16 members = c.n;
    u16 first = c.items[0];
    u32 result = SCAN_EDIT_REMOVED;
    for (u16 i = 0; i < c.n; ++i) {
        const u16 item = c.items[i];
        if (item_nested(item) || item_entry(item) != entry) {
            continue;
        }
        if (members < 2) {
            result = SCAN_EDIT_REMOVED_KEPT;
            break;
        }
        const u16 p = prev[i], n = next[i];
        write(&u, SCAN_F_ITEM_NEXT, p, n);
        write(&u, SCAN_F_ITEM_PREV, n, p);
        next[index_of(p)] = n;
        prev[index_of(n)] = p;
        write(&u, SCAN_F_ITEM_ENTRY, item, 0);
        write(&u, SCAN_F_ITEM_NEXT, item, 0);
        write(&u, SCAN_F_ITEM_PREV, item, 0);
        --members;
        if (item == first) {
            first = n;
            write(&u, SCAN_F_FIRST_ITEM, list, first);
        }
    }
    return finish(&u, result);
}

u32 set_priority(u16 list, u16 entry, const Chain &c, u32 which) {
    const Counts k = count(list, c);
    if (k.usable != 0 && !g_trunked(entry)) {
        return SCAN_EDIT_REFUSED;
    }
    const u32 mode = field(SCAN_F_REVERT_MODE, list, 8);
    Update u{list, 0, false};
    if (begin(&u)) {
        write(&u, which == 1 ? SCAN_F_PRIO1_KIND : SCAN_F_PRIO2_KIND, list, 3);
        write(&u, which == 1 ? SCAN_F_PRIO1_ENTRY : SCAN_F_PRIO2_ENTRY, list, entry);
        if (mode == (which == 1 ? 4u : 5u)) {
            write(&u, SCAN_F_REVERT_ENTRY, list, entry);
        }
    }
    return finish(&u, which == 1 ? SCAN_EDIT_PRIO1_SET : SCAN_EDIT_PRIO2_SET);
}

u32 toggle(u16 list, u16 entry, const Chain &c) {
    const u16 item = member_item(c, entry);
    if (item == 0) {
        return add(list, entry, c);
    }
    if (field(SCAN_F_ITEM_REMOVABLE, item, 8) == 0) {
        return SCAN_EDIT_NOT_REMOVABLE;
    }
    if (prio_fixed(field(SCAN_F_PRIO1_KIND, list, 8)) &&
        field(SCAN_F_PRIO1_ENTRY, list, 16) == entry) {
        return SCAN_EDIT_IS_PRIO1;
    }
    const u32 mode = field(SCAN_F_REVERT_MODE, list, 8);
    if ((prio_fixed(field(SCAN_F_PRIO2_KIND, list, 8)) &&
         field(SCAN_F_PRIO2_ENTRY, list, 16) == entry &&
         field(SCAN_F_PRIO2_REMOVABLE, list, 8) == 0) ||
        (field(SCAN_F_REVERT_ENTRY, list, 16) == entry && (mode == 0 || mode == 4 || mode == 5))) {
        return SCAN_EDIT_KEPT;
    }
    return remove(list, entry, c);
}

struct Posted {
    ScanEditRequest request;
};

}  // namespace

void scan_edit_set_writer_for_tests(const ScanEditWriter *writer) {
    g_writer = writer != nullptr ? writer : &kDbWriter;
}
void scan_edit_set_trunked_for_tests(bool (*trunked)(u16 entry)) {
    g_trunked = trunked != nullptr ? trunked : config_trunked;
}

u32 scan_list_edit(u16 list, u16 entry, u32 operation) {
    if (operation > SCAN_EDIT_REVERT) {
        evlog_record_input(SCAN_EVLOG_EDIT_OP, SYS_HERE(), list, operation);
        return SCAN_EDIT_REFUSED;
    }
    static Chain c;  // CP task only
    walk(list, &c);
    switch (operation) {
    case SCAN_EDIT_ADD:
        return add(list, entry, c);
    case SCAN_EDIT_REMOVE:
        return remove(list, entry, c);
    case SCAN_EDIT_TOGGLE:
        return toggle(list, entry, c);
    case SCAN_EDIT_PRIORITY_1:
        return set_priority(list, entry, c, 1);
    case SCAN_EDIT_PRIORITY_2:
        return set_priority(list, entry, c, 2);
    default: {
        Update u{list, 0, false};
        if (begin(&u)) {
            write(&u, SCAN_F_REVERT_ENTRY, list, entry);
        }
        return finish(&u, SCAN_EDIT_REVERT_SET);
    }
    }
}

void scan_list_post_edit(const ScanEditRequest &request) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        Posted posted;
        std::memcpy(&posted, payload, sizeof posted);
        const ScanEditRequest &r = posted.request;
        const u32 result = scan_list_edit(r.list, r.entry, r.operation);
        if (r.completion != nullptr) {
            r.completion(result);
        }
    }, sizeof(Posted));
    const Posted posted{request};
    std::memcpy(p, &posted, sizeof posted);
    msg_post(TASK_CP);
}
