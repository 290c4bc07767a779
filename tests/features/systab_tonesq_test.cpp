// tests/features/systab_tonesq_test.cpp: the tone-squelch switch in the CP task: without a table
// network engaging and releasing do nothing; the forced engage asks nothing of the network and
// tells PERS once.
#include <cstring>

#include "features/signalling/sigprof.h"
#include "features/signalling/systab.h"
#include "tests/callctl/cp_fixture.h"

namespace {

u32 g_holds = 0;

class ToneSquelchTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_holds = 0;
        SystabOps ops{};
        ops.rx_hold = [](u8) { ++g_holds; };
        in_cp([ops] {
            systab_set_ops(&ops);
            systab_set_table_network(1, 0);
        }, 1);
        pers().clear();
    }
    void TearDown() override {
        in_cp([] {
            systab_set_ops(nullptr);
            systab_set_table_network(0, 0);
            feat_sigprof_set_monitor(1);
        }, 1);
        CpTest::TearDown();
    }
};

}  // namespace

TEST_F(ToneSquelchTest, WithoutATableNetworkOnlyTheForcedEngageActs) {
    in_cp([] {
        systab_set_table_network(0, 0);
        feat_sigprof_set_monitor(0);
        systab_tonesq_toggle();  // an engage
    }, 1);
    EXPECT_EQ(feat_sigprof_get_monitor(), 0);
    in_cp([] {
        feat_sigprof_set_monitor(1);
        systab_tonesq_release();
    }, 1);
    EXPECT_EQ(feat_sigprof_get_monitor(), 1);
    EXPECT_EQ(pers().size(), 0u) << "no table network: nothing to tell";
    EXPECT_EQ(g_holds, 0u);

    in_cp([] {
        feat_sigprof_set_monitor(0);
        systab_tonesq_force_engage();
        systab_tonesq_force_engage();  // already engaged: nothing more
    }, 1);
    EXPECT_EQ(feat_sigprof_get_monitor(), 1);
    EXPECT_EQ(pers_count(SYSTAB_NOTE_TONESQ_ON), 1u);
}
