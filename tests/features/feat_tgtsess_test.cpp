// tests/features/feat_tgtsess_test.cpp: addressed target requests in the PERS task, with the
// radio services played by recorders: a set-up sent, acknowledged, held 30 s and released by its
// hold timer; a direct set-up after the transport's first answer; a second set-up for the same
// target while the first is in flight; a cancel during a send that takes effect when the result
// arrives; the refusals; and late or stale messages (the hold timer's 0x142A, a transport result)
// for a request no longer active, which are ignored and recorded.
#include "features/feat_tgtsess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byteorder.h"
#include "services/msgsvc.h"
#include "tests/board/board_layer_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Send {
    u32 type;
    u32 key;
    u32 id;
};
std::vector<Send> g_sends;
std::vector<void *> g_clients;
std::vector<TgtsessResult> g_results;
std::vector<u16> g_pers_ids;
std::vector<u32> g_ui_1c4b;
std::vector<u32> g_ended;  // the events the active service was ended with

constexpr u16 kSelection = 5;
constexpr u32 kKey = 0x1234;

const TgtsessOps kOps{
    .member_in_any_list = [](u16, u32 key) -> u8 { return key != 0xDEAD ? 1 : 0; },
    .member_in_list = [](u16, u32, u32) -> u8 { return 1; },
    .selection_network = [](u16, u16 *n) -> u8 { *n = 0; return 1; },
    .network_profile_flag = [](u16, u32) -> u8 { return 0; },
    .transport_prepare = nullptr,
    .transport_send = [](u32 type, u32 key, u32, const char *, u32 id) -> u8 {
        g_sends.push_back({type, key, id});
        return 1;
    },
    .submit_service = [](u16, u32, u32, u32, void *client) -> u8 {
        g_clients.push_back(client);
        return 1;
    },
    .end_active_service = [](u32 event) { g_ended.push_back(event); },
    .cp_request = nullptr,
    .ptt_block = nullptr,
    .fn_request_active_for = nullptr,
    .cp_accepted_hook = nullptr,
    .active_kind = nullptr,
    .active_client = nullptr,
};

class FeatTgtsessTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_sends.clear();
        g_clients.clear();
        g_results.clear();
        g_pers_ids.clear();
        g_ui_1c4b.clear();
        g_ended.clear();
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_create(t, [](TaskMessage *m) {
                if (m->id == FEAT_TGTSESS_MSG_HOLD_EXPIRED) {
                    feat_tgtsess_hold_timeout(m);
                }
                if (m->id == 0x1C4B) {
                    g_ui_1c4b.push_back(be32_get(reinterpret_cast<const u8 *>(m) + 12));
                }
                g_pers_ids.push_back(m->id);
            });
            task_resume(t);
        }
        run();
        for (u32 t : {TASK_PERS, TASK_CP}) {
            task_release(t);
        }
        run();
        feat_tgtsess_set_ops(&kOps);
        pers([] { feat_tgtsess_init(); });
    }
    void TearDown() override {
        pers([] { feat_tgtsess_test_reset(); });
        for (void *c : g_clients) {
            mem_free(c);
        }
        feat_tgtsess_set_ops(nullptr);
        BoardLayerTest::TearDown();
    }
    template <typename F>
    static void pers(F) {
        msg_post_call(TASK_PERS, [](void *) { F{}(); });
        run();
    }
    static void on_result(const TgtsessResult &r) { g_results.push_back(r); }
    // A set-up (type 0) of kKey from node 3, with d.
    static u32 setup(u16 d, u32 type = TGTSESS_SETUP) {
        static u16 s_d;
        static u32 s_type;
        static u32 s_taken;
        s_d = d;
        s_type = type;
        pers([] {
            s_taken = feat_tgtsess_submit_plain(on_result, 3, 1, kSelection, s_d, kKey, 16, s_type, 1);
        });
        return s_taken;
    }
    static void start_last() {
        static void *s_client;
        s_client = g_clients.back();
        pers([] { feat_tgtsess_svc_start(s_client, 0); });
    }
    static TgtsessView only() {
        TgtsessView v[FEAT_TGTSESS_REQUESTS] = {};
        EXPECT_EQ(feat_tgtsess_active_for_tests(v, FEAT_TGTSESS_REQUESTS), 1u);
        return v[0];
    }
    static u32 count() {
        TgtsessView v[FEAT_TGTSESS_REQUESTS] = {};
        return feat_tgtsess_active_for_tests(v, FEAT_TGTSESS_REQUESTS);
    }
    static void hold_message(u32 id) {
        u8 m[12] = {};
        reinterpret_cast<TaskMessage *>(m)->length = 12;
        reinterpret_cast<TaskMessage *>(m)->id = FEAT_TGTSESS_MSG_HOLD_EXPIRED;
        be32_put(m + 8, id);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
        run();
    }
};

