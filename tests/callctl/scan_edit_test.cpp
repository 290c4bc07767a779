// tests/callctl/scan_edit_test.cpp: edits of the programmed scan lists against a table of list
// fields that the edits' writer changes: additions link a free item between the last and the
// first, removals unlink every item of the channel down to the minimum, toggles keep the
// priority and revert channels, the priority settings refuse a conventional channel beside
// trunked members, a list whose loaded copy would outgrow its 205 entries refuses an addition,
// a voting list refuses a 51st member, and a failed database update reaches the requester as its
// code (nothing half written counts).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "callctl/scan_edit.h"
#include "callctl/scan_list.h"
#include "tests/BaseLibrary/baselib_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Table {
    std::map<u64, u32> fields;
    std::map<u64, u32> staged;
    std::set<u16> trunked;
    u32 fail_at = 0;  // the write step that fails (1-based; 0 none)
    u32 writes = 0;
    u32 commits = 0;
    u32 aborts = 0;
};
Table &t() {
    static Table table;
    return table;
}
u64 key(u32 field, u16 instance) { return u64{field} << 16 | instance; }
void set(u32 field, u16 instance, u32 value) { t().fields[key(field, instance)] = value; }
u32 get(u32 field, u16 instance) {
    const auto it = t().fields.find(key(field, instance));
    return it == t().fields.end() ? 0 : it->second;
}
u16 one_list(void) { return 4; }
const ScanConfigSource kSource{get, one_list};

const ScanEditWriter kWriter{
    [] { t().staged.clear(); return 0u; },
    [](u32 field, u16 instance, u32 value) -> u32 {
        if (++t().writes == t().fail_at) {
            return 1u;
        }
        t().staged[key(field, instance)] = value;
        return 0u;
    },
    [] {
        ++t().commits;
        for (const auto &[k, v] : t().staged) {
            t().fields[k] = v;
        }
        return 0u;
    },
    [] { ++t().aborts; t().staged.clear(); },
};

constexpr u16 kList = 1;
constexpr u16 kRange = 100;  // items 100 .. 100 + range - 1

// A list whose chain holds entries (items from 100 on), with room for range items.
void program(const std::vector<u16> &entries, u16 range = 8, u8 include_selected = 1) {
    t() = Table{};
    set(SCAN_F_INCLUDE_SELECTED, kList, include_selected);
    set(SCAN_F_ITEM_RANGE_FIRST, kList, kRange);
    set(SCAN_F_ITEM_RANGE_COUNT, kList, range);
    set(SCAN_F_LIST_OPTION, 0, 1);
    set(SCAN_F_FIRST_ITEM, kList, entries.empty() ? 0 : kRange);
    const u16 n = static_cast<u16>(entries.size());
    for (u16 i = 0; i < n; ++i) {
        const u16 item = static_cast<u16>(kRange + i);
        set(SCAN_F_ITEM_ENTRY, item, entries[i]);
        set(SCAN_F_ITEM_REMOVABLE, item, 1);
        set(SCAN_F_ITEM_NEXT, item, kRange + (i + 1u) % n);
        set(SCAN_F_ITEM_PREV, item, kRange + (i + n - 1u) % n);
    }
}

// The entries along the chain, checked for consistent back links.
std::vector<u16> members(void) {
    std::vector<u16> out;
    const u16 first = static_cast<u16>(get(SCAN_F_FIRST_ITEM, kList));
    u16 item = first;
    for (int guard = 0; item != 0 && guard < 300; ++guard) {
        out.push_back(static_cast<u16>(get(SCAN_F_ITEM_ENTRY, item)));
        const u16 next = static_cast<u16>(get(SCAN_F_ITEM_NEXT, item));
        EXPECT_EQ(get(SCAN_F_ITEM_PREV, next), item) << "the back link of item " << next;
        item = next;
        if (item == first) {
            break;
        }
    }
    return out;
}

class ScanEditTest : public BaseLibTest {
  protected:
    void SetUp() override {
        BaseLibTest::SetUp();
        scan_list_set_source_for_tests(&kSource);
        scan_edit_set_writer_for_tests(&kWriter);
        scan_edit_set_trunked_for_tests([](u16 e) { return t().trunked.count(e) != 0; });
    }
    void TearDown() override {
        scan_list_set_source_for_tests(nullptr);
        scan_edit_set_writer_for_tests(nullptr);
        scan_edit_set_trunked_for_tests(nullptr);
        BaseLibTest::TearDown();
    }
};

}  // namespace

TEST_F(ScanEditTest, AnAdditionLinksAFreeItemBetweenTheLastAndTheFirst) {
    program({11, 12, 13});
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_ADDED);
    EXPECT_EQ(members(), (std::vector<u16>{11, 12, 13, 20}));
    EXPECT_EQ(t().commits, 1u);
    // A toggle of a channel that is not a member adds it too.
    EXPECT_EQ(scan_list_edit(kList, 21, SCAN_EDIT_TOGGLE), SCAN_EDIT_ADDED);
    EXPECT_EQ(members(), (std::vector<u16>{11, 12, 13, 20, 21}));
}

