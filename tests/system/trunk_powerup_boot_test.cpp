// tests/system/trunk_powerup_boot_test.cpp: a radio whose power-up selection is the trunked
// channel (record 145: mode 1, entry 3 of the default configuration, channel 2 on network 2)
// comes up on it against the air's trunked sites: once the site machine holds a control channel
// the channel manager tells the radio services the channel is settled (once), which ends the
// power-up channel request; the radio services' channel context is the trunked network's, and
// the radio registers and affiliates with the serving site.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_machine.h"
#include "services/dreq_queue.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/trunk_boot.h"

namespace {

struct Shared {
    u32 step;
    u32 settled;
    u32 profile;
    u32 network_type;
    u32 reg_state;
    u32 request_state;  // the data request machine's state of the power-up channel request
    u32 pending_talkgroup;
    u32 affiliated_talkgroup;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int power_up_on_the_trunked_channel(void) {
    Shared &s = *shared();
    s.step = 1;
    const bool settled = boot_settled();
    s.settled = chan_manager_view_for_tests().settled;
    s.profile = in_task(TASK_PERS, [] { return u32{chan_get_profile()}; });
    s.network_type = in_task(TASK_PERS, [] { return chan_get_network_type(); });
    if (!settled) {
        return 1;
    }
    s.step = 2;
    const bool ok = wait_for(affiliated, 40'000);
    s.reg_state = in_task(TASK_CP, [] { return cp_reg_state(); });
    if (!ok) {
        return 2;
    }
    kthread_delay(500);  // later acquisitions of the same selection settle nothing more
    s.settled = chan_manager_view_for_tests().settled;
    s.request_state = in_task(TASK_PERS, [] { return dreq_get_state(dreq_get_starting()); });
    s.pending_talkgroup = in_task(TASK_PERS, [] { return u32{ids_get_pending_talkgroup()}; });
    s.affiliated_talkgroup =
        in_task(TASK_PERS, [] { return u32{p25app_get_affiliated_talkgroup()}; });
    s.step = 3;
    return 0;
}

// The default configuration with the power-up selection "entry 3" (the trunked channel).
std::string trunked_power_up_configuration() {
    std::string cfg = codeplug::default_text();
    const std::string instance = "  instance 0\n    3 = 1\n";
    const size_t at = cfg.find(instance, cfg.find("record 145 "));
    if (at == std::string::npos) {
        return "";
    }
    cfg.insert(at + instance.size(), "    0 = 1\n    1 = 3\n");
    return cfg;
}

class TrunkPowerUpBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
        board.emplace(o);
    }

    bool air_log_has(const char *text) {
        std::ifstream log(board->state_dir() + "/air-log");
        for (std::string line; std::getline(log, line);) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(TrunkPowerUpBoot, ARadioThatPowersUpOnTheTrunkedChannelSettlesAndRegisters) {
    const std::string cfg = trunked_power_up_configuration();
    ASSERT_FALSE(cfg.empty());
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(power_up_on_the_trunked_channel);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.profile, kTrunkedChannel);
    EXPECT_EQ(s.network_type, 3u);
    ASSERT_EQ(s.step, 3u) << "settled " << s.settled << ", registration state " << s.reg_state;
    EXPECT_EQ(s.settled, 1u);
    // The radio services heard it: the power-up channel request is done with.
    EXPECT_EQ(s.request_state, DREQ_ACTIVE);
    // The radio services' group selection is the group the radio affiliated with.
    EXPECT_NE(s.affiliated_talkgroup, 0u);
    EXPECT_EQ(s.pending_talkgroup, s.affiliated_talkgroup);
    EXPECT_TRUE(air_log_has("< U_REG_REQ wacn=BEE00 sys=123 unit=1001"));
    EXPECT_TRUE(air_log_has("> GRP_AFF_RSP accept"));
}

}  // namespace
