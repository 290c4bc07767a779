// tests/features/feat_opreg_test.cpp: the operation registry and the CP operation requests built
// on it: five slots threaded through an active stack and a free list; the request bytes call
// control reads; answers routed to their owners and the slots they free; requests held through a
// data-access wait, sent when access is granted and failed to their owners when it is refused;
// the refusals that replace the old stops (a sixth request, a sixth waiting message); the
// control-head relay. The CP and PERS tasks keep what they are sent.
#include "features/feat_opreg.h"

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "hooks/heap.h"
#include "runtime/timer.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

struct Answer {
    char what;  // 'a' accepted, 'r' refused, 'e' ended, 's' stopped, 'f' failed
    u32 slot;
    u32 owner;
    u32 result;
};
std::vector<Answer> g_answers;
u32 g_result_after_refusal = 0;  // what on_refused writes back into the result word

const CpOpOps kOwnerOps{
    [](u32 slot, u32 owner) { g_answers.push_back({'a', slot, owner, 0}); },
    [](u32 slot, u32 owner, u32 *result) {
        g_answers.push_back({'r', slot, owner, *result});
        *result |= g_result_after_refusal;
    },
    [](u32 slot, u32 owner) { g_answers.push_back({'e', slot, owner, 0}); },
    [](u32 slot, u32 owner, u32 *result) { g_answers.push_back({'s', slot, owner, *result}); },
    [](u32 slot, u32 owner) { g_answers.push_back({'f', slot, owner, 0}); },
};

u32 g_access_answer = 0;
u32 g_idle_actions = 0;
const OpRegCallbacks kCallbacks{
    [] { return g_access_answer; },
    [] { ++g_idle_actions; },
    nullptr,
    nullptr,
};

class FeatOpregTest : public UiEngineTest {
  protected:
    static inline std::vector<Bytes> cp_;

    void SetUp() override {
        UiEngineTest::SetUp();
        cp_.clear();
        task_create(TASK_CP, [](TaskMessage *m) { cp_.push_back(copy(m)); });
        task_resume(TASK_CP);
        run();
        task_release(TASK_CP);
        run();
        g_answers.clear();
        g_access_answer = 0;
        g_idle_actions = 0;
        g_result_after_refusal = 0;
        feat_opreg_init(&kCallbacks);
        heap_at_start_ = live_blocks();
    }

    // A notice of call control in the layout the registry reads: 0x0C0A and the failure
    // notice name the slot in byte 8 and their flag in byte 9, the others carry it as a word.
    static void answer(u16 id, u32 slot, u32 result = 0, u8 again_flag = 0) {
        alignas(8) u8 m[16] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        *head = TaskMessage{16, id, MSG_KIND_INLINE};
        if (id == 0x0C0A || id == FEAT_OPREG_MSG_FAILURE) {
            m[8] = static_cast<u8>(slot);
            m[9] = again_flag;
        } else {
            std::memcpy(m + 8, &slot, 4);
        }
        std::memcpy(m + 12, &result, 4);
        switch (id) {
        case 0x0C0B: feat_opreg_on_0c0b(head); break;
        case 0x0C0A: case FEAT_OPREG_MSG_FAILURE: feat_opreg_on_0c0a(head); break;
        case 0x0C09: feat_opreg_on_0c09(head); break;
        case 0x0C08: feat_opreg_on_0c08(head); break;
        case 0x0C0E: feat_opreg_on_0c0e(head); break;
        default: FAIL() << id;
        }
    }

    // The active list, head first.
    static std::vector<u32> active_list() {
        std::vector<u32> out;
        for (u32 s = feat_opreg_active_head(); s != FEAT_OPREG_NONE && out.size() < 6;
             s = feat_opreg_next_of(s)) {
            out.push_back(s);
        }
        return out;
    }

    static u32 request(u32 owner, u32 value = 7) {
        return feat_post_cp_op_1804(owner, &kOwnerOps, 0, 1, value);
    }

