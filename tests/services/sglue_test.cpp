// tests/services/sglue_test.cpp: the entry visits, the idle request and the service glue's relays,
// with the data request queue's client calls and the requester answers recorded (stand-ins) and
// the relayed messages read back with fixed bytes (the CP and PERS messages in host order, as
// they never leave the process: this test runs on a little-endian host).
#include "services/sglue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/platform_table.h"
#include "services/dreq_queue.h"
#include "services/visit.h"
#include "tests/services/dreq_fixture.h"

namespace {

struct Stand {
    int queue_answer = 0;  // what the queue answers a new request
    int release_answer = 1;
    u32 next_slot = 2;
    const DataRequestOps *ops = nullptr;
    DreqReleaseFn release_cb = nullptr;
    u32 released_slot = 99;
    bool have_status = true;
    u32 target_state = 0;
    u16 target = 0x0123;
    std::vector<std::string> calls;
};
Stand s;

void call(std::string what) { s.calls.push_back(std::move(what)); }
std::string n(u32 v) { return std::to_string(v); }

}  // namespace

extern "C" {
int __wrap__Z23sreq_queue_data_requestjjjjPjPK14DataRequestOpsthh(u32 priority, u32 w1, u32 w2,
                                                                  u32 no_wait, u32 *out,
                                                                  const DataRequestOps *ops,
                                                                  u16 target, u8, u8) {
    call("queue " + n(priority) + " " + n(w1) + " " + n(w2) + " " + n(no_wait) + " " + n(target));
    s.ops = ops;
    *out = s.queue_answer == 2 ? 5 : s.next_slot;
    return s.queue_answer;
}
int __wrap__Z25sreq_release_data_requestjjjPFvjjjPvE(u32 slot, u32 w1, u32 w2, DreqReleaseFn cb) {
    call("release " + n(slot) + " " + n(w1) + " " + n(w2));
    s.release_cb = cb;
    s.released_slot = slot;
    return s.release_answer;
}
int __wrap__Z20sreq_get_data_statusP17DataRequestStatus(DataRequestStatus *status) {
    if (!s.have_status) {
        return 0;
    }
    status->target_state = s.target_state;
    status->target = s.target;
    status->word2 = 4;
    return 1;
}
void __wrap__Z18sreq_answer_activejjj(u32 w1, u32 w2, u32 slot) {
    call("active " + n(w1) + " " + n(w2) + " " + n(slot));
}
void __wrap__Z18sreq_answer_failedjjjj(u32 w1, u32 w2, u32 reason, u32 slot) {
    call("failed " + n(w1) + " " + n(w2) + " " + n(reason) + " " + n(slot));
}
void __wrap__Z19sreq_answer_stoppedjjj(u32 slot, u32 w1, u32 w2) {
    call("stopped " + n(slot) + " " + n(w1) + " " + n(w2));
}
void __wrap__Z27sreq_answer_waiting_flaggedjjj(u32 w1, u32 w2, u32 slot) {
    call("waiting " + n(w1) + " " + n(w2) + " " + n(slot));
}
void __wrap__Z27sreq_report_request_startedjjjt(u32 slot, u32 w1, u32 w2, u16 target) {
    call("started " + n(slot) + " " + n(w1) + " " + n(w2) + " " + n(target));
}
void __wrap__Z17chan_select_entrytth(u16 entry, u16 selection, u8 apply) {
    call("select " + n(entry) + " " + n(selection) + " " + n(apply));
}
void __wrap__Z24feat_set_current_networktj(u16 target, u32 origin) {
    call("network " + n(target) + " " + n(origin));
}
void __wrap__Z31feat_invalidate_current_networkv() { call("no network"); }
void __wrap__Z23ioline_post_line_changejj(u32 line, u32 level) {
    call("line " + n(line) + " " + n(level));
}
void __wrap__Z24feat_rxmode_stop_restartv() { call("rxmode restart"); }
void __wrap__Z13sreqc_refreshj(u32) { call("clients refresh"); }
void __wrap__Z22pmod_selection_refreshv() { call("pmod refresh"); }
}

