// tests/keys/kmm_delayed_test.cpp: the delayed acknowledgement: message 7 goes out after a
// random 60 to 3600 s on the virtual clock with every entry held, oldest first; the ring keeps
// the last eight; an entry is one (RSI, number) pair; sending now replaces the wait.
#include "keys/kmm_delayed.h"
#include "keys/kmm_tables.h"
#include "tests/keys/kmm_session_fixture.h"

namespace {

class KmmDelayedTest : public KmmSessionTest {
  protected:
    void SetUp() override {
        KmmSessionTest::SetUp();
        open(KMM_TRANSPORT_KFD);
    }
    static void record(u32 rsi, u32 mn, u8 status = 0) {
        kmm_delayed_ack_record(rsi, 0x10, mn, status);
    }
    // The bodies of the messages 7 sent.
    std::vector<KmmBytes> acks() {
        std::vector<KmmBytes> out;
        for (const auto &s : transport().sent) {
            if (s.bytes[0] == KMM_ID_DELAYED_ACK) {
                const size_t head = KMM_HEADER_FIXED_BYTES + kmm_message_number_bytes(s.bytes[3]);
                out.emplace_back(s.bytes.begin() + static_cast<long>(head),
                                 s.bytes.begin() + static_cast<long>(kmm_mac_field_start(s.bytes)));
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(KmmDelayedTest, AcknowledgementGoesAfterARandomWaitWithinItsBounds) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        transport() = {};
        const u64 start = khw_now_ns() / 1'000'000;
        in_pers([] {
            record(0x123456, 0x21, 3);
            kmm_delayed_ack_schedule();
        });
        kernel_advance_ms(KMM_DELAYED_MIN_MS - 100);
        EXPECT_TRUE(acks().empty()) << "sent before the shortest wait";
        kernel_advance_ms(KMM_DELAYED_MAX_MS - KMM_DELAYED_MIN_MS + 200);
        ASSERT_EQ(acks().size(), 1u);
        const u64 at = transport().sent[0].time_ms - start;
        EXPECT_GE(at, KMM_DELAYED_MIN_MS);
        EXPECT_LE(at, KMM_DELAYED_MAX_MS + 50);
        EXPECT_EQ(acks()[0], (KmmBytes{1, 0x12, 0x34, 0x56, 0x21, 3})) << "the ring is not emptied";
        EXPECT_FALSE(kmm_delayed_ack_scheduled());
    }
}

TEST_F(KmmDelayedTest, EntryIsOnePairOfRsiAndNumber) {
    in_pers([] {
        record(0x000100, 5);
        record(0x000200, 5);  // the same number from another RSI
        record(0x000100, 5);  // listed already
        kmm_delayed_ack_record(0x000300, 0, 6, 0);  // no number: nothing to acknowledge
    });
    EXPECT_EQ(kmm_delayed_ack_count(), 2u);
}

TEST_F(KmmDelayedTest, RingKeepsTheLastEightOldestFirstAndSendingNowReplacesTheWait) {
    in_pers([] {
        kmm_delayed_ack_send_now();  // nothing scheduled: nothing sent
        for (u32 i = 0; i < 10; ++i) {
            record(0x000100, i, static_cast<u8>(i));
        }
        kmm_delayed_ack_schedule();
        kmm_delayed_ack_schedule();
        kmm_delayed_ack_send_now();
    });
    ASSERT_EQ(acks().size(), 1u);
    KmmBytes expected = {8};
    for (u8 i = 2; i < 10; ++i) {
        expected.insert(expected.end(), {0x00, 0x01, 0x00, i, i});
    }
    EXPECT_EQ(acks()[0], expected);
    kernel_advance_ms(KMM_DELAYED_MAX_MS + 1000);
    EXPECT_EQ(acks().size(), 1u) << "the wait was replaced, not added to";
}

TEST_F(KmmDelayedTest, FacilitysHelloIsAnsweredBeforeThePendingAcknowledgement) {
    in_pers([] {
        record(0x000100, 1);
        kmm_delayed_ack_schedule();
    });
    deliver(kmm_frame(KMM_ID_HELLO, 0x80, unit_rsi(), kmf_rsi(), 0, {1}));
    ASSERT_EQ(transport().sent.size(), 2u);
    EXPECT_EQ(transport().sent[0].bytes[0], KMM_ID_HELLO);
    EXPECT_EQ(transport().sent[1].bytes[0], KMM_ID_DELAYED_ACK);
}
