// tests/services/txstat_test.cpp: the transmit status on the PERS side: a transmission's start and
// end as UI message 0x1C72 (fixed bytes), an end without a start, the periodic timer handed back
// to call control, and the 0x0C04/0x0C05 condition reported only once it has held for 50 ms.
#include "services/txstat.h"

#include <gtest/gtest.h>

#include "board/platform_table.h"
#include "tests/services/dreq_fixture.h"

namespace {

// The PERS task hands call control's transmit notifications to the transmit status and keeps
// every other message; the CP task keeps what it is sent.
class TxstatTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        in_pers([] { txstat_reset(); });
        pers().clear();
    }
    // A notification, handled as the PERS task's handler hands it over.
    static void notify(MessageId id, Bytes body = {}, u16 length = 12) {
        Bytes raw(std::max<size_t>(length, 8 + body.size()), 0);
        const TaskMessage head{static_cast<u16>(raw.size()), id, MSG_KIND_INLINE};
        std::memcpy(raw.data(), &head, sizeof head);
        std::copy(body.begin(), body.end(), raw.begin() + 8);
        in_pers([raw] {
            const TaskMessage *m = reinterpret_cast<const TaskMessage *>(raw.data());
            switch (m->id) {
            case 0x0C01: txstat_on_periodic_timer(); return;
            case 0x0C04: txstat_on_condition(0); return;
            case 0x0C05: txstat_on_condition(1); return;
            case 0x0C06: txstat_on_tx_end(); return;
            case 0x0C07: txstat_on_tx_start(m); return;
            default: return;
            }
        });
    }
    static std::vector<Bytes> kept(MessageId id) {
        std::vector<Bytes> out;
        for (const Bytes &m : pers()) {
            if (id_of(m) == id) {
                out.push_back(m);
            }
        }
        return out;
    }
    static Bytes body(const Bytes &m) { return Bytes(m.begin() + 8, m.end()); }
};

}  // namespace

TEST_F(TxstatTest, StartAndEndReachTheUserInterface) {
    notify(0x0C07, {0, 1});
    EXPECT_EQ(txstat_is_transmitting(), 1);
    notify(0x0C06, {0});
    EXPECT_EQ(txstat_is_transmitting(), 0);
    notify(0x0C06, {0});  // an end without a start still runs the end processing
    const std::vector<Bytes> ui = kept(TXSTAT_MSG_UI);
    ASSERT_EQ(ui.size(), 3u);
    for (const Bytes &m : ui) {
        ASSERT_EQ(m.size(), TXSTAT_UI_BYTES);
    }
    const u8 node = board_local_platform();
    const u8 sub = board_local_sub_id();
    EXPECT_EQ(body(ui[0]), (Bytes{0x04, 0x02, node, sub, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(body(ui[1]), (Bytes{0x04, 0x02, node, sub, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(body(ui[2]), body(ui[1]));
}

TEST_F(TxstatTest, APeriodicTimerWithoutAFeatureValueGoesBackToCallControl) {
    notify(0x0C01, {0});
    EXPECT_EQ(sent_to_cp(TXSTAT_MSG_PERIODIC_TO_CP).size(), 1u);
    EXPECT_TRUE(kept(TXSTAT_MSG_UI).empty());
}

TEST_F(TxstatTest, TheConditionIsReportedOnlyOnceItHeldForFiftyMilliseconds) {
    notify(0x0C05, {0});
    EXPECT_TRUE(txstat_condition_pending());
    kernel_advance_ms(49);
    run();
    EXPECT_TRUE(kept(0x1C86).empty());
    kernel_advance_ms(20);
    run();
    ASSERT_EQ(kept(0x1C86).size(), 1u);
    const Bytes on = kept(0x1C86)[0];
    EXPECT_EQ(Bytes(on.begin() + 20, on.begin() + 24), (Bytes{0, 0, 0, 1})) << "code 1: on";
    EXPECT_FALSE(txstat_condition_pending());

    notify(0x0C05, {0});  // the same value again changes nothing
    EXPECT_FALSE(txstat_condition_pending());

    // Off and back on within the settle time cancel each other: nothing is reported.
    pers().clear();
    notify(0x0C04, {0});
    kernel_advance_ms(20);
    run();
    notify(0x0C05, {0});
    kernel_advance_ms(200);
    run();
    EXPECT_TRUE(kept(0x1C86).empty());
    EXPECT_EQ(txstat_condition(), 1);

    notify(0x0C04, {0});
    kernel_advance_ms(60);
    run();
    ASSERT_EQ(kept(0x1C86).size(), 1u);
    const Bytes off = kept(0x1C86)[0];
    EXPECT_EQ(Bytes(off.begin() + 20, off.begin() + 24), (Bytes{0, 0, 0, 2})) << "code 2: off";
}