namespace {

using Calls = std::vector<std::string>;

class SglueTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        s = Stand{};
        in_pers([] {
            sglue_reset();
            visit_reset();
        });
        pers().clear();
        cp().clear();
    }
    // A PERS or UI message with big-endian words, handled in the PERS task by handler.
    static void handle(void (*handler)(const TaskMessage *), MessageId id, Bytes body, u16 length) {
        Bytes raw(length, 0);
        const TaskMessage head{length, id, 0};
        std::memcpy(raw.data(), &head, sizeof head);
        std::copy(body.begin(), body.end(), raw.begin() + 8);
        in_pers([raw, handler] { handler(reinterpret_cast<const TaskMessage *>(raw.data())); });
    }
    static void visit(u8 node, u8 sub, u16 entry) {
        handle(visit_on_request, VISIT_MSG_REQUEST,
               {node, sub, 0, 0, 0, 0, static_cast<u8>(entry >> 8), static_cast<u8>(entry)}, 20);
    }
    // The first message of id, its kind word (how it was delivered) left out as 0.
    static Bytes sent(std::vector<Bytes> &in, MessageId id) {
        for (Bytes m : in) {
            if (id_of(m) == id) {
                std::fill(m.begin() + 4, m.begin() + 8, 0);
                return m;
            }
        }
        return {};
    }
};

TEST_F(SglueTest, AVisitAtTheHeadSelectsTheEntryAndAnswersActive) {
    visit(7, 1, 0x0123);
    EXPECT_EQ(s.calls, (Calls{"queue 6 7 1 0 291", "select 291 291 1", "active 7 1 2"}));
    s.calls.clear();
    in_pers([] { s.ops->started(2, 7, 1); });
    EXPECT_EQ(s.calls, (Calls{"started 2 7 1 291", "network 291 0"}));
    s.calls.clear();
    // Released by its requester: the requester hears "stopped" once the slot is empty.
    handle(visit_on_release, VISIT_MSG_RELEASE, {7, 1, 0, 0, 0, 2}, 16);
    ASSERT_NE(s.release_cb, nullptr);
    in_pers([] { s.release_cb(2, 7, 1, nullptr); });
    EXPECT_EQ(s.calls, (Calls{"release 2 7 1", "stopped 2 7 1"}));
}

TEST_F(SglueTest, AVisitBelowAHigherRequestWaitsAndBlocksTheNextUntilItStarts) {
    s.queue_answer = 1;
    visit(7, 1, 40);
    EXPECT_EQ(s.calls, (Calls{"queue 6 7 1 0 40", "waiting 7 1 2"}));
    EXPECT_EQ(visit_busy(), 1);
    s.calls.clear();
    visit(8, 1, 41);  // ignored: nothing queued, nothing answered
    EXPECT_TRUE(s.calls.empty());
    s.target_state = 2;  // a start without a confirmed target
    in_pers([] { s.ops->started(2, 7, 1); });
    EXPECT_EQ(visit_busy(), 0);
    EXPECT_EQ(s.calls, (Calls{"started 2 7 1 291", "no network"}));
    in_pers([] { s.ops->interrupted(2, 7, 1); });
    EXPECT_EQ(visit_busy(), 1);
    in_pers([] { s.ops->finished(2, 7, 1, 0, 0); });
    EXPECT_EQ(visit_busy(), 0);
    EXPECT_EQ(s.calls.back(), "stopped 2 7 1");
}

TEST_F(SglueTest, AFailedOrRefusedVisitAnswersItsRequesterAndFreesTheNext) {
    s.queue_answer = 1;
    visit(7, 1, 40);
    s.calls.clear();
    in_pers([] { s.ops->failed(2, 4, 7, 1); });
    EXPECT_EQ(s.calls, (Calls{"failed 7 1 4 2"}));
    EXPECT_EQ(visit_busy(), 0);

    s.calls.clear();
    s.queue_answer = 2;
    visit(9, 3, 40);
    EXPECT_EQ(s.calls, (Calls{"queue 6 9 3 0 40", "failed 9 3 2 5"}));
    EXPECT_EQ(visit_busy(), 0);
}

