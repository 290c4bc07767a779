// tests/system/trunk_site_boot_test.cpp: the booted radio on the default configuration's trunked
// network (channel 2, network 2), among the air's trunked sites (sim/air/scenarios/
// trunk_sites.air: sites 1, 2 and 3 of RFSS 1, site 2 the strongest, site 1 the next).
// - Selecting the trunked channel loads the network (home system, configured site list) and the
//   site machine enables the hunt.
// - The radio measures the network's control channels, locks on the strongest site, hears its
//   broadcast cycle and tells the radio services the current site at most once a second.
// - Silenced, the serving site is given up when the supervision timer expires (5 s) and the radio
//   acquires the next site.
// - After a restart with the flash kept, the learned identifier (NV item 21) and the site table
//   (NV item 79) are in the host's flash inspector, and the radio tunes the last site directly.
// - A band scan over a small test band (851.000 to 851.0375 MHz, where only site 1 is heard) steps
//   the receiver by 6.25 kHz on the level reports of the RF status observer table, claims the
//   channel to listen on site 1's control channel, confirms the P25 signal there and ends
//   "found": the radio stays on site 1 and registers there. A registration left without a control
//   channel by the scan fails without ending the scan.
// - With the configuration's site-acquisition watchdog on, the loaded network starts it (the link
//   to a control channel, where the radio registers, stops it); when no site answers and the site
//   is still not known 40 s later, call control is asked for the affiliation procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_site.h"
#include "callctl/sess.h"
#include "p25sig/trunking/bandscan.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/cc_scan.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_home.h"
#include "p25sig/trunking/trunk_iden.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_mode.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 kSite1Hz = 851'018'750;  // identifier 1: 851.00625 MHz + 1 x 12.5 kHz
constexpr u32 kSite2Hz = 851'068'750;  // channel 5
constexpr u32 kSite3Hz = 851'118'750;  // channel 9

// What the CP task shows at one moment.
struct Look {
    u32 hunt;
    u32 link;
    u32 known;
    u16 site_id;
    u32 rx_hz;
    u32 sites;
    u32 site_machine;
    u32 hunt_enabled;
    u32 home_system;
    u32 roaming;          // systems read from the network's roaming list
    u32 configured_hz;    // channel 2 of the configured identifier 2
    u64 at_ms;
    u32 table_writes;     // NV item 79 (the site table), item 78 (the current site), the
    u32 current_writes;   // reception statistics
    u32 stats_writes;
};

