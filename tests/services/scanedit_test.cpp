// tests/services/scanedit_test.cpp: scan-list editing from the user interface over a small
// configuration held here (the configuration reads, the channel-list look-up and the scan state
// are stand-ins), with call control's scan-list edits recorded and the answers to the UI read
// back with fixed bytes:
//   list 3: editable, first member 50 -> 51 -> 50 (entries 10 and 11), mode 1, at most 4 members
//   list 4: not editable
//   channel keys: 7 -> entry 10 (a member), 8 -> entry 12, 9 -> entry 13 (trunked), 6 -> none
#include "services/scanedit.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "board/platform_table.h"
#include "callctl/scan_edit.h"
#include "tests/services/dreq_fixture.h"

namespace {

struct World {
    std::map<std::pair<u32, u32>, u32> db;
    bool open = true;
    u32 usable = 0;  // the scan state finds the list usable
    int scanning = 0;
    u16 current_list = 0xFFFF;
    std::vector<ScanEditRequest> edits;
    std::vector<std::string> selections;
};
World w;

void programme() {
    w = World{};
    w.db[{SCANEDIT_F_EDITABLE, 3}] = 1;
    w.db[{SCANEDIT_F_EDITABLE, 4}] = 0;
    w.db[{SCANEDIT_F_FIRST, 3}] = 50;
    w.db[{SCANEDIT_F_MEMBER_ENTRY, 50}] = 10;
    w.db[{SCANEDIT_F_MEMBER_NEXT, 50}] = 51;
    w.db[{SCANEDIT_F_MEMBER_ENTRY, 51}] = 11;
    w.db[{SCANEDIT_F_MEMBER_NEXT, 51}] = 50;
    w.db[{SCANEDIT_F_MODE, 3}] = 1;
    w.db[{SCANEDIT_F_MAX, 3}] = 4;
    w.db[{SCANEDIT_F_12, 3}] = 1;
    w.db[{SCANEDIT_F_7, 3}] = 3;
    w.db[{SCANEDIT_F_8, 3}] = 2;
    w.db[{SCANEDIT_F_10, 3}] = 0;
}

const u32 *find(u32 id, u32 instance) {
    const auto it = w.db.find({id, instance});
    return it == w.db.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {
bool __wrap__Z10db_is_openj(u32) { return w.open; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    return find(id, instance) != nullptr;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    return find(id, instance) != nullptr ? 1 : 0;
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16, u8, bool, bool) {
    const u32 *v = find(id, instance);
    return v != nullptr ? *v : 0;
}
u16 __wrap__Z22list_zone_of_scan_listt(u16 list) { return list == 3 ? 2 : 0xFFFF; }
u16 __wrap__Z14cfg_find_entryttb(u16 key, u16 position, bool) {
    if (key != 2) {
        return 0xFFFF;
    }
    switch (position) {
    case 7: return 10;
    case 8: return 12;
    case 9: return 13;
    default: return 0xFFFF;
    }
}
bool __wrap__Z19cfg_entry_is_type_3t(u16 entry) { return entry == 13; }
int __wrap__Z18scanst_list_usablet(u16) { return static_cast<int>(w.usable); }
int __wrap__Z22sreq_notified_state_onv() { return w.scanning; }
u16 __wrap__Z21scan_get_current_listv() { return w.current_list; }
void __wrap__Z21scan_submit_selectionhhtPK14DataRequestOpsj(u8 node, u8 sub, u16 list,
                                                            const DataRequestOps *, u32 option) {
    w.selections.push_back(std::to_string(node) + " " + std::to_string(sub) + " " +
                           std::to_string(list) + " " + std::to_string(option));
}
void __wrap__Z19scan_list_post_editRK15ScanEditRequest(const ScanEditRequest &r) {
    w.edits.push_back(r);
}
}

namespace {

class ScaneditTest : public DreqTest {
  protected:
    void SetUp() override {
        w.open = false;  // the queue's start runs on a closed configuration
        DreqTest::SetUp();
        programme();
        in_pers([] { scanedit_reset(); });
        pers().clear();
    }
    static void add(u16 list, u16 channel, u32 word, u8 node, u8 check = 1) {
        in_pers([=] { scanedit_add_member(list, channel, word, node, 1, check); });
    }
    // The scan engine answers the last edit (its completion runs in the CP task).
    static void engine_answers(u32 result) {
        ASSERT_FALSE(w.edits.empty());
        const ScanEditCompletion done = w.edits.back().completion;
        post_call_to_task(TASK_CP, [done, result] { done(result); });
        run();
    }
    // The bodies of the 0x1CAD answers, in order, kind word left out.
    static std::vector<Bytes> answers(MessageId id = 0x1CAD) {
        std::vector<Bytes> out;
        for (const Bytes &m : pers()) {
            if (id_of(m) == id) {
                out.emplace_back(m.begin() + 8, m.end());
            }
        }
        return out;
    }
    static Bytes answer_1cad(u8 node, u16 list, u32 result, u32 word) {
        const u8 own = board_local_platform();
        const u8 sub = board_local_sub_id();
        return Bytes{node, 1, own, sub, static_cast<u8>(list >> 8), static_cast<u8>(list), 0, 0,
                     0, 0, 0, static_cast<u8>(result), 0, 0, 0, static_cast<u8>(word)};
    }
};

TEST_F(ScaneditTest, AnAdditionReachesTheScanEngineAndItsAnswerTheRequester) {
    add(3, 8, 0, 7);
    ASSERT_EQ(w.edits.size(), 1u);
    EXPECT_EQ(w.edits[0].list, 3);
    EXPECT_EQ(w.edits[0].entry, 12);
    EXPECT_EQ(w.edits[0].operation, SCAN_EDIT_ADD);
    EXPECT_EQ(scanedit_view().step, 1u);
    engine_answers(SCAN_EDIT_ADDED);
    EXPECT_EQ(answers(), (std::vector<Bytes>{answer_1cad(7, 3, 0, 0)}));
    EXPECT_EQ(scanedit_view().step, 0u);
    EXPECT_EQ(scanedit_view().pending, 1);
    // 100 ms on: the pending state ends, and the list being scanned is selected again.
    w.scanning = 1;
    w.current_list = 3;
    in_pers([] {}, SCANEDIT_TIMER_MS + 20);
    run();
    EXPECT_EQ(scanedit_view().pending, 0);
    EXPECT_EQ(w.selections, (std::vector<std::string>{"7 1 3 1"}));
}

TEST_F(ScaneditTest, ASecondAdditionWhileTheFirstWaitsIsAnsweredBusy) {
    w.db[{SCANEDIT_F_EDITABLE, 5}] = 1;
    add(3, 8, 0, 7);
    add(3, 8, 0, 9);  // the same list: busy, the first untouched
    add(5, 8, 0, 9, 0);  // another list: busy
    EXPECT_EQ(w.edits.size(), 1u);
    EXPECT_EQ(scanedit_view().node, 7);
    EXPECT_TRUE(evlog_test_seen(SCANEDIT_EVLOG_RUNNING));
    engine_answers(SCAN_EDIT_ADDED);
    EXPECT_EQ(answers(), (std::vector<Bytes>{answer_1cad(9, 3, 8, 0), answer_1cad(9, 5, 8, 0),
                                             answer_1cad(7, 3, 0, 0)}));
}

TEST_F(ScaneditTest, TheTimerEndsAnAdditionTheEngineNeverAnswered) {
    add(3, 8, 0, 7);
    in_pers([] {}, SCANEDIT_TIMER_MS + 20);
    run();
    EXPECT_EQ(scanedit_view().pending, 0);
    EXPECT_EQ(scanedit_view().step, 0u);
    engine_answers(SCAN_EDIT_ADDED);  // too late: recorded, nobody answered
    EXPECT_TRUE(evlog_test_seen(SCANEDIT_EVLOG_STRAY));
    EXPECT_TRUE(answers().empty());
    add(3, 8, 2, 7);  // a new addition is taken
    EXPECT_EQ(w.edits.size(), 2u);
    EXPECT_EQ(w.edits[1].operation, 2u);
}

// Refusals answer the requester at once, ask the scan engine nothing and leave nothing pending.
TEST_F(ScaneditTest, RefusedAdditionsLeaveNothingPending) {
    struct Case {
        const char *name;
        u16 list;
        u16 channel;
        bool open;
        u32 usable;
        u32 result;
    };
    const Case cases[] = {
        {"database closed", 3, 8, false, 0, SCANEDIT_NOT_EDITABLE},
        {"not editable", 4, 8, true, 0, SCANEDIT_NOT_EDITABLE},
        {"no such list", 99, 8, true, 0, SCANEDIT_NOT_EDITABLE},
        {"not in the channel list", 3, 6, true, 0, SCANEDIT_NO_ENTRY},
        {"already a member", 3, 7, true, 0, SCANEDIT_ALREADY},
        {"trunked, the list cannot take it", 3, 9, true, 0, SCANEDIT_TRUNKED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pers().clear();
        w.open = c.open;
        w.usable = c.usable;
        add(c.list, c.channel, 1, 7);
        EXPECT_EQ(answers(), (std::vector<Bytes>{answer_1cad(7, c.list, c.result, 1)}));
        EXPECT_TRUE(w.edits.empty());
        EXPECT_EQ(scanedit_view().pending, 0);
    }
    w.open = true;
    w.usable = 1;  // a list that can take a trunked channel
    add(3, 9, 1, 7);
    ASSERT_EQ(w.edits.size(), 1u);
    EXPECT_EQ(w.edits[0].entry, 13);
}

TEST_F(ScaneditTest, TheListInformationDescribesWhatMayBeDone) {
    const u8 own = board_local_platform();
    const u8 sub = board_local_sub_id();
    in_pers([] { scanedit_list_info(3, 7, 1, 0x5A); });
    in_pers([] { scanedit_list_info(4, 7, 1, 0x5A); });
    // List 3: mode 1 (not 2), 2 of 4 members, removable (one is enough), field 7 is 3, field 8
    // is not, field 10 is 0. List 4 is not editable: every flag 0.
    EXPECT_EQ(answers(SCANEDIT_MSG_INFO_ANSWER),
              (std::vector<Bytes>{
                  {7, 1, own, sub, 0, 3, 1, 1, 1, 1, 1, 0, 1, 0x5A, 0, 0},
                  {7, 1, own, sub, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x5A, 0, 0},
              }));
    // A field the configuration does not hold is recorded and read as 0.
    w.db.erase({SCANEDIT_F_MAX, 3});
    in_pers([] { scanedit_list_info(3, 7, 1, 0); });
    EXPECT_TRUE(evlog_test_seen(SCANEDIT_EVLOG_FIELD));
    EXPECT_EQ(answers(SCANEDIT_MSG_INFO_ANSWER).back()[8], 0);  // no room left
}

}  // namespace
