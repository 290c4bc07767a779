// tests/callctl/cp_status_test.cpp: the trunking status records: built only while their flag is
// on and the command interface is open, the site list's home record, one record per site of the
// home system and one prompt, the fixed form of the current-site record before any RFSS status,
// and a site record whose every value is at its widest arrives whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_status.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "tests/runtime/task_fixture.h"

namespace {

struct Out {
    bool open = true;
    std::vector<std::string> frames;  // "~" + text, or "." for a prompt
    std::vector<CpStatusSite> sites;
    std::vector<bool> home;
    u32 rfss_valid = 0;
};
Out &out() {
    static Out o;
    return o;
}

const CpStatusOps kOps = {
    .sci_open = [] { return out().open ? 1u : 0u; },
    .send_frame =
        [](u8 ident, u16 length, const u8 *text) {
            out().frames.push_back(std::string(1, static_cast<char>(ident)) +
                                   std::string(reinterpret_cast<const char *>(text), length));
        },
    .send_prompt = [] { out().frames.push_back("."); },
    .home_system =
        [](u32 *wacn, u16 *system_id) {
            *wacn = 0xBEE00;
            *system_id = 0x2A1;
        },
    .site_count = [] { return static_cast<u32>(out().sites.size()); },
    .site_entry =
        [](u32 i, CpStatusSite *s) {
            *s = out().sites[i];
            return out().home[i] ? 1u : 0u;
        },
    .site_status_valid = [] { return out().rfss_valid; },
    .site_rfss = [] { return u8{0x01}; },
    .site_id = [] { return u8{0x1b}; },
    .site_lra = [] { return u8{0x05}; },
    .site_class = [] { return u8{0x70}; },
    .dsp_metric_c = [] { return u16{123}; },
    .site_active_net = [] { return 1u; },
};

void ignore(TaskMessage *) {}

class CpStatusTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, ignore);
        out() = Out{};
        in_cp([] {
            cp_status_reset_for_tests();
            cp_status_set_ops(&kOps);
            cp_chanstate_reset();
            cp_chanstate_modify()->site_nac = 0x293;
        });
    }
    void TearDown() override {
        in_cp([] { cp_status_reset_for_tests(); });
        TaskTest::TearDown();
        regbus_detach_all();
    }
    static void in_cp(void (*fn)(void)) {
        void *p = msg_alloc_call(TASK_CP, [](void *payload) {
            void (*f)(void);
            std::memcpy(&f, payload, sizeof f);
            f();
        }, sizeof fn);
        std::memcpy(p, &fn, sizeof fn);
        msg_post(TASK_CP);
        run();
    }
};

}  // namespace

TEST_F(CpStatusTest, NothingIsBuiltWhileTheFlagIsOffOrTheInterfaceIsClosed) {
    cp_status_post_sites();
    cp_status_post_site();
    cp_status_post_reg();
    run();
    EXPECT_TRUE(out().frames.empty());
    cp_status_enable_sites(1);
    cp_status_enable_site(1);
    cp_status_enable_reg(1);
    out().open = false;
    cp_status_post_sites();
    cp_status_post_site();
    cp_status_post_reg();
    run();
    EXPECT_TRUE(out().frames.empty());
}

TEST_F(CpStatusTest, TheSiteListIsTheHomeRecordThenOneRecordPerHomeSiteThenThePrompt) {
    out().sites = {{1, 0x1b, 1, 851'012'500, 7, 3, 42, 2, 1, 5},
                   {2, 0x03, 1, 852'000'000, 1, 1, 1, 1, 1, 1},
                   {3, 0xc4, 0, 0, 9, 9, 77, 0, 0, 6}};
    out().home = {true, false, true};
    cp_status_enable_sites(1);
    cp_status_post_sites();
    run();
    ASSERT_EQ(out().frames.size(), 4u);
    EXPECT_EQ(out().frames[0].size(), 1u + 1 + 8 + 1 + 5 + 1 + 3);
    EXPECT_EQ(out().frames[0].substr(0, 2), "~S");
    EXPECT_EQ(out().frames[0].substr(10), "Wbee00S2a1");
    EXPECT_EQ(out().frames[1], "~sI011bF851012500P7T3S0042D0R2A1V5");
    EXPECT_EQ(out().frames[2], "~sI03c4F000000000P9T9S9999D0R8A8V0");  // not valid
    EXPECT_EQ(out().frames[3], ".");
    // No site of the home system: the home record alone.
    out().frames.clear();
    out().home = {false, false, false};
    cp_status_post_sites();
    run();
    ASSERT_EQ(out().frames.size(), 2u);
    EXPECT_EQ(out().frames[1], ".");
}

TEST_F(CpStatusTest, ASiteRecordWithTheWidestValuesIsWhole) {
    out().sites = {{0xff, 0xff, 1, 4'294'967'295u, INT_MIN, INT_MIN, 65535, INT_MIN, INT_MIN, INT_MIN}};
    out().home = {true};
    cp_status_enable_sites(1);
    cp_status_post_sites();
    run();
    ASSERT_EQ(out().frames.size(), 3u);
    EXPECT_EQ(out().frames[1], "~sIffffF4294967295P-2147483648T-2147483648S65535D0R-2147483648A-2147483648"
                               "V-2147483648");
}

TEST_F(CpStatusTest, TheCurrentSiteRecordHasItsFixedFormBeforeAnyRfssStatus) {
    cp_status_enable_site(1);
    cp_status_post_site();
    run();
    ASSERT_EQ(out().frames.size(), 2u);
    EXPECT_EQ(out().frames[0].substr(0, 2), "~c");
    EXPECT_EQ(out().frames[0].substr(10), "I0000L00C00S0N000A0");
    EXPECT_EQ(out().frames[1], ".");
    out().frames.clear();
    out().rfss_valid = 1;
    cp_status_post_site();
    run();
    ASSERT_EQ(out().frames.size(), 2u);
    EXPECT_EQ(out().frames[0].substr(10), "I011bL05C70S123N293A1");
}

TEST_F(CpStatusTest, TheRegistrationRecordCarriesUnitGroupAndAnnouncementGroup) {
    cp_status_enable_reg(1);
    cp_status_post_reg();
    run();
    ASSERT_EQ(out().frames.size(), 2u);
    EXPECT_EQ(out().frames[0].substr(0, 2), "~r");
    EXPECT_EQ(out().frames[0].substr(10), "U000000G0000A0000");  // not registered
    EXPECT_EQ(out().frames[1], ".");
    // Switched off again: nothing.
    out().frames.clear();
    cp_status_enable_reg(0);
    cp_status_post_reg();
    run();
    EXPECT_TRUE(out().frames.empty());
}
