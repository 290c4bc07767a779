// tests/ui/screens/list_scan_test.cpp: the scan-list lists, the member lists and the candidate
// list over a small configuration held here (the database reads are stand-ins; the typed getters
// run on them), with the messages they send recorded:
//   networks: 0 type 1, 1 type 3 (system 0x11, WACN 0xA1), 2 type 3 (system 0x22), 3 type 0
//   entries 0..7 (zone, node, number, channel): zone 1 = 0..3, zone 2 = 4..7; entry e's channel
//     is e, channel c's network is given per case; node 40 + e named "E<e>"
//   scan lists: per case
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/byteorder.h"
#include "storage/evlog.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_candidates.h"
#include "ui/screens/list_scan.h"
#include "ui/screens/list_scan_members.h"
#include "ui/screens/zone_lists.h"

namespace {

struct World {
    std::map<std::pair<u32, u32>, u32> db;
    std::map<std::pair<u32, u32>, std::string> text;
    std::map<u32, u16> counts;  // by record id (0x1RRFF)
    bool open = true;
    std::vector<std::vector<u8>> sent;  // copies and heap messages, in order
};
World w;

void set(u32 field, u32 instance, u32 value) { w.db[{field, instance}] = value; }
void count(u32 record_id, u16 n) { w.counts[record_id] = n; }

// Eight entries in zones 1 and 2, each on its own channel; networks as given by channel.
void entries(const std::vector<u16> &network_of_entry) {
    count(0x107FF, 8);
    count(0x105FF, 8);
    for (u16 e = 0; e < 8; ++e) {
        set(0x10700, e, e < 4 ? 1 : 2);
        set(0x10701, e, e);
        set(0x10703, e, 40 + e);
        set(0x10704, e, 100 + e);
        set(0x10518, e, network_of_entry[e]);
        w.text[{LIST_ITEM_TEXT, 40u + e}] = "E" + std::to_string(e);
        set(LIST_ITEM_TYPE, 40 + e, 2);
    }
    count(0x1C8FF, 4);
    const u32 types[4] = {1, 3, 3, 0};
    for (u16 n = 0; n < 4; ++n) {
        set(0x1C800, n, types[n]);
        set(0x1C801, n, 7);  // own unit id
    }
    count(0x1E6FF, 4);  // systems of the networks (record 230): system id, WACN
    set(0x1E600, 1, 0x11);
    set(0x1E601, 1, 0xA1);
    set(0x1E600, 2, 0x22);
    set(0x1E601, 2, 0xA1);
    count(0x108FF, 3);  // three zones: names carry the prefix
}

// Scan list l's member chain: members[i] names entry targets[i] (type 0 unless negative: a
// nested member), linked in order and back to the first.
void members(u16 list, u16 first_member, const std::vector<int> &targets) {
    set(SCAN_LIST_FIRST_MEMBER, list, first_member);
    const u16 n = static_cast<u16>(targets.size());
    for (u16 i = 0; i < n; ++i) {
        const u16 m = static_cast<u16>(first_member + i);
        set(SCAN_MEMBER_TARGET, m, static_cast<u32>(targets[i] < 0 ? -targets[i] : targets[i]));
        set(SCAN_MEMBER_TYPE, m, targets[i] < 0 ? 1 : 0);
        set(SCAN_MEMBER_NEXT, m, i + 1 < n ? m + 1 : first_member);
        set(SCAN_MEMBER_EDITABLE, m, 1);
    }
    const u16 end = static_cast<u16>(first_member + n);
    if (w.counts[0x112FF] < end) {
        count(0x112FF, end);
    }
}

const u32 *find(u32 id, u32 instance) {
    const auto it = w.db.find({id, instance});
    return it == w.db.end() ? nullptr : &it->second;
}

void record(const TaskMessage *m) {
    const u8 *b = reinterpret_cast<const u8 *>(m);
    w.sent.emplace_back(b, b + m->length);
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return w.open; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    return find(id, instance) != nullptr || w.text.count({id, instance}) != 0;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    return find(id, instance) != nullptr ? 1 : 0;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool, bool) {
    const u32 *v = find(id, instance);
    return v != nullptr ? *v : 0;
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(void *, u32 id, u16 instance, u16 size, u32,
                                                  char *out, bool) {
    std::memset(out, 0, size);
    const auto it = w.text.find({id, instance});
    if (it == w.text.end()) {
        return 0;
    }
    const u16 n = static_cast<u16>(it->second.size() < size ? it->second.size() : size);
    std::memcpy(out, it->second.data(), n);
    return n;
}
u16 __wrap__Z15db_record_countP10LbmVersionj(void *, u32 id) {
    const auto it = w.counts.find(id);
    return it == w.counts.end() ? 0 : it->second;
}
bool __wrap__Z13db_find_rangeP10LbmVersionjjPtS1_(void *, u32 id, u32 key, u16 *first, u16 *last) {
    const u16 n = __wrap__Z15db_record_countP10LbmVersionj(nullptr, id | 0xFF);
    bool found = false;
    for (u16 i = 0; i < n; ++i) {
        const u32 *v = find(id, i);
        if (v != nullptr && *v == key) {
            if (!found) {
                *first = i;
            }
            *last = i;
            found = true;
        }
    }
    return found;
}
void __wrap__Z13msg_send_copyjPK11TaskMessage(u32, const TaskMessage *m) { record(m); }
void __real__Z8msg_sendjtP11TaskMessage(u32, MessageId, TaskMessage *);
void __wrap__Z8msg_sendjtP11TaskMessage(u32, MessageId, TaskMessage *m) {
    record(m);
    mem_free(m);
}
}  // extern "C"

namespace {

struct Row {
    std::string text;
    u32 id;
};

// Every row of a provider from first to last, as text and id.
std::vector<Row> rows(void *object, const ListProvider &ops) {
    std::vector<Row> out;
    if (ops.is_empty(object)) {
        return out;
    }
    ops.first(object);
    do {
        char text[40] = {};
        u8 length = 0, type = 0, is_first = 0, is_last = 0;
        u32 id = 0;
        EXPECT_TRUE(
            ops.item_text(object, text, sizeof text, &length, &type, &is_first, &is_last, &id));
        EXPECT_EQ(length, std::strlen(text));
        out.push_back({text, id});
    } while (ops.next(object));
    return out;
}
std::vector<std::string> texts(const std::vector<Row> &r) {
    std::vector<std::string> out;
    for (const Row &x : r) {
        out.push_back(x.text);
    }
    return out;
}
// The rows a filter chain accepts, by cursor.
std::vector<u32> accepted(void *object, const ListProvider &ops,
                          const std::vector<bool (*)(void *)> &filters) {
    std::vector<u32> out;
    if (ops.is_empty(object)) {
        return out;
    }
    ops.first(object);
    do {
        bool ok = true;
        for (auto f : filters) {
            ok = ok && f(object);
        }
        if (ok) {
            out.push_back(ops.get_cursor(object));
        }
    } while (ops.next(object));
    return out;
}

using Strings = std::vector<std::string>;
using U32s = std::vector<u32>;

class ListScanTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        w = World{};
        list_browse_reset();
        zone_lists_reset();
        scan_lists_set_service_ops(nullptr);
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    static TaskMessage change() { return TaskMessage{8, SCAN_MSG_LIST_CHANGED, 0}; }
};

// ---- the zone prefix --------------------------------------------------------------------------

TEST_F(ListScanTest, ZoneNamesCarryTheirZonesLetterPrefixBoundedByItsSize) {
    struct Case {
        u16 zones;
        u16 zone;
        const char *name;
        u32 size;
        const char *text;
    };
    const Case cases[] = {
        {1, 5, "North", 40, "North"},  // a single zone: the bare name
        {0, 5, "North", 40, "North"},
        {2, 2, "North", 40, "B: North"},
        {2, 0, "North", 40, "?: North"},
        {2, 1, "N", 40, "A: N"},
        {2, 26, "N", 40, "Z: N"},
        {2, 27, "N", 40, "AA: N"},
        {2, 28, "N", 40, "AB: N"},
        {2, 53, "N", 40, "BA: N"},
        {2, 702, "N", 40, "ZZ: N"},
        {2, 703, "N", 40, "BA: N"},    // 676 = "BAA": the prefix keeps two letters
        {2, 65535, "N", 40, "DS: N"},  // 65508 = "DSXO"
        {2, 2, "North", 6, "B: No"},   // the output is bounded by its size
    };
    for (const Case &c : cases) {
        count(0x108FF, c.zones);
        char out[40];
        std::memset(out, 'x', sizeof out);
        list_format_zone_name(c.name, c.zone, out, c.size);
        EXPECT_STREQ(out, c.text) << c.zones << " zones, zone " << c.zone;
    }
}

// ---- kinds 19, 27, 28 -------------------------------------------------------------------------

// Scan lists 0..5 (type, browse kind, zone): hidden by type 1, shown by a type or kind, the
// zone rule for type 0 kind 2 and the kind-3 rule of kind 28.
void scan_lists() {
    entries({0, 0, 0, 0, 1, 1, 1, 3});
    count(SCAN_LIST_COUNT, 6);
    const u32 table[6][3] = {{1, 0, 1}, {0, 0, 1}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}, {2, 0, 2}};
    for (u16 l = 0; l < 6; ++l) {
        set(SCAN_LIST_TYPE, l, table[l][0]);
        set(SCAN_LIST_BROWSE_KIND, l, table[l][1]);
        set(SCAN_LIST_ZONE, l, table[l][2]);
        set(SCAN_LIST_NODE, l, 60 + l);
        set(SCAN_LIST_NUMBER, l, 10 + l);
        w.text[{LIST_ITEM_TEXT, 60u + l}] = "S" + std::to_string(l);
        set(LIST_ITEM_TYPE, 60 + l, 9);
    }
}

