// tests/features/feat_tprof_test.cpp: the timer-profile feature's requests in the PERS task:
// delayed reports held one second after the last request, immediate reports, the status message
// and the requests that change nothing; and the status and serial-command records carried into
// the PERS task.
#include "features/feat_tprof.h"

#include <cstring>
#include <vector>

#include "features/feat_status.h"
#include "features/feat_tprof_feature.h"
#include "storage/config_db.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/task_call.h"

namespace {

std::vector<std::vector<u8>> g_pers;  // what the PERS task received, whole, with its time
std::vector<u64> g_pers_ms;

template <class T>
T at(const std::vector<u8> &m, u32 offset) {
    T v{};
    std::memcpy(&v, m.data() + offset, sizeof v);
    return v;
}

struct Request {
    u32 mode;
    u32 kind;
    u32 word_a = 0;
    u32 word_b = 0;
    u32 status_word = 0;
    u16 value_active = 0;
    u16 value_idle = 0;
    u16 status_key = 0;
};

class FeatTprofTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        feat_tprof_reset_for_tests();
        g_pers.clear();
        g_pers_ms.clear();
        // The PERS task keeps every message and hands 0x1D8F to the feature, as its router does.
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
            g_pers_ms.push_back(sys_time_ms());
            if (m->id == FEAT_TPROF_MSG_REQUEST) {
                feat_tprof_handle_request(m);
            }
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        mem_heap_stats(&heap_at_start_);
        tmr_stats(&timers_at_start_);  // the PERS start's own (the IP stack's timers)
    }
    static void send(const Request &r) {
        alignas(8) u8 m[44] = {};
        const TaskMessage head{sizeof m, FEAT_TPROF_MSG_REQUEST, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[TPROF_AT_NODE] = 0x21;
        std::memcpy(m + TPROF_AT_MODE, &r.mode, 4);
        std::memcpy(m + TPROF_AT_KIND, &r.kind, 4);
        std::memcpy(m + TPROF_AT_WORD_A, &r.word_a, 4);
        std::memcpy(m + TPROF_AT_WORD_B, &r.word_b, 4);
        std::memcpy(m + TPROF_AT_STATUS_WORD, &r.status_word, 4);
        std::memcpy(m + TPROF_AT_VALUE_ACTIVE, &r.value_active, 2);
        std::memcpy(m + TPROF_AT_VALUE_IDLE, &r.value_idle, 2);
        std::memcpy(m + TPROF_AT_STATUS_KEY, &r.status_key, 2);
        msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
        run();
    }
    static std::vector<size_t> with_id(MessageId id) {
        std::vector<size_t> out;
        for (size_t i = 0; i < g_pers.size(); ++i) {
            if (at<u16>(g_pers[i], 2) == id) {
                out.push_back(i);
            }
        }
        return out;
    }
    MemHeapStats heap_at_start_{};
    TmrStats timers_at_start_{};
};

TEST_F(FeatTprofTest, TwoDelayedRequestsHalfASecondApartGiveOneReportFromTheSecond) {
    const u64 start = sys_time_ms();
    send({.mode = 2, .kind = 0, .word_a = 1, .word_b = 2, .value_idle = 0x11});
    advance_ms(500);
    send({.mode = 2, .kind = 0, .word_a = 3, .word_b = 4, .value_idle = 0x22});
    advance_ms(990);  // 1.49 s: the first request's second has passed, the second's has not
    EXPECT_TRUE(with_id(FEAT_TPROF_MSG_REPORT).empty());
    advance_ms(100);
    const std::vector<size_t> reports = with_id(FEAT_TPROF_MSG_REPORT);
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<u8> &r = g_pers[reports[0]];
    EXPECT_EQ(r.size(), FEAT_TPROF_REPORT_BYTES);
    EXPECT_EQ(at<u32>(r, 16), 3u);
    EXPECT_EQ(at<u32>(r, 20), 4u);
    EXPECT_EQ(r[30], 0x22);
    EXPECT_GE(g_pers_ms[reports[0]] - start, 1500u);
    advance_ms(5000);
    EXPECT_EQ(with_id(FEAT_TPROF_MSG_REPORT).size(), 1u);
    // Both copies are released; the timer is deleted (its memory goes at the next reclaim).
    tmr_reclaim_deleted();
    MemHeapStats now{};
    mem_heap_stats(&now);
    EXPECT_EQ(now.live_blocks, heap_at_start_.live_blocks);
    TmrStats timers{};
    tmr_stats(&timers);
    EXPECT_EQ(timers.running, timers_at_start_.running);
}