TEST_F(SglueTest, TheIdleRequestIsMirroredOnLine43) {
    in_pers([] { sglue_on_1c7e(1, 7, 1); });
    EXPECT_EQ(s.calls, (Calls{"queue 7 7 1 1 65535", "line 43 0"}));
    EXPECT_EQ(sglue_idle_slot(), 2u);
    s.calls.clear();
    in_pers([] { sglue_on_1c7e(1, 7, 1); });  // one exists: nothing
    EXPECT_TRUE(s.calls.empty());
    in_pers([] { s.ops->started(2, 7, 1); });
    EXPECT_EQ(s.calls, (Calls{"no network", "rxmode restart", "clients refresh", "pmod refresh"}));
    s.calls.clear();
    in_pers([] { sglue_on_1c7e(0, 7, 1); });
    EXPECT_EQ(s.calls, (Calls{"release 2 7 1", "line 43 1"}));
    EXPECT_EQ(sglue_idle_slot(), SGLUE_NO_SLOT);
    s.calls.clear();
    in_pers([] { sglue_on_1c7e(0, 7, 1); });  // none: nothing released, the line unchanged
    EXPECT_TRUE(s.calls.empty());
}

TEST_F(SglueTest, ARefusedOrFailedIdleRequestLeavesTheSlotFree) {
    s.queue_answer = 2;
    in_pers([] { sglue_on_1c7e(1, 7, 1); });
    EXPECT_EQ(s.calls, (Calls{"queue 7 7 1 1 65535"}));
    EXPECT_EQ(sglue_idle_slot(), SGLUE_NO_SLOT);
    s.queue_answer = 1;
    in_pers([] { sglue_on_1c7e(1, 7, 1); });
    EXPECT_EQ(sglue_idle_slot(), 2u);
    in_pers([] { s.ops->failed(2, 3, 7, 1); });
    EXPECT_EQ(sglue_idle_slot(), SGLUE_NO_SLOT);
}

TEST_F(SglueTest, TheRelaysCarryTheirFieldsWithFixedBytes) {
    const u8 node = board_local_platform();
    const u8 sub = board_local_sub_id();
    handle(relay_on_1ced, SGLUE_MSG_RELAY_REQUEST,
           {7, 1, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x00, 0x2A}, 20);
    EXPECT_EQ(sent(cp(), SGLUE_MSG_RELAY_TO_CP),
              (Bytes{12, 0, 0x4A, 0x18, 0, 0, 0, 0, 0x34, 0x12, 0x2A, 0x00}));
    handle(relay_on_0c30, SGLUE_MSG_RELAY_ANSWER, {}, 12);
    EXPECT_EQ(sent(pers(), SGLUE_MSG_SELECT_ENTRY),
              (Bytes{20, 0, 0x00, 0x28, 0, 0, 0, 0, 3, 0, 0, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(sent(pers(), SGLUE_MSG_RELAY_DONE),
              (Bytes{20, 0, 0xEC, 0x1C, 0, 0, 0, 0, node, sub, node, sub, 0, 0, 0, 0, 0, 0, 0, 0}));

    handle(relay_on_0c32, SGLUE_MSG_CP_NOTICE,
           {1, 2, 3, 0xEE, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, 22);
    EXPECT_EQ(sent(pers(), SGLUE_MSG_CP_NOTICE_OUT),
              (Bytes{24, 0, 0x34, 0x2C, 0, 0, 0, 0, 1, 2, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 0,
                     0}));
    handle(relay_on_2815, SGLUE_MSG_PERS_NOTICE, {9, 10, 0xCD, 0xAB}, 12);
    EXPECT_EQ(sent(cp(), SGLUE_MSG_PERS_NOTICE_OUT),
              (Bytes{24, 0, 0x4C, 0x18, 0, 0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0, 0xCD, 0xAB, 0, 0, 0,
                     0, 0, 0}));
}

TEST_F(SglueTest, TheEntrySelectionRelayUsesTheLastRelayValue) {
    handle(relay_on_0c30, SGLUE_MSG_RELAY_ANSWER, {}, 12);  // none given yet: 0xFFFF
    const Bytes first = sent(pers(), SGLUE_MSG_SELECT_ENTRY);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(Bytes(first.begin() + 12, first.begin() + 16), (Bytes{0xFF, 0xFF, 0, 0}));
    pers().clear();
    handle(relay_on_1ced, SGLUE_MSG_RELAY_REQUEST, {7, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5}, 20);
    handle(relay_on_1ced, SGLUE_MSG_RELAY_REQUEST, {7, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 6}, 20);
    handle(relay_on_0c30, SGLUE_MSG_RELAY_ANSWER, {}, 12);
    const Bytes last = sent(pers(), SGLUE_MSG_SELECT_ENTRY);
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last[12], 6);
}

}  // namespace
