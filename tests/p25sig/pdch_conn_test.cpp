// The data connection stage on its own, with stage tables and radio services of the test's own:
// the conventional request through the data access client (request word and channel), its answer
// up or refused, the services letting go of a running connection (it ends) and of a stop (it
// completes), a connection started again while up, a stop while idle, a closed configuration
// (packet data off, never a stop of the radio), and the trunked start without data service.
#include <string>
#include <vector>

#include "tests/p25sig/pdch_conn_fixture.h"

namespace {

using namespace pdch_conn_fixture;

PdchEntryParams conv(u32 mode, u32 word, u32 value, u8 flag) {
    PdchEntryParams p{};
    p.form = 0;
    p.access = PdchAccessParams{0, 1, mode, word, value, flag};
    return p;
}

class PdchConnTest : public PdchConnFixture {
  protected:
    void SetUp() override { open_connection(0); }  // conventional services
    static void start(const PdchEntryParams &p) {
        static PdchEntryParams params;
        params = p;
        in_pers([] { pdch_conn_start(1, &params); });
    }
    static u32 state() {
        u32 s = 0;
        in_pers([&s] { s = pdch_conn_view().state; });
        return s;
    }
};

TEST_F(PdchConnTest, AConventionalLinkRequestAsksTheDataAccessClientAndStopsThroughIt) {
    EXPECT_EQ(g_log, std::vector<std::string>{"register"});
    g_log.clear();
    start(conv(PDCH_MODE_CONV_LINK, 0, 0, 1));
    in_pers([] { pdch_conn_on_dacc_result(1, 0); });
    EXPECT_EQ(state(), u32{PDCH_CONN_UP});
    start(conv(PDCH_MODE_CONV_LINK, 0, 0, 1));  // up already: reported up again
    in_pers([] { pdch_conn_stop(PDCH_REL_CLIENT, 0); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"request 0,0", "up", "up", "release", "stopped"}));
    EXPECT_EQ(state(), u32{PDCH_CONN_IDLE});

    // Request word 1 names the channel in the value.
    g_log.clear();
    start(conv(PDCH_MODE_CONV_LINK, 1, 0x20005, 1));
    in_pers([] { pdch_conn_on_dacc_result(0, 2); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"request 1,5", "stopped", "failed 0,2"}));
}

TEST_F(PdchConnTest, TheServicesLettingGoEndARunningConnectionAndCompleteAStop) {
    start(conv(PDCH_MODE_CONV_LINK, 0, 0, 1));
    in_pers([] { pdch_conn_on_dacc_result(1, 0); });
    g_log.clear();
    in_pers([] { pdch_conn_on_dacc_ended(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"release", "stopped", "ended"}));

    // A stop whose release the services answer later completes with that answer.
    Services::answer_release = false;
    start(conv(PDCH_MODE_CONV_LINK, 0, 0, 1));
    in_pers([] { pdch_conn_on_dacc_result(1, 0); });
    g_log.clear();
    in_pers([] { pdch_conn_stop(PDCH_REL_LINK_LOST, 0); });
    EXPECT_EQ(state(), u32{PDCH_CONN_STOPPING});
    in_pers([] { pdch_conn_stop(PDCH_REL_CLIENT, 0); });  // a stop is running: nothing
    in_pers([] { pdch_conn_on_dacc_released(); });
    EXPECT_EQ(g_log, (std::vector<std::string>{"release", "stopped"}));

    // While idle a stop only reports.
    g_log.clear();
    in_pers([] { pdch_conn_stop(PDCH_REL_UNUSED, 0); });
    EXPECT_EQ(g_log, std::vector<std::string>{"stopped"});
}

// The configuration is outside input: without an open configuration packet data is off, and a
// request without the client's flag fails with {2, 0} (no data service) and an event.
TEST_F(PdchConnTest, WithoutConfigurationARequestFailsWithNoDataService) {
    start(conv(PDCH_MODE_SNDCP, 0, 0, 0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"register", "stopped", "failed 2,0"}));
    EXPECT_TRUE(evlog_test_seen(PDCH_EVLOG_CONN_NO_DATABASE));
    g_log.clear();
    start(conv(PDCH_MODE_CONV_LINK, 1, 3, 0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"stopped", "failed 2,0"}));
}

TEST_F(PdchConnTest, ATrunkedStartWithoutDataServiceFails) {
    Services::trunked = 1;
    g_log.clear();
    start(conv(PDCH_MODE_SNDCP, 0x123456, 0, 0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"stopped", "failed 2,0"}));
    in_pers([] { EXPECT_EQ(pdch_conn_trunked(), 1); });
}

}  // namespace