TEST_F(ListScanTest, EachScanListKindShowsTheListsItsFiltersAccept) {
    scan_lists();
    // Kind 28's kind-3 rule follows the browsed channel entry's network (entry 4: type 3).
    struct Case {
        const char *name;
        u16 browsed;
        std::vector<bool (*)(void *)> filters;
        U32s shown;
    };
    const Case cases[] = {
        {"19", 0xFFFF, {scan_list_filter_not_type_1}, {1, 2, 3, 4, 5}},
        {"27",
         0xFFFF,
         {scan_list_filter_not_type_1, scan_list_filter_typed, scan_list_filter_zone},
         {3, 4, 5}},
        {"28 off type 3", 0, {scan_list_filter_not_type_1, scan_list_filter_zone}, {1, 3, 5}},
        {"28 on type 3", 4, {scan_list_filter_not_type_1, scan_list_filter_zone}, {1, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        u8 m[16] = {};
        const TaskMessage head{16, 0x2C00, 0};
        std::memcpy(m, &head, sizeof head);
        const u32 browsed = c.browsed;  // the radio services' 0x2C00 is in host order
        std::memcpy(m + 12, &browsed, sizeof browsed);
        list_browse_set_item(reinterpret_cast<const TaskMessage *>(m));
        list_set_selected_group(1);
        std::vector<bool (*)(void *)> filters = c.filters;
        if (std::strncmp(c.name, "28", 2) == 0 && scan_lists_kind_3_hidden()) {
            filters.push_back(scan_list_filter_not_kind_3);
        }
        ListCursor *l = scan_lists_create(0xFFFF);
        EXPECT_EQ(accepted(l, SCAN_LISTS_OPS, filters), c.shown) << c.name;
        list_cursor_free(l);
    }
    ListCursor *l = scan_lists_create(0);
    EXPECT_EQ(texts(rows(l, SCAN_LISTS_OPS)),
              (Strings{"A: S0", "A: S1", "C: S2", "A: S3", "B: S4", "B: S5"}));
    list_cursor_free(l);
}

TEST_F(ListScanTest, TheScanListListOpensOnItsStartOrTheFirstListAndIsEmptyWithoutLists) {
    scan_lists();
    struct Case {
        u16 start;
        u32 cursor;
        u32 extra;
    };
    for (const Case &c : {Case{3, 3, 13}, Case{6, 0, 10}, Case{0xFFFF, 0, 10}}) {
        ListCursor *l = scan_lists_create(c.start);
        EXPECT_EQ(SCAN_LISTS_OPS.get_cursor(l), c.cursor) << c.start;
        u32 extra = 0;
        scan_lists_extra(l, &extra);
        EXPECT_EQ(extra, c.extra);
        list_cursor_free(l);
    }
    // Kind 27 starts on the preset list, else on the request's list.
    EXPECT_EQ(scan_lists_start_preset(4), 4);
    // Without scan lists, and with the database closed: empty, and the extra value 0 recorded.
    for (const bool open : {true, false}) {
        count(SCAN_LIST_COUNT, 0);
        w.open = open;
        ListCursor *l = scan_lists_create(0);
        EXPECT_TRUE(SCAN_LISTS_OPS.is_empty(l));
        EXPECT_EQ(SCAN_LISTS_OPS.get_cursor(l), 0xFFFFu);
        EXPECT_TRUE(rows(l, SCAN_LISTS_OPS).empty());
        u32 extra = 7;
        evlog_test_clear();
        scan_lists_extra(l, &extra);
        EXPECT_EQ(extra, 0u);
        EXPECT_TRUE(evlog_test_seen(SCAN_EVLOG_EMPTY_EXTRA));
        list_cursor_free(l);
    }
}

TEST_F(ListScanTest, KindTwentySevensChoiceIsPostedToThePersTask) {
    scan_lists();
    ListCursor *l = scan_lists_create(4);
    scan_lists_send_choice(l, 9, 6);
    ASSERT_EQ(w.sent.size(), 1u);
    const TaskMessage *m = reinterpret_cast<const TaskMessage *>(w.sent[0].data());
    EXPECT_EQ(m->length, 12);
    EXPECT_EQ(m->id, 0x2821);
    EXPECT_EQ(m->kind, 0u);
    EXPECT_EQ(msg_field_u8(m, 8), 9);
    EXPECT_EQ(msg_field_u8(m, 9), 6);
    EXPECT_EQ(msg_field_u16(m, 10), 4);  // the PERS task reads it in host order
    list_cursor_free(l);
}

// ---- kinds 21 to 25 ---------------------------------------------------------------------------

// Scan list 0: members 1..6 naming entries 1, 2, 1, nested 3, 1, 5; priority 1 = entry 2,
// priority 2 = entry 5, designated = entry 1.
void member_list() {
    entries({0, 0, 0, 0, 1, 1, 1, 3});
    count(SCAN_LIST_COUNT, 2);
    members(0, 1, {1, 2, 1, -3, 1, 5});
    set(SCAN_LIST_PRIO1_MODE, 0, 1);
    set(SCAN_LIST_PRIO1_ENTRY, 0, 2);
    set(SCAN_LIST_PRIO2_MODE, 0, 3);
    set(SCAN_LIST_PRIO2_ENTRY, 0, 5);
    set(SCAN_LIST_DESIG_MODE, 0, 4);
    set(SCAN_LIST_DESIG_ENTRY, 0, 1);
    set(SCAN_LIST_SHOW_PRIO2, 0, 0);
    set(0x11031, 0, 0);
}

TEST_F(ListScanTest, MemberRowsNameEachEntryOnceWithItsRoles) {
    member_list();
    ScanMemberList *l = scan_members_create(0, 0, SCAN_ROLE_FIRST);
    const std::vector<Row> r = rows(l, SCAN_MEMBERS_OPS);
    ASSERT_EQ(r.size(), 3u);  // the nested member makes no row
    EXPECT_EQ(texts(r), (Strings{"A: E1", "A: E2", "B: E5"}));
    EXPECT_EQ(r[0].id, 4u | 8u);  // designated, three member records
    EXPECT_EQ(r[1].id, 1u);
    EXPECT_EQ(r[2].id, 2u);
    EXPECT_EQ(l->rows[0].first_member, 1);
    EXPECT_EQ(l->rows[0].count, 3);
    SCAN_MEMBERS_OPS.last(l);
    u32 number = 0;
    scan_members_extra(l, &number);
    EXPECT_EQ(number, 105u);
    SCAN_MEMBERS_OPS.destroy(l);
}

TEST_F(ListScanTest, MemberKindsOpenOnTheirRoleWhereTheModeHasOne) {
    member_list();
    struct Case {
        const char *name;
        u32 role;
        u32 prio1_mode;
        u32 cursor;
    };
    const Case cases[] = {
        {"22", SCAN_ROLE_PRIO1, 1, 1},    {"22 mode 2", SCAN_ROLE_PRIO1, 2, 0},
        {"23", SCAN_ROLE_PRIO2, 1, 2},    {"24", SCAN_ROLE_DESIGNATED, 1, 0},
        {"21", SCAN_ROLE_FILTERED, 1, 0},
    };
    for (const Case &c : cases) {
        set(SCAN_LIST_PRIO1_MODE, 0, c.prio1_mode);
        ScanMemberList *l = scan_members_create(0, 0, c.role);
        EXPECT_EQ(SCAN_MEMBERS_OPS.get_cursor(l), c.cursor) << c.name;
        SCAN_MEMBERS_OPS.destroy(l);
    }
}

TEST_F(ListScanTest, KindTwentyOneHidesPriorityAndDesignatedMembersAndTheUneditable) {
    member_list();
    members(0, 1, {1, 2, 1, -3, 1, 5, 6, 7});
    set(SCAN_MEMBER_EDITABLE, 7, 0);  // entry 6: not editable
    const std::vector<bool (*)(void *)> filters = {
        scan_member_filter_editable, scan_member_filter_not_prio1, scan_member_filter_prio2,
        scan_member_filter_not_designated};
    struct Case {
        u32 show_prio2;
        u32 flag_49;
        U32s rows;  // row indices: entries 1, 2, 5, 6, 7
    };
    // Entry 5 is on a type-3 network: editable only with the list's flag 49.
    for (const Case &c : {Case{0, 1, {4}}, Case{1, 1, {2, 4}}, Case{1, 0, {4}}}) {
        set(SCAN_LIST_SHOW_PRIO2, 0, c.show_prio2);
        set(0x11031, 0, c.flag_49);
        ScanMemberList *l = scan_members_create(0, 0, SCAN_ROLE_FILTERED);
        EXPECT_EQ(accepted(l, SCAN_MEMBERS_OPS, filters), c.rows)
            << c.show_prio2 << " " << c.flag_49;
        SCAN_MEMBERS_OPS.destroy(l);
    }
}

TEST_F(ListScanTest, AMemberThatDoesNotReadIsLeftOutAndRecorded) {
    member_list();
    struct Case {
        const char *name;
        void (*spoil)();
        Strings texts;
        s32 line;
    };
    const Case cases[] = {
        {"entry outside the configuration",
         [] { set(SCAN_MEMBER_TARGET, 2, 99); },
         {"A: E1", "B: E5"},
         SCAN_MEMBER_EVLOG_MEMBER},
        {"member type missing",
         [] {
             w.db.erase({SCAN_MEMBER_TYPE, 2});
         },
         {"A: E1", "B: E5"},
         SCAN_MEMBER_EVLOG_MEMBER},
        {"next link missing",
         [] {
             w.db.erase({SCAN_MEMBER_NEXT, 2});
         },
         {"A: E1", "A: E2"},
         SCAN_MEMBER_EVLOG_LINK},
        {"a loop that misses the first",
         [] { set(SCAN_MEMBER_NEXT, 6, 2); },
         {"A: E1", "A: E2", "B: E5"},
         0},
        {"first member unreadable",
         [] {
             w.db.erase({SCAN_LIST_FIRST_MEMBER, 0});
         },
         {},
         SCAN_MEMBER_EVLOG_NONE},
    };
    for (const Case &c : cases) {
        member_list();
        c.spoil();
        evlog_test_clear();
        evlog_test_forget_input_lines();
        ScanMemberList *l = scan_members_create(0, 0, SCAN_ROLE_FIRST);
        EXPECT_EQ(texts(rows(l, SCAN_MEMBERS_OPS)), c.texts) << c.name;
        if (c.line != 0) {
            EXPECT_TRUE(evlog_test_seen(c.line)) << c.name;
        }
        SCAN_MEMBERS_OPS.destroy(l);
    }
}

TEST_F(ListScanTest, AChangeNoticeRebuildsTheMembersAndKeepsTheRowWhereItCan) {
    struct Case {
        u8 wrap;
        u16 at;
        std::vector<int> chain;
        u32 cursor;
    };
    const Case cases[] = {
        {0, 2, {1, 2, 5, 6}, 2},  // still in the list
        {1, 2, {1, 2}, 0},        // beyond the new last row: the first with wrap
        {0, 2, {1, 2}, 1},        // else the last
    };
    for (const Case &c : cases) {
        member_list();
        void *p = scan_members_create(c.wrap, 0, SCAN_ROLE_FIRST);
        SCAN_MEMBERS_OPS.set_cursor(p, c.at);
        members(0, 1, c.chain);
        const TaskMessage other{8, 0x1CAE, 0};
        EXPECT_TRUE(scan_members_on_message(&other, &p));
        const TaskMessage notice = change();
        EXPECT_FALSE(scan_members_on_message(&notice, &p));
        EXPECT_EQ(SCAN_MEMBERS_OPS.get_cursor(p), c.cursor) << int{c.wrap};
        EXPECT_EQ(static_cast<ScanMemberList *>(p)->count, c.chain.size() == 2 ? 2 : 4);
        SCAN_MEMBERS_OPS.destroy(p);
    }
}

TEST_F(ListScanTest, TheChoiceOfAMemberOrCandidateIsOneMessageWithTheEntryAndTheList) {
    member_list();
    ScanMemberList *l = scan_members_create(0, 0, SCAN_ROLE_FIRST);
    SCAN_MEMBERS_OPS.last(l);
    scan_members_send_choice(l, 7, 0);
    SCAN_MEMBERS_OPS.destroy(l);
    ASSERT_EQ(w.sent.size(), 1u);
    const std::vector<u8> &m = w.sent[0];
    ASSERT_EQ(m.size(), 20u);
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(m.data())->id, 0x1CB0);
    EXPECT_EQ(reinterpret_cast<const TaskMessage *>(m.data())->kind, UIMSG_KIND_HEAP);
    EXPECT_EQ(std::vector<u8>(m.begin() + 8, m.end()),
              (std::vector<u8>{7, 0, m[10], m[11], 0, 0, 0, 0, 0, 5, 0, 0}));
}

// ---- kind 20 ----------------------------------------------------------------------------------

// Scan list 1 in zone 1 (entries 0..3); networks of entries 0..7 as given.
void candidates(const std::vector<u16> &networks, const std::vector<int> &chain, u32 flag_49) {
    entries(networks);
    count(SCAN_LIST_COUNT, 2);
    set(SCAN_LIST_ZONE, 1, 1);
    members(1, 1, chain);
    set(0x11031, 1, flag_49);
}

U32s shown_candidates(u16 list) {
    ScanCandidateList *l = scan_candidates_create(0, list);
    const U32s out = accepted(l, SCAN_CANDIDATES_OPS,
                              {scan_candidates_filter_network, scan_candidates_filter_not_member});
    SCAN_CANDIDATES_OPS.destroy(l);
    return out;
}

TEST_F(ListScanTest, CandidatesFitTheNetworksOfThePresentMembers) {
    struct Case {
        const char *name;
        std::vector<u16> networks;  // of entries 0..7 (zone 1 = 0..3)
        std::vector<int> chain;
        u32 flag_49;
        U32s shown;
    };
    const Case cases[] = {
        // Members on other networks only: no type-3 entry without the mixed state.
        {"no type-3 members", {0, 1, 3, 2, 0, 0, 0, 0}, {0}, 1, {2}},
        // A type-3 member: type-3 entries only of its system, and only with flag 49.
        {"type-3 member, same system only", {1, 1, 2, 0, 0, 0, 0, 0}, {0}, 1, {1, 3}},
        {"type-3 member, flag 49 clear", {1, 1, 2, 0, 0, 0, 0, 0}, {0}, 0, {3}},
        // Five members on other networks besides a type-3 one: no more other-network entries.
        {"five other members", {1, 0, 1, 0, 0, 0, 0, 0}, {0, 4, 5, 6, 7, 1}, 1, {2}},
        {"four other members", {1, 0, 1, 0, 0, 0, 0, 0}, {0, 4, 5, 6, 7}, 1, {1, 2, 3}},
        // An entry already a member is never offered.
        {"members", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 2, 3}, 1, {1}},
    };
    for (const Case &c : cases) {
        w = World{};
        candidates(c.networks, c.chain, c.flag_49);
        EXPECT_EQ(shown_candidates(1), c.shown) << c.name;
    }
}

