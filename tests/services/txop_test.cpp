// The transmit operation client of the PERS task against the operation registry: the request
// goes to call control as a short operation request (0x1809: the request type in the header's
// value word, the 24-byte block without the text pointer); call control's notifications
// (0x0C0B, 0x0C0A, 0x0C09, 0x0C08, 0x0C0E) move the client; the UI call request goes out unless
// the call type is 1 or 12; the back-off of a failed request and the cancel that waits for call
// control.
#include <cstring>
#include <vector>

#include "features/feat_appf.h"
#include "features/feat_opreg.h"
#include "platform/byteorder.h"
#include "services/txop.h"
#include "tests/p25sig/p25sig_fixture.h"
#include "tests/services/opreg_notice.h"
#include "ui/engine/uimsg_send.h"

namespace {

struct Sent {
    u32 value;   // the request type
    u32 slot;
    u8 block[24];
};
std::vector<Sent> g_cp;
u32 g_call_requests;  // 0x1C13 seen by PERS
u32 g_issued, g_done, g_cancelled;

void cp(TaskMessage *m) {
    if (m->id == FEAT_CP_OP_SIGNAL) {
        const auto *r = reinterpret_cast<const CpOpRequest *>(m);
        Sent s{r->value, feat_cp_op_slot(r->word), {}};
        std::memcpy(s.block, r->data, sizeof s.block);
        g_cp.push_back(s);
    }
}
void pers(TaskMessage *m) {
    if (m->id == 0x1C13) {
        ++g_call_requests;
    }
}
const TxOpClientOps kClient{[] { ++g_issued; }, nullptr, [] { ++g_cancelled; }, [] { ++g_done; }};
const OpRegCallbacks kRegistry{};

class TxopTest : public P25SigTest {
  protected:
    void SetUp() override {
        set_up_tasks(cp, pers);
        g_cp.clear();
        g_call_requests = g_issued = g_done = g_cancelled = 0;
        in_pers([] {
            uimsg_call_lock_reset();
            txop_reset_for_tests();
            feat_opreg_init(&kRegistry);
        });
    }
    void TearDown() override {
        in_pers([] { txop_reset_for_tests(); });
        P25SigTest::TearDown();
    }
    static u32 state() {
        u32 s = 99;
        in_pers([&s] { s = txop_state(); });
        return s;
    }
    static u32 start(u32 call_type, u32 report_first) {
        u32 ok = 9;
        in_pers([&ok, call_type, report_first] {
            TxOpRequest r{};
            r.call_type = call_type;
            r.value = 0x11223344;
            r.text = "123";
            r.level = 7;
            ok = txop_start(&r, report_first, &kClient);
        });
        return ok;
    }
    // Call control's notification for the last request's slot.
    static void notify(MessageId id, u32 result, u8 keep = 1) {
        const u32 slot = g_cp.empty() ? 0 : g_cp.back().slot;
        in_pers([id, slot, result, keep] {
            alignas(8) u8 b[16];
            opreg_notice_fill(b, id, slot, result);
            if (id == 0x0C0A) {
                b[9] = keep;  // call control lets the owner keep the operation
            }
            opreg_notice_deliver(b);
        });
    }
};

TEST(TxopMaps, RequestTypesAndResultCodes) {
    const u32 types[16] = {7, 11, 7, 7, 7, 10, 7, 17, 7, 7, 7, 7, 7, 17, 17, 7};
    for (u32 t = 0; t < 16; ++t) {
        EXPECT_EQ(txop_request_type(t), types[t]) << t;
    }
    EXPECT_EQ(txop_request_type(16), 17u);
    const struct {
        u32 value;
        u32 code;
    } codes[] = {{0x1, 4},     {0x2, 5},   {0x4, 12},  {0x10, 8},   {0x20, 7},
                 {0x40, 11},   {0x80, 6},  {0x100, 11}, {0x200, 9}, {0x400, 10},
                 {0x800, 10},  {0x1000, 6}, {0x80000, 10}, {0, 13}, {3, 13}};
    for (const auto &c : codes) {
        EXPECT_EQ(txop_result_code(c.value), c.code) << c.value;
    }
}

// Field 0x11542's seconds in ms, up to the timer's longest period: never wrapped to a short one.
TEST(TxopMaps, TheNoResponsePeriodSaturatesAtTheTimersLongest) {
    const struct {
        u32 seconds;
        u32 ms;
    } rows[] = {
        {1, 1000},
        {4'294'967, 4'294'967'000u},  // the last that fits
        {4'294'968, 0xFFFF'FFFFu},    // 4,294,968,000 ms would wrap to 704 ms
        {0xFFFF'FFFFu, 0xFFFF'FFFFu},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(txop_no_response_ms(r.seconds), r.ms) << r.seconds;
    }
}

TEST_F(TxopTest, ARequestGoesOutWithoutItsTextPointerAndOnlyOneRunsAtATime) {
    ASSERT_EQ(start(0, 1), 1u);
    EXPECT_EQ(state(), TXOP_ISSUED);
    EXPECT_EQ(start(0, 1), 0u) << "a second start while one runs";
    ASSERT_EQ(g_cp.size(), 1u);
    EXPECT_EQ(g_cp[0].value, 7u);
    u32 value = 0;
    std::memcpy(&value, g_cp[0].block + 8, 4);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(g_cp[0].block[16], 7u);
    for (u32 i = 12; i < 16; ++i) {
        EXPECT_EQ(g_cp[0].block[i], 0u) << "no pointer leaves the radio's memory";
    }
    EXPECT_EQ(g_issued, 1u);
    EXPECT_EQ(g_call_requests, 1u);
    // Started: the operation is over.
    notify(0x0C09, 0);
    EXPECT_EQ(state(), TXOP_IDLE);
    EXPECT_EQ(g_done, 1u);
}

TEST_F(TxopTest, CallTypes1And12ShowNoCallRequest) {
    for (u32 type : {1u, 12u}) {
        SCOPED_TRACE(type);
        g_call_requests = 0;
        ASSERT_EQ(start(type, 1), 1u);
        EXPECT_EQ(g_call_requests, 0u);
        notify(0x0C09, 0);
        EXPECT_EQ(state(), TXOP_IDLE);
    }
}

TEST_F(TxopTest, ProgressWithoutTheTransmitBitsEndsAsAResultAndWithThemKeepsRunning) {
    ASSERT_EQ(start(0, 0), 1u);
    notify(0x0C0A, 0x40);
    EXPECT_EQ(state(), TXOP_IDLE) << "0x40 ends the operation (code 11)";
    for (u32 v : {0x10u, 0x20u, 0x80u}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(start(0, 0), 1u);
        notify(0x0C0A, v);
        EXPECT_EQ(state(), TXOP_TRANSMITTING);
        notify(0x0C08, 0x1);
        EXPECT_EQ(state(), TXOP_IDLE);
    }
}

TEST_F(TxopTest, AFailedTransmissionIsReissuedAtOnceOrAfterABackOffOfHalfASecondToFiveSeconds) {
    ASSERT_EQ(start(0, 0), 1u);
    notify(0x0C0A, 0x10);
    ASSERT_EQ(state(), TXOP_TRANSMITTING);
    notify(0x0C0E, 0);  // call control failed it: reissued at once
    EXPECT_EQ(state(), TXOP_ISSUED);
    EXPECT_EQ(g_cp.size(), 2u);
    for (int i = 0; i < 20; ++i) {
        notify(0x0C0A, 0x10, 0);  // the operation's registration ends with its progress
        ASSERT_EQ(state(), TXOP_TRANSMITTING);
        in_pers([] { txop_retry(0); });
        u32 ms = 0;
        in_pers([&ms] { ms = txop_backoff_ms(); });
        EXPECT_GE(ms, TXOP_BACKOFF_MIN_MS);
        EXPECT_LT(ms, TXOP_BACKOFF_BELOW_MS);
        EXPECT_EQ(state(), TXOP_REISSUE);
        const size_t sent = g_cp.size();
        advance(ms + 20);
        EXPECT_EQ(state(), TXOP_ISSUED);
        EXPECT_EQ(g_cp.size(), sent + 1);
    }
    notify(0x0C09, 0);
}

// The receive gate opens at the end of every received call and asks for a retry whether or not
// a transmission waits: with none transmitting there is nothing to retry and nothing to record.
TEST_F(TxopTest, ARetryWithNothingTransmittingChangesNothingAndRecordsNothing) {
    evlog_test_clear();
    in_pers([] { txop_retry(1); });
    EXPECT_EQ(state(), TXOP_IDLE);
    ASSERT_EQ(start(0, 0), 1u);
    ASSERT_EQ(state(), TXOP_ISSUED);
    const size_t sent = g_cp.size();
    in_pers([] { txop_retry(1); });
    EXPECT_EQ(state(), TXOP_ISSUED);
    EXPECT_EQ(g_cp.size(), sent);
    EXPECT_FALSE(evlog_test_seen(TXOP_EVLOG_LATE));
    notify(0x0C09, 0);
}

TEST_F(TxopTest, ACancelWaitsForCallControlThenAborts) {
    ASSERT_EQ(start(0, 1), 1u);
    u32 r = 9;
    in_pers([&r] { r = txop_cancel(); });
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(state(), TXOP_CANCEL);
    EXPECT_EQ(g_cancelled, 1u);
    notify(0x0C09, 0);  // started after all: aborted
    EXPECT_EQ(state(), TXOP_IDLE);
    EXPECT_EQ(g_done, 1u);
    in_pers([&r] { r = txop_cancel(); });
    EXPECT_EQ(r, 0u);
}

}  // namespace