// Sent, acknowledged and held: the key is active (0x1C4B 1) until the hold timer's 0x142A,
// 30 s later, releases it with {2, 8} (0x1C4B 0).
TEST_F(FeatTgtsessTest, SetUpHeldThirtySecondsThenReleased) {
    ASSERT_EQ(setup(7), 1u);
    ASSERT_EQ(g_clients.size(), 1u);
    start_last();
    ASSERT_EQ(g_sends.size(), 1u);
    EXPECT_EQ(g_sends[0].type, TGTSESS_SETUP);
    const u32 id = g_sends[0].id;
    feat_tgtsess_post_sent(id);
    run();
    EXPECT_NE(std::find(g_pers_ids.begin(), g_pers_ids.end(), FEAT_TGTSESS_MSG_SENT), g_pers_ids.end());
    feat_tgtsess_post_result(id, 2);  // acknowledged
    run();
    EXPECT_EQ(only().state, TGTSESS_HELD);
    EXPECT_EQ(feat_appc_any_active(), 1);
    EXPECT_EQ(g_ui_1c4b, std::vector<u32>{1});
    EXPECT_TRUE(g_results.empty());
    advance_ms(FEAT_TGTSESS_HOLD_MS - 100);
    run();
    EXPECT_EQ(count(), 1u);
    advance_ms(200);
    run();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(feat_appc_any_active(), 0);
    EXPECT_EQ(g_ui_1c4b, (std::vector<u32>{1, 0}));
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].cls, 2u);
    EXPECT_EQ(g_results[0].code, 8u);
    EXPECT_EQ(g_results[0].d, 7u);
}

// The transport's first answer 1 turns a set-up into a direct set-up; its result ends it with
// the key active.
TEST_F(FeatTgtsessTest, DirectSetUpAfterTheFirstAnswer) {
    setup(0);
    start_last();
    const u32 id = g_sends[0].id;
    feat_tgtsess_post_result(id, 1);
    run();
    ASSERT_EQ(g_sends.size(), 2u);
    EXPECT_EQ(g_sends[1].type, TGTSESS_DIRECT);
    EXPECT_EQ(only().state, TGTSESS_DIRECT_SENT);
    feat_tgtsess_post_result(id, 2);
    run();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(feat_tgtsess_key_first(), kKey);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].cls, 0u);
}

// A second set-up for the same target while the first is in flight changes only d; once held,
// a new set-up reuses the record as a direct set-up.
TEST_F(FeatTgtsessTest, SecondSetUpWhileInFlight) {
    setup(1);
    start_last();
    EXPECT_EQ(setup(2), 1u);
    EXPECT_EQ(g_clients.size(), 1u);  // nothing new submitted
    EXPECT_EQ(count(), 1u);
    feat_tgtsess_post_result(g_sends[0].id, 2);
    run();
    EXPECT_EQ(only().state, TGTSESS_HELD);
    setup(2);
    ASSERT_EQ(g_clients.size(), 2u);
    EXPECT_EQ(only().type, TGTSESS_DIRECT);
    start_last();
    EXPECT_EQ(g_sends.back().type, TGTSESS_DIRECT);
    EXPECT_EQ(g_sends.back().id, g_sends[0].id);
}

// A cancel during the send is kept until the result: the acknowledged result then cancels at
// once, with {0, 0}, and no hold timer runs.
TEST_F(FeatTgtsessTest, CancelDuringASendTakesEffectOnTheResult) {
    setup(0);
    start_last();
    pers([] { EXPECT_EQ(feat_tgtsess_cancel_all(), 1u); });
    EXPECT_EQ(only().cancel_requested, 1);
    EXPECT_TRUE(g_results.empty());
    feat_tgtsess_post_result(g_sends[0].id, 2);
    run();
    EXPECT_EQ(count(), 0u);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].cls, 0u);
    EXPECT_EQ(g_results[0].code, 0u);
    EXPECT_EQ(feat_appc_any_active(), 0);
    EXPECT_EQ(g_ui_1c4b, (std::vector<u32>{1, 0}));
    advance_ms(FEAT_TGTSESS_HOLD_MS + 1000);
    run();
    EXPECT_EQ(g_results.size(), 1u);
}

// A late hold message or transport result for a request that ended, and one naming a record
// that was reused since, are ignored and recorded.
TEST_F(FeatTgtsessTest, StaleMessagesAreIgnoredWithAnEvent) {
    setup(0);
    start_last();
    const u32 old_id = g_sends[0].id;
    feat_tgtsess_post_result(old_id, 2);
    run();
    pers([] { (void)feat_tgtsess_cancel_all(); });  // released: {2, 8}
    ASSERT_EQ(count(), 0u);
    ASSERT_EQ(g_results.size(), 1u);
    // The same slot again, for a new request.
    setup(0);
    start_last();
    const u32 new_id = g_sends.back().id;
    ASSERT_NE(new_id, old_id);
    for (u32 stale : {old_id, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stale);
        evlog_test_clear();
        hold_message(stale);
        EXPECT_TRUE(evlog_test_seen(FEAT_TGTSESS_EVLOG_STALE));
        evlog_test_clear();
        feat_tgtsess_post_result(stale, 2);
        run();
        EXPECT_TRUE(evlog_test_seen(FEAT_TGTSESS_EVLOG_STALE));
        EXPECT_EQ(only().state, TGTSESS_SETUP_SENT);
        EXPECT_EQ(g_results.size(), 1u);
    }
}