TEST_F(ListScanTest, TheMixedStateAdmitsTypeThreeCandidatesToAListWithoutThem) {
    candidates({0, 1, 3, 2, 0, 0, 0, 0}, {0}, 1);
    static const ScanListServiceOps mixed = {nullptr, [](u16 list) -> u8 { return list == 1; },
                                             []() -> u8 { return 1; }};
    scan_lists_set_service_ops(&mixed);
    EXPECT_EQ(shown_candidates(1), (U32s{1, 2, 3}));
    scan_lists_set_service_ops(nullptr);
}

TEST_F(ListScanTest, TheCandidateListReadsItsZoneNamesAndSendsItsChoice) {
    candidates({0, 0, 0, 0, 0, 0, 0, 0}, {0}, 1);
    ScanCandidateList *l = scan_candidates_create(0, 1);
    EXPECT_EQ(texts(rows(l, SCAN_CANDIDATES_OPS)), (Strings{"A: E0", "A: E1", "A: E2", "A: E3"}));
    SCAN_CANDIDATES_OPS.set_cursor(l, 2);
    u32 number = 0;
    scan_candidates_extra(l, &number);
    EXPECT_EQ(number, 102u);
    scan_candidates_send_choice(l, 8, 6);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(std::vector<u8>(w.sent[0].begin() + 8, w.sent[0].end()),
              (std::vector<u8>{8, 6, w.sent[0][10], 0, 0, 0, 0, 0, 0, 2, 0, 1}));
    // A change notice keeps the cursor's entry while it lies in the zone.
    void *p = l;
    const TaskMessage notice = change();
    EXPECT_FALSE(scan_candidates_on_message(&notice, &p));
    EXPECT_EQ(SCAN_CANDIDATES_OPS.get_cursor(p), 2u);
    SCAN_CANDIDATES_OPS.destroy(p);
    // A scan list without members, a list above 300, and a closed database: empty.
    for (const u16 list : {u16{0}, u16{301}}) {
        evlog_test_clear();
        ScanCandidateList *e = scan_candidates_create(0, list);
        EXPECT_TRUE(SCAN_CANDIDATES_OPS.is_empty(e)) << list;
        SCAN_CANDIDATES_OPS.destroy(e);
    }
    EXPECT_TRUE(evlog_test_seen(SCAN_CANDIDATE_EVLOG_LIST));
    w.open = false;
    ScanCandidateList *closed = scan_candidates_create(0, 1);
    EXPECT_TRUE(SCAN_CANDIDATES_OPS.is_empty(closed));
    EXPECT_TRUE(evlog_test_seen(SCAN_CANDIDATE_EVLOG_CLOSED));
    SCAN_CANDIDATES_OPS.destroy(closed);
}

}  // namespace

