// The data-channel call sequencers on the data request machine of the PERS task (with the home
// base request in the chain, as in the radio): the kinds a result position gives, a direct run
// that only asks for data access (granted at once on an idle queue, it ends as a success without
// a call), and the arbiter's second submit that cancels the active run once and starts the
// pending one after the active run's result message.
#include "services/dseq.h"
#include "tests/services/dreq_fixture.h"
#include "services/txop.h"
#include "features/feat_appf.h"

namespace {

class DseqTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        in_pers([] {
            dseq_reset_for_tests();
            txop_reset_for_tests();
            u32 base = 0;
            ASSERT_EQ(dreq_submit(base_record(100), &base), 0);  // the home base, as in the radio
        });
        run();
    }
    void TearDown() override {
        in_pers([] {
            dseq_reset_for_tests();
            txop_reset_for_tests();
        });
        DreqTest::TearDown();
    }
    static std::vector<u32> results(MessageId id) {
        std::vector<u32> ids;
        for (const Bytes &m : pers()) {
            if (id_of(m) == id) {
                u32 v = 0;
                std::memcpy(&v, m.data() + 8, 4);
                ids.push_back(v);
            }
        }
        return ids;
    }
    static DseqDirectStart access_only(u32 id) {
        DseqDirectStart d{};
        d.request_id = id;
        d.rerequest_channel = 0xFFFF;
        d.request_channel = 0xFFFF;
        d.word = 1;
        d.build_mode = 0;
        return d;
    }
};

TEST(DseqKinds, ResultPositionsGiveTheirKinds) {
    const u32 direct[] = {0, 1, 5, 0, 8, 8, 8, 8, 8, 0, 7, 0, 0};
    const u32 service[] = {0, 1, 6, 0, 9, 9, 9, 9, 9, 9, 8, 2, 9};
    for (u32 p = 0; p < 13; ++p) {
        EXPECT_EQ(dseq_direct_kind(p), direct[p]) << p;
        EXPECT_EQ(dseq_service_kind(p), service[p]) << p;
    }
    EXPECT_EQ(dseq_direct_kind(13), 0u);
    EXPECT_EQ(dseq_service_kind(40), 0u);
}

TEST_F(DseqTest, AnAccessOnlyRunEndsWithOneSuccessMessage) {
    u32 r = 9;
    in_pers([&r] { r = dseq_service_cancel() + dseq_direct_cancel(); });
    EXPECT_EQ(r, 0u) << "idle sequencers have nothing to cancel";
    in_pers([] {
        const DseqDirectStart d = access_only(3);
        dseq_submit_direct(&d);
    }, 100);
    run();
    u32 state = 99;
    in_pers([&state] { state = dseq_direct_state(); });
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(results(DSEQ_MSG_SUCCESS), std::vector<u32>{3});
    EXPECT_TRUE(results(DSEQ_MSG_CANCELLED).empty());
    EXPECT_TRUE(results(DSEQ_MSG_FAILED).empty());
}

TEST_F(DseqTest, ARunBuiltFromAnUnconfirmedDataAccessStateEndsWithoutACall) {
    // Build mode 1 on the home base's access, whose target is none: no call is built, the run
    // ends as a success and nothing goes to call control.
    evlog_test_clear();
    in_pers([] {
        DseqDirectStart d = access_only(4);
        d.build_mode = 1;
        dseq_submit_direct(&d);
    }, 100);
    run();
    EXPECT_EQ(results(DSEQ_MSG_SUCCESS), std::vector<u32>{4});
    EXPECT_TRUE(sent_to_cp(FEAT_CP_OP_SIGNAL).empty()) << "no operation request";
    EXPECT_TRUE(evlog_test_seen(DSEQ_EVLOG_UNEXPECTED));
}

TEST_F(DseqTest, ASecondSubmitCancelsTheActiveRunOnceAndStartsAfterItsResult) {
    // A run that waits for its call block (build mode 2, none given) stays active.
    in_pers([] {
        DseqDirectStart d = access_only(3);
        d.build_mode = 2;
        dseq_submit_direct(&d);
    }, 100);
    run();
    u32 active = 0, second = 9;
    in_pers([&] {
        active = dseq_direct_active_with(3);
        const DseqDirectStart d = access_only(9);
        second = dseq_direct_start(&d);
    });
    ASSERT_EQ(active, 1u);
    EXPECT_EQ(second, 0u) << "a start while running is refused";
    // The arbiter: the active run is cancelled (0x1405 for id 3), then the pending one runs.
    in_pers([] {
        const DseqDirectStart d = access_only(4);
        dseq_submit_direct(&d);
    }, 100);
    run();
    kernel_advance_ms(100);
    run();
    EXPECT_EQ(results(DSEQ_MSG_CANCELLED), std::vector<u32>{3});
    EXPECT_EQ(results(DSEQ_MSG_SUCCESS), std::vector<u32>{4});
    u32 none = 0;
    in_pers([&none] { none = dseq_none_active(); });
    EXPECT_EQ(none, 1u);
}

}  // namespace