struct Shared {
    u32 step;
    Look locked;          // first lock
    Look settled;         // 3 s later
    Look before_silence;
    Look reacquired;
    Look written;  // once no NV write waits
    u64 selected_ms;
    u64 silenced_ms;
    u32 current_posts;    // 0x1CE9 with the current site from the selection until settled
    u32 heard_ops;        // bit n: a broadcast of opcode 0x38 + n heard on the serving site
    // The band scan.
    u32 scan_seen;        // the hunt was in BANDSCAN
    u32 scan_hz_count;
    u32 scan_hz[16];      // the frequencies the band scan measured, in order
    u32 listen_count;
    u32 listen_hz[4];     // where a strong reading made it listen for a P25 signal
    u32 scan_outcome;     // 0 found, 1 nothing
    u32 affiliated_at_scan;
    Look after_scan;
    u32 affiliated_after_scan;
    // The site-acquisition watchdog.
    u32 watchdog_before_expiry;
    u32 known_before_expiry;
    u32 aff_before;
    u32 aff_after;
    u32 watchdog_after;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Reads the CP task's view in the CP task.
Look look(void) {
    static Look result;
    static volatile bool done;
    done = false;
    msg_post_call(TASK_CP, [](void *) {
        result = {cc_hunt_get_state(), trunk_get_link_state(), trunk_site_known(),
                  trunk_get_site_id(), sess_get_rx_frequency(), trunk_site_count(), cp_site_state(),
                  cc_hunt_is_enabled(), trunk_get_home_system().system_id, roaming_count(),
                  iden_downlink_hz(iden_pair(2, 2), 0x123, 0xBEE00), sys_time_ms(),
                  site_nv_writes(), site_current_nv_writes(), p25rx_stats_nv_writes()};
        done = true;
    });
    wait_for([] { return done; }, 1000);
    return result;
}

// The control channel of a site of the scenario.
u32 site_hz(u16 site) {
    switch (site) {
    case 1: return kSite1Hz;
    case 2: return kSite2Hz;
    case 3: return kSite3Hz;
    default: return 0;
    }
}

// Settled on a site: the hunt holds it, the link is on its control channel and the receiver is
// tuned there (a background measurement of a neighbour hears the neighbour's broadcasts for a
// moment without the radio leaving its site).
bool on_site(void) {
    const Look l = look();
    const u32 hz = site_hz(l.site_id);
    return l.known != 0 && (l.hunt == HUNT_IDLE || l.hunt == HUNT_BACKGROUND) &&
           l.link == TRUNK_LINK_ON_CONTROL && hz != 0 &&
           (l.rx_hz > hz ? l.rx_hz - hz : hz - l.rx_hz) <= 500;
}

int lock_and_reacquire(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.step = 1;
    s.selected_ms = sys_time_ms();
    select_trunked_channel();
    if (!wait_for(on_site, 30'000)) {
        s.locked = look();
        return 2;
    }
    s.step = 2;
    s.locked = look();
    // The serving site's broadcast cycle, as the air log shows what the radio heard.
    for (const std::string &line : sim::air::log_lines()) {
        if (line.find(" air 851.068750 TSBK") == std::string::npos ||
            line.find("(not heard)") != std::string::npos) {
            continue;
        }
        // The first block's opcode ("op=3B"), then the further blocks' ("ops=3D,3A").
        std::vector<u32> codes;
        const size_t op = line.find(" op=");
        if (op != std::string::npos) {
            codes.push_back(static_cast<u32>(std::stoul(line.substr(op + 4, 2), nullptr, 16)));
        }
        const size_t ops = line.find(" ops=");
        if (ops != std::string::npos) {
            std::stringstream list(line.substr(ops + 5, line.find(' ', ops + 5) - (ops + 5)));
            for (std::string code; std::getline(list, code, ',');) {
                codes.push_back(static_cast<u32>(std::stoul(code, nullptr, 16)));
            }
        }
        for (u32 code : codes) {
            if (code >= 0x38 && code <= 0x3D) {
                s.heard_ops |= 1u << (code - 0x38);
            }
        }
    }
    kthread_delay(300);  // 3 s on the site
    s.settled = look();
    // Every status broadcast heard while the site was confirmed offered the current site to
    // the radio services: they hear of it at most once a second.
    s.current_posts = trunk_current_site_posts();
    // The serving site falls silent.
    s.before_silence = look();
    if (!air(("site silence " + std::to_string(s.before_silence.site_id - 1) + " on").c_str())) {
        return 3;
    }
    s.silenced_ms = sys_time_ms();
    s.step = 3;
    const u16 old_site = s.before_silence.site_id;
    if (!wait_for([old_site] { return on_site() && look().site_id != old_site; }, 30'000)) {
        return 4;
    }
    s.reacquired = look();
    // The coalesced NV writes reach the flash: the new current site within a minute of the
    // first one's write.
    if (!wait_for([] {
            return in_task(TASK_CP, [] { return u32{site_nv_pending() || site_current_nv_pending()}; }) == 0;
        }, SITE_CURRENT_NV_MIN_INTERVAL_MS + 1000)) {
        return 5;
    }
    s.written = look();
    s.step = 4;
    kthread_delay(100);  // the NV session's save reaches the flash
    return 0;
}

int restart_on_last_site(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    if (!wait_for(on_site, 30'000)) {
        return 2;
    }
    s.locked = look();
    s.step = 5;
    return 0;
}

// The hunt's band scan over a small test band, asked for as soon as the radio is on site 2, while
// its registration there is still under way: the request that the scan leaves without a control
// channel fails, and the scan goes on all the same.
constexpr u32 kTestBandLow = 851'000'000;
constexpr u32 kTestBandHigh = 851'037'500;

void request_bandscan(void *) { cc_hunt_request_bandscan(); }

int band_scan(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    if (!wait_for(on_site, 30'000)) {
        return 2;
    }
    s.locked = look();
    s.affiliated_at_scan = affiliated() ? 1 : 0;
    s.step = 1;
    const RfFreqRange small[] = {{kTestBandLow, kTestBandHigh}};
    rf_band_set_rx_ranges_for_tests(rf_band_index(kSite1Hz), small, 1);
    msg_post_call(TASK_CP, request_bandscan);
    // Every step's frequency as the scan moves on, and where a strong reading made it claim the
    // channel to listen for a P25 signal.
    u32 last = 0;
    const bool ended = wait_for(
        [&] {
            const BandscanView v = bandscan_view_for_tests();
            if (v.state != 0) {
                s.scan_seen = 1;
            }
            if (v.hz != 0 && v.hz != last && s.scan_hz_count < 16) {
                s.scan_hz[s.scan_hz_count++] = v.hz;
                last = v.hz;
            }
            if (v.state == 5 && (s.listen_count == 0 || s.listen_hz[s.listen_count - 1] != v.hz) &&
                s.listen_count < 4) {
                s.listen_hz[s.listen_count++] = v.hz;
            }
            return s.scan_seen != 0 && bandscan_is_active() == 0;
        },
        30'000);
    if (!ended) {
        return 3;
    }
    s.scan_outcome = bandscan_view_for_tests().last_outcome;
    s.step = 2;
    // On a site afterwards.
    if (!wait_for(on_site, 30'000)) {
        return 4;
    }
    s.after_scan = look();
    s.affiliated_after_scan = wait_for(affiliated, 30'000) ? 1 : 0;
    s.step = 3;
    return 0;
}

// The default configuration with the site-acquisition watchdog on.
std::string watchdog_configuration() {
    std::string cfg = codeplug::default_text();
    const std::string off = "record 210 ";
    const size_t rec = cfg.find(off);
    const size_t field = cfg.find("    3 = 0\n", rec);
    if (rec == std::string::npos || field == std::string::npos) {
        return "";
    }
    cfg.replace(field, 10, "    3 = 1\n");
    return cfg;
}

volatile u32 g_aff = 0xFFFF;
void read_aff(void *) { g_aff = cp_site_aff_request_state(); }
u32 aff_state(void) {
    g_aff = 0xFFFF;
    msg_post_call(TASK_CP, read_aff);
    wait_for([] { return g_aff != 0xFFFF; }, 1000);
    return g_aff;
}

int site_watchdog(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.aff_before = aff_state();
    // No site answers: the hunt finds no control channel.
    for (int site = 0; site < 3; ++site) {
        if (!air(("site silence " + std::to_string(site) + " on").c_str())) {
            return 2;
        }
    }
    select_trunked_channel();
    // The loaded network starts the watchdog.
    if (!wait_for([] { return trunk_watchdog_running() != 0; }, 30'000)) {
        return 3;
    }
    const u64 started = sys_time_ms();
    s.step = 1;
    kthread_delay(static_cast<u32>((started + TRUNK_WATCHDOG_MS - 300 - sys_time_ms()) /
                                   KCLOCK_TICK_MS));
    s.watchdog_before_expiry = trunk_watchdog_running();
    s.known_before_expiry = look().known;
    kthread_delay(600 / KCLOCK_TICK_MS);
    s.aff_after = aff_state();
    s.watchdog_after = trunk_watchdog_running();
    s.step = 2;
    return 0;
}

class TrunkSiteBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        trunk_sites_board(board);
    }

    std::string nv_item(u32 item) {
        const std::string image = board->state_dir() + "/flash.img";
        const std::string n = std::to_string(item);
        std::vector<const char *> args = {"fsinspect", image.c_str(), "nv", n.c_str()};
        testing::internal::CaptureStdout();
        EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())),
                  0);
        return testing::internal::GetCapturedStdout();
    }

    // The receive frequencies the tuning log shows after the boot's line "boot N", in order.
    std::vector<u32> tunings(u32 boot) {
        std::vector<u32> out;
        bool in_boot = false;
        for (const std::string &line : board->tuning_log()) {
            if (line.rfind("boot ", 0) == 0) {
                in_boot = line == "boot " + std::to_string(boot);
                continue;
            }
            const size_t at = line.find(" rx=");
            if (in_boot && at != std::string::npos) {
                out.push_back(static_cast<u32>(std::stoull(line.substr(at + 4))));
            }
        }
        return out;
    }
    static bool near(u32 a, u32 b) { return (a > b ? a - b : b - a) <= 500; }
};

}  // namespace

TEST_F(TrunkSiteBoot, TheRadioLocksOnTheStrongestSiteAndReacquiresTheNextWhenItFallsSilent) {
    const sim::Boot r = board->boot(lock_and_reacquire);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 1u) << "the default channel never settled";
    // The selected trunked channel loads its network (the home system, the roaming list, the
    // configured identifiers and site list) and the site machine enables the hunt.
    const Look &first = s.locked;
    EXPECT_EQ(first.home_system, 0x123u);
    EXPECT_EQ(first.roaming, 1u) << "the roaming list names system 0x124";
    EXPECT_EQ(first.configured_hz, 935'037'500u) << "identifier 2: 935.0125 MHz + 2 x 12.5 kHz";
    EXPECT_EQ(first.sites, 3u) << "the configured list names the three sites";
    EXPECT_EQ(first.hunt_enabled, 1u);
    EXPECT_NE(first.site_machine, SITE_IDLE);
    ASSERT_EQ(s.step, 4u) << "3: no reacquisition, or a write still waits";
    // The strongest site, on its control channel: identifier 1's base plus 5 steps.
    EXPECT_EQ(s.locked.site_id, 2u);
    EXPECT_TRUE(near(s.locked.rx_hz, kSite2Hz)) << s.locked.rx_hz;
    EXPECT_EQ(s.settled.site_id, 2u) << "it stays there";
    // SYS_SRV_BCST 0x38, SCCB 0x39, RFSS_STS_BCST 0x3A, NET_STS_BCST 0x3B, ADJ_STS_BCST 0x3C,
    // IDEN_UP 0x3D.
    EXPECT_EQ(s.heard_ops, 0x3Fu) << std::hex << s.heard_ops;
    EXPECT_GE(s.current_posts, 1u);
    EXPECT_LE(s.current_posts, (s.settled.at_ms - s.selected_ms) / 1000 + 1)
        << "the current site reaches PERS at most once a second";
    // Silenced: the supervision gives the site up after 5 s, then the next strongest is taken.
    EXPECT_EQ(s.reacquired.site_id, 1u);
    EXPECT_TRUE(near(s.reacquired.rx_hz, kSite1Hz)) << s.reacquired.rx_hz;
    EXPECT_GE(s.reacquired.at_ms - s.silenced_ms, 5000u);
    bool tuned_site2 = false;
    for (u32 hz : tunings(2)) {  // boot 1 programmed the radio
        tuned_site2 = tuned_site2 || near(hz, kSite2Hz);
    }
    EXPECT_TRUE(tuned_site2) << "the tuning log shows base + 5 x spacing";
    // Roaming over three sites writes the flash sparingly: the site table at most once per its
    // interval, the current site once per site taken, the statistics not at all without calls.
    const u64 roamed_ms = s.reacquired.at_ms - s.selected_ms;
    EXPECT_GE(s.reacquired.table_writes, 1u);
    EXPECT_LE(s.reacquired.table_writes, roamed_ms / SITE_NV_MIN_INTERVAL_MS + 1) << roamed_ms;
    EXPECT_LE(s.written.current_writes, 2u) << "site 2, then site 1";
    EXPECT_LE(s.written.at_ms - s.reacquired.at_ms, SITE_CURRENT_NV_MIN_INTERVAL_MS + 100u)
        << "the current site waits at most a minute for its write";
    EXPECT_EQ(s.reacquired.stats_writes, 0u);

    // The flash kept: the learned identifier 1 (the configured identifier 2 is not stored) and
    // the site table, in the host's inspector.
    const std::string nv21 = nv_item(IDEN_NV_ITEM);
    EXPECT_EQ(nv21.find("its default"), std::string::npos) << nv21;
    const std::string nv79 = nv_item(SITE_NV_ITEM);
    EXPECT_EQ(nv79.rfind("NV item 79 (1124 bytes): 00 03", 0), 0u) << nv79;
    // Entry 0 of the table: system key 0xBEE00123 (big-endian), site 1, RFSS 1.
    EXPECT_NE(nv79.find("BE E0 01 23 00 01 00 01"), std::string::npos) << nv79;

    // The next boot tunes the last site directly.
    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot again = board->boot(restart_on_last_site);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << boot_end_name(again.ended) << " " << again.code;
    EXPECT_EQ(shared()->step, 5u);
    EXPECT_EQ(shared()->locked.site_id, 1u) << "the last site, though site 2 is stronger";
    std::vector<u32> trunked;
    for (u32 hz : tunings(3)) {
        if (near(hz, kSite1Hz) || near(hz, kSite2Hz) || near(hz, kSite3Hz)) {
            trunked.push_back(hz);
        }
    }
    ASSERT_FALSE(trunked.empty());
    EXPECT_TRUE(near(trunked.front(), kSite1Hz)) << "no measurement of the others first";
}

TEST_F(TrunkSiteBoot, ABandScanOverASmallTestBandStepsByItsLevelReportsAndFindsTheControlChannel) {
    const sim::Boot r = board->boot(band_scan);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_GE(s.step, 1u) << "never on a site";
    EXPECT_EQ(s.locked.site_id, 2u) << "the strongest site first";
    EXPECT_EQ(s.affiliated_at_scan, 0u) << "the registration was still under way";
    EXPECT_EQ(s.scan_seen, 1u) << "the band scan ran";
    ASSERT_GE(s.step, 2u) << "the band scan never ended";
    // It stepped from the band's start in 6.25 kHz steps: each step moved on only after its
    // level reports came through the observer table, up to site 1's control channel, the first
    // strong enough to listen to. There the P25 signal was confirmed and the scan ended "found".
    const u32 site1_step = (kSite1Hz - kTestBandLow) / BANDSCAN_STEP_HZ;
    ASSERT_EQ(s.scan_hz_count, site1_step + 1);
    for (u32 i = 0; i <= site1_step; ++i) {
        EXPECT_EQ(s.scan_hz[i], kTestBandLow + i * BANDSCAN_STEP_HZ) << i;
    }
    EXPECT_EQ(std::vector<u32>(s.listen_hz, s.listen_hz + s.listen_count),
              (std::vector<u32>{kSite1Hz}));
    EXPECT_EQ(s.scan_outcome, 0u) << "found";
    ASSERT_EQ(s.step, 3u) << "no site after the band scan";
    EXPECT_EQ(s.after_scan.site_id, 1u) << "the site the band scan found";
    EXPECT_EQ(s.affiliated_after_scan, 1u) << "registered and affiliated there";
}

TEST_F(TrunkSiteBoot, TheSiteAcquisitionWatchdogAsksForTheAffiliationWhenTheSiteIsNotKnown) {
    const std::string cfg = watchdog_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's record 210 moved";
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(site_watchdog);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.watchdog_before_expiry, 1u) << "it runs its 40 s";
    EXPECT_EQ(s.known_before_expiry, 0u);
    EXPECT_NE(s.aff_before, static_cast<u32>(SITE_AFF_WANTED));
    EXPECT_EQ(s.aff_after, static_cast<u32>(SITE_AFF_WANTED));
    EXPECT_EQ(s.watchdog_after, 0u) << "its expiry deleted it";
}