namespace {

// The configuration can close under an open list (it is being replaced): every filter then
// refuses its row, and no read stops the radio.
TEST_F(ListScanTest, WithTheDatabaseClosedUnderAnOpenListEveryFilterRefuses) {
    member_list();
    scan_lists();
    ListCursor *lists = scan_lists_create(0);
    ScanMemberList *mine = scan_members_create(0, 0, SCAN_ROLE_FILTERED);
    set(SCAN_LIST_ZONE, 0, 1);
    ScanCandidateList *candidates = scan_candidates_create(0, 0);
    ASSERT_FALSE(SCAN_CANDIDATES_OPS.is_empty(candidates));
    w.open = false;
    const std::pair<bool (*)(void *), void *> filters[] = {
        {scan_list_filter_not_type_1, lists}, {scan_list_filter_typed, lists},
        {scan_list_filter_zone, lists},       {scan_list_filter_not_kind_3, lists},
        {scan_member_filter_editable, mine},  {scan_candidates_filter_network, candidates},
    };
    for (const auto &[filter, object] : filters) {
        EXPECT_FALSE(filter(object));
    }
    char text[40];
    u8 length = 0, type = 0, is_first = 0, is_last = 0;
    u32 id = 0;
    EXPECT_FALSE(
        scan_lists_item_text(lists, text, sizeof text, &length, &type, &is_first, &is_last, &id));
    EXPECT_FALSE(
        scan_members_item_text(mine, text, sizeof text, &length, &type, &is_first, &is_last, &id));
    list_cursor_free(lists);
    SCAN_MEMBERS_OPS.destroy(mine);
    SCAN_CANDIDATES_OPS.destroy(candidates);
}

}  // namespace