    static u32 live_blocks() {
        tmr_reclaim_deleted();
        MemHeapStats st{};
        mem_heap_stats(&st);
        return st.live_blocks;
    }

    u32 heap_at_start_ = 0;
};

TEST_F(FeatOpregTest, RequestsCarryTheHeaderCallControlReadsAndTheirLengths) {
    const u8 data[40] = {1, 0, 0, 0, 0xAA, 0xBB};  // first word 1 (host order): 0x180A type 3
    const u8 other[40] = {2};
    struct Row {
        const char *name;
        u32 slot;
        u16 id;
        u16 length;
        u8 flags;
    };
    const Row rows[] = {
        {"tx", feat_post_cp_op_1804(1, &kOwnerOps, 1, 1, 0x11), 0x1804, 16, 0x80 | 0x40 | 4 << 2},
        {"signal", feat_post_cp_op_1809(2, &kOwnerOps, 0, other, 0x22, 0), 0x1809, 40, 2 << 2},
        {"request type 3", feat_post_cp_op_request(3, &kOwnerOps, 0, data, 0x33, 1), 0x180A, 56,
         0x40 | 3 << 2},
        {"request type 2", feat_post_cp_op_request(4, &kOwnerOps, 1, other, 0x44, 0), 0x180A, 56,
         0x80 | 2 << 2},
        {"0x180B", feat_post_cp_op_180b(5, &kOwnerOps, 0, data, 0x55, 1), 0x180B, 36,
         0x40 | 2 << 2},
    };
    run();
    ASSERT_EQ(cp_.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Bytes &m = cp_[i];
        EXPECT_EQ(rows[i].slot, i);  // the free list hands out 0 to 4 in order
        EXPECT_EQ(host_u16(m, 2), rows[i].id);
        EXPECT_EQ(m.size(), rows[i].length);
        EXPECT_EQ(host_u32(m, 8) & 0xFF, 0x11u * (i + 1));
        const u32 word = host_u32(m, 12);
        EXPECT_EQ(word >> 24, rows[i].slot);
        EXPECT_EQ((word >> 16) & 0xFF, rows[i].flags);
        EXPECT_EQ(word & 0xFFFF, 0u);
    }
    EXPECT_EQ(cp_[2][16], 1);
    EXPECT_EQ(cp_[2][21], 0xBB);  // the 40 data bytes follow the header
    EXPECT_EQ(cp_[4][16], 1);
}

TEST_F(FeatOpregTest, SlotsStackOnTheActiveListAndASixthRequestIsRefused) {
    for (u32 owner = 0; owner < 5; ++owner) {
        EXPECT_EQ(request(owner), owner);
    }
    EXPECT_EQ(active_list(), (std::vector<u32>{4, 3, 2, 1, 0}));
    EXPECT_EQ(feat_opreg_busy(), 1u);

    // A sixth concurrent request is refused to its caller, nothing is sent and nothing stops.
    evlog_test_clear();
    EXPECT_EQ(request(5), FEAT_OPREG_NONE);
    run();
    EXPECT_EQ(cp_.size(), 5u);

    // Freeing a slot in the middle keeps the order of the others; the freed slot is next out.
    answer(0x0C09, 2);
    EXPECT_EQ(active_list(), (std::vector<u32>{4, 3, 1, 0}));
    EXPECT_EQ(request(6), 2u);
    EXPECT_EQ(active_list(), (std::vector<u32>{2, 4, 3, 1, 0}));
}

