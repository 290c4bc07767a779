// tests/system/trunk_rereg_boot_test.cpp: the booted radio registers again on the trunked
// network's serving site once the registration period the site broadcasts (SYS_SRV_BCST) has
// run out, and not before. The site broadcasts a period of one step (30 minutes), so the radio
// asks again four hours and thirty minutes after the site last answered it.
//
// A radio whose trunked network and selected group ask for the channel return (network 2 returns
// after one minute to the group's conventional channel 1) leaves the trunked channel once every
// site has been silent for that minute, and not before.
//
// Only the serving site of the air's three (sim/air/scenarios/trunk_sites.air) is on the air:
// hours of one control channel are what the radio hears, and the air log and DSP trace keep their
// files open, so the run costs seconds of wall time per virtual hour.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "platform/hw/line_log.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/p25app_emerg.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/config_record.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 kPeriodOctet = 1;                      // one step of 30 minutes
constexpr double kBaseS = 4 * 3600.0;                // four hours
constexpr double kPeriodS = kBaseS + kPeriodOctet * 30 * 60.0;

struct Shared {
    u32 step;
    u32 period_min;  // call control's re-registration period once affiliated
    u32 reg_state;   // at the end
    u32 silent_profile;    // the channel when the sites fell silent
    u32 returned_after_s;  // seconds of silence until the channel changed (0: never)
    u32 returned_profile;
    u32 band_scan;       // in: the hunt tells of a band scan once the sites are silent
    u32 emergency;       // in: an emergency is active once the sites are silent
    u32 running_on_air;  // the return timer ran while the sites were on the air
    u32 on_air_profile;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Registered and affiliated on the serving site, then the radio sits on its control channel
// for the whole period and a little more.
int registered_for_hours(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    std::string reply;
    const std::vector<std::string> lines = {"site silence 0 on", "site silence 2 on",
                                            "site period 1 " + std::to_string(kPeriodOctet)};
    for (const std::string &line : lines) {
        if (!sim::air::command(line, &reply)) {
            return 3;
        }
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    s.step = 1;
    kthread_delay(100);
    s.period_min = in_task(TASK_CP, [] { return cp_reg_rereg_period_min(); });
    // The period and 20 s more: the re-registration, its answer and the affiliation after it.
    kthread_delay(static_cast<u32>((kPeriodS + 20) * 1000 / KCLOCK_TICK_MS));
    s.reg_state = reg_state();
    s.step = 2;
    return 0;
}

constexpr u16 kReturnChannel = 1;
constexpr u32 kReturnMinutes = 1;

// The default configuration with the channel return: network 2's 0x1E607 and the talkgroup
// record 0's 0x1CA08 and 0x1CA09 (the talkgroup records declared with their fields up to 9).
std::string return_configuration() {
    std::string cfg = config_with_record(codeplug::default_text(), 1, 202,
                                         R"(record 202                      # talkgroups, sorted by list, then talkgroup
  fields 10
  field 0 bits 32               # WACN (trunked only; 0: the network's)
  field 1 bits 16               # system id (trunked only; 0: the network's)
  field 2 bits 16               # talkgroup
  field 3 bits 16               # talkgroup list (a network's field 0x1154F)
  field 4 bits 16               # its name node (record 73)
  fields 5-7 bits 16
  field 8 bits 8
  field 9 bits 16
  instance 0
    2 = 1
    4 = 100
    8 = 1
    9 = )" + std::to_string(kReturnChannel) + "\n");
    const std::string network = "  instance 2                    # network 2";
    const size_t n = cfg.find(network, cfg.find("record 230 "));
    if (n == std::string::npos) {
        return "";
    }
    cfg.insert(cfg.find('\n', n) + 1, "    7 = " + std::to_string(kReturnMinutes) + "\n");
    return cfg;
}

u32 profile(void) {
    return in_task(TASK_PERS, [] { return u32{chan_get_profile()}; });
}

// Affiliated on the trunked channel, then every site falls silent (and, when the case says so, a
// band scan begins or an emergency is active); the profile is sampled every second for three return times.
int sites_fall_silent(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    kthread_delay(100);
    s.step = 1;
    // Three return times on the air: the link is known at every expiry, so the radio stays.
    kthread_delay(3 * kReturnMinutes * 60 * 1000 / KCLOCK_TICK_MS);
    s.running_on_air = in_task(TASK_PERS, [] { return p25app_chan_return_running() ? 1u : 0u; });
    s.on_air_profile = profile();
    std::string reply;
    for (const char *line : {"site silence 0 on", "site silence 1 on", "site silence 2 on"}) {
        if (!sim::air::command(line, &reply)) {
            return 3;
        }
    }
    s.silent_profile = profile();
    if (s.band_scan != 0) {
        p25app_post_hunt_changed();  // as the hunt tells when its band scan begins
    }
    if (s.emergency != 0) {
        in_task(TASK_PERS, [] {
            p25app_emergency_post(1);
            return 0u;
        });
    }
    for (u32 second = 1; second <= 3 * 60 && s.returned_after_s == 0; ++second) {
        kthread_delay(1000 / KCLOCK_TICK_MS);
        if (profile() != kTrunkedChannel) {
            s.returned_after_s = second;
            s.returned_profile = profile();
        }
    }
    s.step = 2;
    return 0;
}

class TrunkReregBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override { fresh_board(codeplug::default_images()); }

    // A board of its own, programmed with images, before its first power-up.
    void fresh_board(const codeplug::Images &images) {
        std::memset(shared(), 0, sizeof(Shared));
        trunk_sites_board(board, images);
    }

    // The times (s) of the air log's lines that contain the text: the older file first (the log
    // is kept to a size, and hours of a control channel fill more than one file).
    std::vector<double> times_of(const char *text) {
        std::vector<double> out;
        for (const char *name : {"/air-log.1", "/air-log"}) {
            std::ifstream log(board->state_dir() + name);
            for (std::string line; std::getline(log, line);) {
                if (line.find(text) != std::string::npos) {
                    out.push_back(std::stod(line.substr(0, line.find(' '))));
                }
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(TrunkReregBoot, TheRadioRegistersAgainOnceTheBroadcastPeriodHasRunOut) {
    // Hours of a control channel: the whole air log in one file, its first registration kept.
    sim::air::set_log_limit(size_t{256} << 20);
    const sim::Boot r = board->boot(registered_for_hours);
    sim::air::set_log_limit(LINE_LOG_FILE_BYTES);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.period_min, kPeriodOctet * 30) << "the site's SYS_SRV_BCST was read";

    const std::vector<double> requests =
        times_of("site 1 < U_REG_REQ wacn=BEE00 sys=123 unit=1001");
    ASSERT_EQ(requests.size(), 2u) << "the first registration and exactly one more";
    // The period runs from the site's last answer to the radio before the second request.
    double last_answer = 0;
    for (const char *answer : {"site 1 > U_REG_RSP accept", "site 1 > GRP_AFF_RSP accept"}) {
        for (double t : times_of(answer)) {
            if (t < requests[1] && t > last_answer) {
                last_answer = t;
            }
        }
    }
    ASSERT_GT(last_answer, requests[0]);
    const double waited = requests[1] - last_answer;
    EXPECT_GE(waited, kPeriodS) << "not before the broadcast period (four hours and its steps)";
    EXPECT_LT(waited, kPeriodS + 2.0) << "and at once after it";
    // The second registration is answered and the radio affiliates again.
    EXPECT_EQ(times_of("site 1 > U_REG_RSP accept").size(), 2u);
    EXPECT_TRUE(s.reg_state == AFFILIATED || s.reg_state == AFFILIATED_QUIET) << s.reg_state;
}

TEST_F(TrunkReregBoot, ARadioWhoseControlChannelStaysLostReturnsToItsGroupsChannel) {
    const std::string cfg = return_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's records 202 or 230 moved";
    struct Case {
        const char *name;
        u32 band_scan;
        u32 emergency;
        bool returns;
    };
    // A band scan stops the return (the hunt is at work on the network); an emergency keeps the
    // radio where it is.
    for (const Case c : {Case{"the sites fall silent", 0, 0, true},
                         Case{"and a band scan begins", 1, 0, false},
                         Case{"in an emergency", 0, 1, false}}) {
        SCOPED_TRACE(c.name);
        fresh_board(codeplug::images_of(cfg));
        shared()->band_scan = c.band_scan;
        shared()->emergency = c.emergency;
        const sim::Boot r = board->boot(sites_fall_silent);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        const Shared &s = *shared();
        ASSERT_EQ(s.step, 2u);
        // The timer ran on the air (the link was lost for a moment while the radio acquired
        // the site), and every expiry found the link known: the radio stayed.
        EXPECT_EQ(s.running_on_air, 1u);
        EXPECT_EQ(s.on_air_profile, kTrunkedChannel);
        EXPECT_EQ(s.silent_profile, kTrunkedChannel);
        if (!c.returns) {
            EXPECT_EQ(s.returned_after_s, 0u) << "changed to " << s.returned_profile;
            continue;
        }
        // Silent: the first expiry that finds the link lost changes to the group's channel.
        ASSERT_NE(s.returned_after_s, 0u) << "the radio stayed on the lost trunked channel";
        EXPECT_EQ(s.returned_profile, kReturnChannel);
        EXPECT_LE(s.returned_after_s, kReturnMinutes * 60 + 10);
    }
}