TEST_F(ScanEditTest, AdditionsAreRefusedWhenTheListHasNoRoom) {
    program({11, 12}, 2);
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_FULL) << "the range is used up";
    // 203 members and a priority entry: the selected channel's entry makes 205, the most a
    // loaded list holds, so one more member is refused.
    std::vector<u16> many(203);
    for (u16 i = 0; i < many.size(); ++i) {
        many[i] = static_cast<u16>(1000 + i);
    }
    program(many, 250, 0);
    set(SCAN_F_PRIO1_KIND, kList, 2);
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_FULL);
    set(SCAN_F_PRIO1_KIND, kList, 0);
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_ADDED) << "204 + selected fits";
    EXPECT_EQ(t().commits, 1u);
    // A voting list takes at most 50 members, whatever its range.
    many.resize(50);
    program(many, 250);
    set(SCAN_F_TYPE, kList, SCAN_LIST_TYPE_VOTING);
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_FULL) << "a 51st voting member";
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_TOGGLE), SCAN_EDIT_FULL);
    many.resize(49);
    program(many, 250);
    set(SCAN_F_TYPE, kList, SCAN_LIST_TYPE_VOTING);
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_ADDED) << "the 50th";
    EXPECT_EQ(scan_list_edit(kList, 21, SCAN_EDIT_ADD), SCAN_EDIT_FULL);
    EXPECT_EQ(members().size(), 50u);
    // A list without a chain: recorded, nothing written.
    program({});
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_FULL);
    EXPECT_TRUE(evlog_test_seen(SCAN_EVLOG_NO_CHAIN));
    EXPECT_EQ(t().commits, 0u);
}

TEST_F(ScanEditTest, TheAdditionChecksOfTrunkedAndConventionalChannels) {
    program({11, 12});
    t().trunked.insert(30);
    EXPECT_EQ(scan_list_edit(kList, 30, SCAN_EDIT_ADD), SCAN_EDIT_ADD_REFUSED) << "not allowed";
    set(SCAN_F_TRUNKED_ALLOWED, kList, 1);
    EXPECT_EQ(scan_list_edit(kList, 30, SCAN_EDIT_ADD), SCAN_EDIT_ADDED);
    set(SCAN_F_LIST_OPTION, 0, 0);
    EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_ADD_REFUSED)
        << "no nested voting lists and the list option clear";
}

TEST_F(ScanEditTest, RemovalKeepsTheMinimumByIncludeSelected) {
    struct Case {
        std::vector<u16> list;
        u8 include_selected;
        u16 entry;
        u32 result;
        std::vector<u16> after;
    };
    const Case cases[] = {
        {{11, 12}, 0, 12, SCAN_EDIT_TOO_FEW, {11, 12}},
        {{11, 12}, 1, 12, SCAN_EDIT_REMOVED, {11}},
        {{11}, 1, 11, SCAN_EDIT_TOO_FEW, {11}},
        {{11}, 0, 11, SCAN_EDIT_TOO_FEW, {11}},
        {{11, 12, 13}, 1, 40, SCAN_EDIT_NOT_MEMBER, {11, 12, 13}},
        {{11, 12, 11, 13}, 1, 11, SCAN_EDIT_REMOVED, {12, 13}},  // every item, the first moved on
        {{11, 11, 11}, 1, 11, SCAN_EDIT_REMOVED_KEPT, {11}},     // the last member stays
    };
    for (const Case &c : cases) {
        program(c.list, 8, c.include_selected);
        EXPECT_EQ(scan_list_edit(kList, c.entry, SCAN_EDIT_REMOVE), c.result)
            << c.list.size() << " members, include " << int{c.include_selected};
        EXPECT_EQ(members(), c.after);
    }
}

TEST_F(ScanEditTest, TogglesKeepThePriorityAndRevertChannels) {
    struct Case {
        const char *what;
        u32 p1_kind, p2_kind, p2_removable, revert_mode;
        u16 entry;
        u32 result;
    };
    const Case cases[] = {
        {"priority-1", 3, 0, 0, 1, 11, SCAN_EDIT_IS_PRIO1},
        {"priority-1 of the selected kind", 2, 0, 0, 1, 11, SCAN_EDIT_REMOVED},
        {"priority-2 not removable", 0, 1, 0, 1, 12, SCAN_EDIT_KEPT},
        {"priority-2 removable", 0, 1, 1, 1, 12, SCAN_EDIT_REMOVED},
        {"the revert channel in mode 4", 0, 0, 0, 4, 13, SCAN_EDIT_KEPT},
        {"the revert channel in mode 2", 0, 0, 0, 2, 13, SCAN_EDIT_REMOVED},
    };
    for (const Case &c : cases) {
        program({11, 12, 13, 14});
        set(SCAN_F_PRIO1_KIND, kList, c.p1_kind);
        set(SCAN_F_PRIO1_ENTRY, kList, 11);
        set(SCAN_F_PRIO2_KIND, kList, c.p2_kind);
        set(SCAN_F_PRIO2_ENTRY, kList, 12);
        set(SCAN_F_PRIO2_REMOVABLE, kList, c.p2_removable);
        set(SCAN_F_REVERT_ENTRY, kList, 13);
        set(SCAN_F_REVERT_MODE, kList, c.revert_mode);
        EXPECT_EQ(scan_list_edit(kList, c.entry, SCAN_EDIT_TOGGLE), c.result) << c.what;
    }
    program({11, 12, 13});
    set(SCAN_F_ITEM_REMOVABLE, kRange + 1, 0);
    EXPECT_EQ(scan_list_edit(kList, 12, SCAN_EDIT_TOGGLE), SCAN_EDIT_NOT_REMOVABLE);
    // Removing the priority-2 channel clears its kind.
    program({11, 12, 13});
    set(SCAN_F_PRIO2_KIND, kList, 3);
    set(SCAN_F_PRIO2_ENTRY, kList, 12);
    set(SCAN_F_PRIO2_REMOVABLE, kList, 1);
    EXPECT_EQ(scan_list_edit(kList, 12, SCAN_EDIT_TOGGLE), SCAN_EDIT_REMOVED);
    EXPECT_EQ(get(SCAN_F_PRIO2_KIND, kList), 0u);
}