TEST_F(FeatOpregTest, AnswersReachTheirOwnersAndFreeTheSlotAsEachSays) {
    const u32 a = request(100);
    const u32 b = request(200);
    const u32 c = request(300);
    run();

    answer(0x0C0B, a);  // accepted: the slot stays
    answer(0x0C0A, b, 0x80, 1);  // refused, flag set and bit 0x80: answered again later
    EXPECT_EQ(active_list(), (std::vector<u32>{c, b, a}));
    answer(0x0C0A, b, 0x04, 1);  // flag set without bit 0x80: freed
    answer(0x0C08, a, 0x1234);   // stopped, with its result
    answer(0x0C0E, c);           // failed
    answer(0x0C09, 9);           // a slot above 4 is ignored
    answer(0x0C09, c);           // an answer for a freed slot reaches nobody
    ASSERT_EQ(g_answers.size(), 5u);
    const std::string order = {g_answers[0].what, g_answers[1].what, g_answers[2].what,
                               g_answers[3].what, g_answers[4].what};
    EXPECT_EQ(order, "arrsf");
    EXPECT_EQ(g_answers[0].owner, 100u);
    EXPECT_EQ(g_answers[1].result, 0x80u);
    EXPECT_EQ(g_answers[3].result, 0x1234u);
    EXPECT_EQ(g_answers[4].owner, 300u);
    EXPECT_EQ(feat_opreg_busy(), 0u);
    EXPECT_EQ(g_idle_actions, 1u);  // the registry went idle once, with no event pending
    EXPECT_EQ(live_blocks(), heap_at_start_);  // the requests and the answer timers are gone

    // An owner's result word change is what decides: bit 0x80 set by the owner keeps the slot.
    const u32 d = request(400);
    g_result_after_refusal = 0x80;
    answer(0x0C0A, d, 0, 1);
    EXPECT_EQ(feat_opreg_busy(), 1u);
}

TEST_F(FeatOpregTest, RequestsWaitForDataAccessAndGoOutWhenItIsGranted) {
    g_access_answer = 1;  // wait for access
    const u32 a = request(1, 0xA);
    const u32 b = request(2, 0xB);
    run();
    EXPECT_TRUE(cp_.empty());
    EXPECT_EQ(feat_opreg_waiting_count(), 2u);
    EXPECT_EQ(feat_opreg_access_state(), FEAT_OPREG_ACCESS_WAITING);

    feat_opreg_access_granted();
    run();
    ASSERT_EQ(cp_.size(), 2u);
    EXPECT_EQ(host_u32(cp_[0], 12) >> 24, a);
    EXPECT_EQ(host_u32(cp_[1], 12) >> 24, b);
    EXPECT_EQ(feat_opreg_waiting_count(), 0u);
    EXPECT_EQ(feat_opreg_access_state(), FEAT_OPREG_ACCESS_NONE);
}

TEST_F(FeatOpregTest, ARefusedAccessFailsEveryWaitingRequestToItsOwner) {
    g_access_answer = 1;
    const u32 a = request(1);
    const u32 b = request(2);
    feat_opreg_data_access_result();
    run();
    EXPECT_TRUE(cp_.empty());
    const auto notices = sent(pers_, FEAT_OPREG_MSG_FAILURE);
    ASSERT_EQ(notices.size(), 2u);
    std::vector<u32> slots;
    for (const Bytes &n : notices) {
        ASSERT_EQ(n.size(), 16u);
        EXPECT_EQ(n[9], 0);
        EXPECT_EQ(host_u32(n, 12), FEAT_OPREG_REFUSED);
        slots.push_back(n[8]);
        answer(FEAT_OPREG_MSG_FAILURE, n[8], host_u32(n, 12));  // as the PERS handler passes it
    }
    EXPECT_EQ(slots, (std::vector<u32>{a, b}));
    ASSERT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(g_answers[0].what, 'r');
    EXPECT_EQ(feat_opreg_busy(), 0u);
    EXPECT_EQ(live_blocks(), heap_at_start_);  // the waiting messages were freed
}