// No free record: {1, 9}; a target in no list: {1, 5}; neither takes a record.
TEST_F(FeatTgtsessTest, Refusals) {
    static u32 key;
    for (key = 1; key <= FEAT_TGTSESS_REQUESTS; ++key) {
        pers([] { EXPECT_EQ(feat_tgtsess_submit_plain(on_result, 3, 1, kSelection, 0, key, 16, 0, 1), 1u); });
    }
    pers([] { EXPECT_EQ(feat_tgtsess_submit_plain(on_result, 3, 1, kSelection, 0, 99, 16, 0, 1), 0u); });
    pers([] { EXPECT_EQ(feat_tgtsess_submit_plain(on_result, 3, 1, kSelection, 0, 0xDEAD, 16, 0, 1), 0u); });
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_EQ(g_results[0].code, 9u);
    EXPECT_EQ(g_results[1].code, 5u);
    EXPECT_EQ(count(), FEAT_TGTSESS_REQUESTS);
}

// The UI's 0x1C4D: type 1 sets up, 2 releases, for the key it names; another type is recorded.
TEST_F(FeatTgtsessTest, UiRequestsByType) {
    static u32 s_type;
    for (s_type = 1; s_type <= 3; ++s_type) {
        evlog_test_clear();
        pers([] {
            UiMessageBuf<24> m(FEAT_TGTSESS_MSG_UI_REQUEST);
            m.put16(FEAT_TGTSESS_UI_SELECTION, kSelection);
            m.put32(FEAT_TGTSESS_UI_TYPE, s_type);
            m.put32(FEAT_TGTSESS_UI_KEY, 0x77);
            feat_tgtsess_ui_request(m.msg());
        });
        if (s_type == 3) {
            EXPECT_TRUE(evlog_test_seen(FEAT_TGTSESS_EVLOG_UI_TYPE));
            EXPECT_EQ(g_clients.size(), 2u);
            continue;
        }
        ASSERT_EQ(g_clients.size(), s_type);
        start_last();
        EXPECT_EQ(g_sends.back().key, 0x77u);
        EXPECT_EQ(g_sends.back().type, s_type == 1 ? TGTSESS_SETUP : TGTSESS_RELEASE);
        feat_tgtsess_post_result(g_sends.back().id, 2);  // acknowledged, then released
        run();
    }
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(feat_appc_any_active(), 0);
}

// Subtype 1 goes to call control as a CP operation (bit 5 of its flags while the held request of
// user functions 2 and 3 runs for the selection); its acceptance blocks the PTT and holds key 221
// until the release, which removes the key, reports and ends the service (events 21, then 20).
struct CpRequest {
    u16 selection;
    u8 flags;
    u32 id;
};
std::vector<CpRequest> g_cp;

TEST_F(FeatTgtsessTest, ACpOperationBlocksThePttWhileAccepted) {
    static TgtsessOps ops = kOps;
    ops.cp_request = [](u16 selection, u8 flags, u32 id) { g_cp.push_back({selection, flags, id}); };
    ops.ptt_block = msgsvc_ptt_block_set;
    ops.fn_request_active_for = [](u16) -> u8 { return 1; };
    feat_tgtsess_set_ops(&ops);
    g_cp.clear();
    msgsvc_ptt_block_set(0);
    pers([] {
        (void)feat_tgtsess_submit(on_result, nullptr, 3, 1, kSelection, 0, FEAT_TGTSESS_TEXT_KEY,
                                  16, TGTSESS_SETUP, TGTSESS_SUB_CP, nullptr, 1);
    });
    start_last();
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_EQ(g_cp[0].selection, kSelection);
    EXPECT_EQ(g_cp[0].flags, 0x20);
    EXPECT_TRUE(g_sends.empty()) << "nothing goes through the transport";
    static u32 s_id;
    s_id = g_cp[0].id;
    pers([] { feat_tgtsess_cp_accepted(s_id); });
    EXPECT_EQ(msgsvc_ptt_blocked(), 1);
    EXPECT_EQ(feat_tgtsess_key_first(), FEAT_TGTSESS_TEXT_KEY);
    pers([] { feat_tgtsess_cp_released(s_id); });
    EXPECT_EQ(msgsvc_ptt_blocked(), 0);
    EXPECT_EQ(feat_appc_any_active(), 0);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(g_ended, (std::vector<u32>{TGTSESS_EVENT_CP_END, TGTSESS_EVENT_FAILED}));
    EXPECT_EQ(g_results.size(), 1u);
    pers([] { feat_tgtsess_cp_ended(s_id); });  // a late answer for the ended request
    EXPECT_EQ(msgsvc_ptt_blocked(), 0);
}

}  // namespace