TEST_F(ScanEditTest, PriorityAndRevertSettings) {
    program({11, 12});
    set(SCAN_F_REVERT_MODE, kList, 4);
    EXPECT_EQ(scan_list_edit(kList, 12, SCAN_EDIT_PRIORITY_1), SCAN_EDIT_PRIO1_SET);
    EXPECT_EQ(get(SCAN_F_PRIO1_KIND, kList), 3u);
    EXPECT_EQ(get(SCAN_F_PRIO1_ENTRY, kList), 12u);
    EXPECT_EQ(get(SCAN_F_REVERT_ENTRY, kList), 12u) << "revert mode 4 follows priority-1";
    EXPECT_EQ(scan_list_edit(kList, 11, SCAN_EDIT_PRIORITY_2), SCAN_EDIT_PRIO2_SET);
    EXPECT_EQ(get(SCAN_F_REVERT_ENTRY, kList), 12u) << "not in mode 4";
    EXPECT_EQ(scan_list_edit(kList, 11, SCAN_EDIT_REVERT), SCAN_EDIT_REVERT_SET);
    EXPECT_EQ(get(SCAN_F_REVERT_ENTRY, kList), 11u);
    // A conventional channel as priority-1 of a list with trunked members.
    t().trunked.insert(11);
    EXPECT_EQ(scan_list_edit(kList, 40, SCAN_EDIT_PRIORITY_1), SCAN_EDIT_REFUSED);
    EXPECT_EQ(scan_list_edit(kList, 11, 6), SCAN_EDIT_REFUSED);
    EXPECT_TRUE(evlog_test_seen(SCAN_EVLOG_EDIT_OP));
}

TEST_F(ScanEditTest, AFailedUpdateReachesTheRequesterAndChangesNothing) {
    for (u32 step = 1; step <= 5; ++step) {
        program({11, 12, 13});
        t().fail_at = step;
        evlog_test_clear();
        EXPECT_EQ(scan_list_edit(kList, 20, SCAN_EDIT_ADD), SCAN_EDIT_DB_FAILED | 1u) << step;
        EXPECT_EQ(members(), (std::vector<u16>{11, 12, 13})) << step;
        EXPECT_EQ(t().aborts, 1u);
        EXPECT_EQ(t().commits, 0u);
        EXPECT_TRUE(evlog_test_seen(SCAN_EVLOG_DB_WRITE));
    }
}

TEST_F(ScanEditTest, AVotingListForTheSelectedChannelTakesItsPlaceAtTheLoad) {
    program({11, 12});
    set(SCAN_F_PRIO1_KIND, kList, 2);
    // List 2, a voting list of three channels, stands for the selected entry 50.
    set(SCAN_F_TYPE, 2, SCAN_LIST_TYPE_VOTING);
    set(SCAN_F_FIRST_ITEM, 2, 120);
    for (u16 i = 0; i < 3; ++i) {
        set(SCAN_F_ITEM_ENTRY, static_cast<u16>(120 + i), 60u + i);
        set(SCAN_F_ITEM_NEXT, static_cast<u16>(120 + i), 120u + (i + 1u) % 3);
    }
    static const ScanConfigSource voting{get, one_list,
                                         [](u16 selected) -> u16 { return selected == 50 ? 2 : 0xFFFF; }};
    scan_list_set_source_for_tests(&voting);
    EXPECT_EQ(scan_list_load(kList, 50), 6) << "priority, two members, three voting members";
    EXPECT_EQ(scan_entry_at(3).entry, 60);
    EXPECT_EQ(scan_entry_at(3).origin, 1u);
    EXPECT_EQ(scan_entry_at(5).entry, 62);
    EXPECT_EQ(scan_list_load(kList, 51), 4) << "another selected channel keeps its one entry";
    scan_list_unload();
}