TEST_F(FeatOpregTest, ASixthWaitingMessageIsRefusedToItsOwnerNotFatal) {
    g_access_answer = 1;
    const u32 a = request(1);
    const u32 b = request(2);
    const u32 c = request(3);
    const u8 data[24] = {};
    for (u32 slot : {a, b}) {  // two more messages of the same operations
        auto *m = static_cast<CpOpRequest *>(mem_calloc(1, sizeof(CpOpRequest)));
        m->head = TaskMessage{40, 0x1809, MSG_KIND_BUILT};
        std::memcpy(m->data, data, sizeof data);
        feat_opreg_send(slot, &m->head);
    }
    EXPECT_EQ(feat_opreg_waiting_count(), 5u);
    auto *sixth = static_cast<TaskMessage *>(mem_calloc(1, 16));
    *sixth = TaskMessage{16, 0x1804, MSG_KIND_BUILT};
    feat_opreg_send(c, sixth);
    run();
    EXPECT_EQ(feat_opreg_waiting_count(), 5u);
    const auto notices = sent(pers_, FEAT_OPREG_MSG_FAILURE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0][8], c);

    feat_opreg_access_granted();
    run();
    EXPECT_EQ(cp_.size(), 5u);
}

TEST_F(FeatOpregTest, AnAnsweredRequestNeverTimesOut) {
    const u32 a = request(1);
    run();
    answer(0x0C0B, a);  // the answer timer goes with the acceptance
    advance_ms(2 * FEAT_OPREG_ANSWER_MS);
    run();
    EXPECT_EQ(feat_opreg_busy(), 1u);
}

TEST_F(FeatOpregTest, CallControlSilentForTheAnswerTimeIsFatal) {
    EXPECT_EXIT(
        {
            request(1);
            request(2);  // slot 1 is answered in time
            run();
            answer(0x0C0B, 1);
            advance_ms(FEAT_OPREG_ANSWER_MS + 100);
            run();
        },
        testing::ExitedWithCode(4),
        // code: access state 1, slot 0, operation type 4, none waiting; aux: two slots active.
        "fatal: code=0x1000400 aux=0x20000 ");
}

TEST_F(FeatOpregTest, TheHeadRelayPassesOnlyTheRegisteredRequester) {
    auto ui = [](u16 id, u8 node, u8 sub, u8 head_node, u8 value) {
        alignas(8) u8 m[20] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        *head = TaskMessage{20, id, MSG_KIND_INLINE};
        m[8] = node;
        m[9] = sub;
        m[16] = head_node;
        m[17] = value;
        return std::vector<u8>(m, m + sizeof m);
    };
    auto as_msg = [](std::vector<u8> &b) { return reinterpret_cast<TaskMessage *>(b.data()); };
    auto reg = ui(0x2831, 4, 3, 0, 0);
    feat_head_register(as_msg(reg));
    EXPECT_EQ(feat_head_registered_sub(), 3);
    auto other = ui(0x1CBF, 4, 5, board_local_platform(), 9);
    feat_head_request(as_msg(other));
    auto own = ui(0x1CBF, 4, 3, board_local_platform(), 7);
    feat_head_request(as_msg(own));
    auto foreign = ui(0x1CBF, 4, 3, 0x77, 8);
    feat_head_request(as_msg(foreign));
    run();
    const auto levels = sent(cp_, FEAT_OPREG_MSG_HEAD_LEVEL);
    ASSERT_EQ(levels.size(), 2u);  // only the registered requester's reach call control
    EXPECT_EQ(levels[0][8], 7);
    EXPECT_EQ(levels[0][9], 255);  // the head of this unit
    EXPECT_EQ(levels[1][9], 223);
    const auto answers = sent(pers_, 0x1CC0);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(be32(answers[1], 16), 3u);  // the unregistered requester's answer
    EXPECT_EQ(answers[1][9], 5);

    auto unreg = ui(0x2832, 4, 3, 0, 0);
    feat_head_unregister(as_msg(unreg));
    feat_head_request(as_msg(own));
    run();
    EXPECT_EQ(sent(cp_, FEAT_OPREG_MSG_HEAD_LEVEL).size(), 2u);
}

}  // namespace