TEST_F(FeatTprofTest, AnImmediateReportGoesAtOnceAndTheDelayedOneStillFollows) {
    send({.mode = 2, .kind = 0, .word_a = 7});
    advance_ms(200);
    send({.mode = 2, .kind = 1, .word_a = 8});
    std::vector<size_t> reports = with_id(FEAT_TPROF_MSG_REPORT);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(at<u32>(g_pers[reports[0]], 16), 8u);
    advance_ms(900);
    reports = with_id(FEAT_TPROF_MSG_REPORT);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(at<u32>(g_pers[reports[1]], 16), 7u);
}

TEST_F(FeatTprofTest, SwitchesAndUnknownRequestsSendNothing) {
    for (const Request &r : {Request{.mode = 0, .kind = 0}, Request{.mode = 1, .kind = 0},
                             Request{.mode = 3, .kind = 0}, Request{.mode = 2, .kind = 5}}) {
        send(r);
    }
    advance_ms(3000);
    EXPECT_EQ(g_pers.size(), 4u);  // the four requests themselves
    EXPECT_EQ(feat_tprof_active(), 0u);  // no configuration: never on
}

TEST_F(FeatTprofTest, TheStatusMessageTakesTheValueOfTheFeaturesState) {
    // A switchable alert timer (enable 2, starting off) whose service is available.
    static const TprofConfigReader reader = {
        [] { return true; },
        [](u32 id) { return id == TPROF_FIELD_ENABLE ? u16{1} : u16{0}; },
        [](u32 id, u16) {
            return id == TPROF_FIELD_ENABLE ? 2u : id == TPROF_FIELD_NET_SERVICE ? 1u : 0u;
        },
    };
    feat_tprof_set_config_reader(&reader);
    post_call_to_task(TASK_PERS, [] { feat_tprof_load(0, 0); });
    run();
    const Request status{.mode = 2, .kind = 2, .status_word = 0xCAFE0001, .value_active = 0x1234,
                         .value_idle = 0x5678, .status_key = 0x0042};
    send(status);
    send({.mode = 0, .kind = 0});  // the feature goes on
    send(status);
    const std::vector<size_t> s = with_id(FEAT_TPROF_MSG_STATUS);
    ASSERT_EQ(s.size(), 2u);
    for (size_t i : s) {
        const std::vector<u8> &m = g_pers[i];
        EXPECT_EQ(m.size(), FEAT_TPROF_STATUS_BYTES);
        EXPECT_EQ(at<u32>(m, 12), 8u);
        EXPECT_EQ(at<u16>(m, 16), 0x0042);
        EXPECT_EQ(at<u32>(m, 20), 0xCAFE0001u);
        EXPECT_EQ(m[24], 0);
    }
    EXPECT_EQ(at<u16>(g_pers[s[0]], 26), 0x5678);
    EXPECT_EQ(at<u16>(g_pers[s[1]], 26), 0x1234);
    post_call_to_task(TASK_PERS, [] { feat_tprof_reset_for_tests(); });
    run();
    feat_tprof_set_config_reader(nullptr);
}

TEST_F(FeatTprofTest, AReportOfAnotherModeIsFatal) {
    EXPECT_EXIT(
        {
            u8 record[FEAT_TPROF_REQUEST_BYTES] = {};
            record[TPROF_AT_MODE] = 2;
            record[TPROF_AT_KIND] = 2;
            feat_tprof_start_report(record);
        },
        testing::ExitedWithCode(EXIT_FATAL), "");
}

// The status source and the serial command hand over records they reuse at once.
TEST_F(FeatTprofTest, RecordsAreCopiedIntoThePersTask) {
    FeatStatusRecord r{};
    r.state = 5;
    r.count = 20;
    for (u16 i = 0; i < FEAT_STATUS_VALUES; ++i) {
        r.values[i] = static_cast<u16>(100 + i);
    }
    SciFeatureRequest q{2, 0xBEEF, {}};
    msg_post_call(TASK_PERS, [](void *) {});  // the PERS task is busy: the posts wait in its box
    feat_status_record_post(&r);
    feat_sci_request_post(&q);
    std::memset(&r, 0, sizeof r);  // the callers reuse their records at once
    std::memset(&q, 0, sizeof q);
    MemHeapStats during{};
    mem_heap_stats(&during);
    EXPECT_EQ(during.live_blocks, heap_at_start_.live_blocks + 1);  // the 48-byte copy
    run();
    MemHeapStats after{};
    mem_heap_stats(&after);
    EXPECT_EQ(after.live_blocks, heap_at_start_.live_blocks);  // freed after the handler
}

}  // namespace
