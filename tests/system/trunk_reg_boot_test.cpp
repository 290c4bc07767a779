// tests/system/trunk_reg_boot_test.cpp: the booted radio registers and affiliates on the default
// configuration's trunked network (channel 2, network 2, unit id 1001) against the air's trunked
// sites (sim/air/scenarios/trunk_sites.air; site 2, the strongest, serves):
// - the air log shows U_REG_REQ with the configured WACN, system id and unit id, then the site's
//   U_REG_RSP accepting; then GRP_AFF_REQ for the channel's talkgroup and GRP_AFF_RSP;
// - call control's registration machine ends affiliated, and the radio services hold the
//   registration and the affiliation, publish the registration status of kind 3 and know the
//   link;
// - a mute site gets exactly the configured retries of U_REG_REQ, one answer wait apart (the
//   hunt's background re-check, hurried by each unanswered repeat, finds the serving site strong
//   and stays); the failed request marks the site (failure code 4), the radio acquires again and
//   asks another site;
// - a site that assigns a working unit id other than the configured one: call control takes it
//   (and the registry's own address with it), affiliates under it, and hears the affiliation
//   answer addressed to it; the radio services' working unit id is the assigned one;
// - a group selected with a delay is asked for (GRP_AFF_REQ) once the delay is over; a group
//   selected by its record is kept in NV item 59 and is the selection after a restart.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_site.h"
#include "callctl/sess.h"
#include "p25sig/requests/treq.h"
#include "p25sig/trunking/cc_hunt.h"
#include "p25sig/trunking/site_table.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/home_sel.h"
#include "services/ids_group.h"
#include "services/p25app_reg.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/config_record.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 kUnitId = 1001;  // network 2's own unit id

struct Shared {
    u32 step;
    u32 reg_state;
    u32 registered_unit;
    u32 valid;
    u32 working_unit;
    u32 affiliated_talkgroup;
    u32 status_kind;
    u32 link_known;
    u32 site_id;
    u32 failed_sites;  // site-table entries carrying failure code 4 once the retries ran out
    u32 saved_profile;
    u32 saved_record;
    u32 selected_record;
    u32 network_type;  // the channel context's, and the request queue's timing
    u32 retries;
    u32 answer_wait_ms;
    u32 ack_wait_ms;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int register_and_affiliate(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.step = 1;
    if (!affiliate_on_trunked_channel()) {
        s.reg_state = reg_state();
        s.site_id = in_task(TASK_CP, [] { return cp_site_state(); });
        return 2;
    }
    s.step = 2;
    kthread_delay(100);  // the PERS task hears of it
    s.reg_state = reg_state();
    s.registered_unit = in_task(TASK_CP, [] { return cp_reg_get_unit(); });
    s.site_id = in_task(TASK_CP, [] { return u32{trunk_get_site_id()}; });
    s.valid = in_task(TASK_PERS, [] { return p25app_registration_valid() ? 1u : 0u; });
    s.working_unit = in_task(TASK_PERS, [] { return p25app_get_working_unit_id(); });
    s.affiliated_talkgroup = in_task(TASK_PERS, [] { return u32{p25app_get_affiliated_talkgroup()}; });
    s.status_kind = in_task(TASK_PERS, [] { return p25app_status_kind(); });
    s.link_known = in_task(TASK_PERS, [] { return ids_link_state_known() ? 1u : 0u; });
    return 0;
}

int mute_site(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    std::string reply;
    // Every site is mute; only the strongest one is on the air at first, so the hunt has no
    // better site to move to while the first site's retries run.
    for (const char *line : {"site reg 0 mute", "site reg 1 mute", "site reg 2 mute",
                             "site silence 0 on", "site silence 2 on"}) {
        if (!sim::air::command(line, &reply)) {
            return 3;
        }
    }
    s.step = 1;
    select_trunked_channel();
    // The site is found, its retries run out, the site is given up. The other sites come on the
    // air as soon as it is: a while later the hunt, with no other candidate, would release the
    // failed site and ask it again.
    const auto failed_sites = [] {
        return in_task(TASK_CP, [] {
            u32 n = 0;
            for (u32 i = 0; i < trunk_site_count(); ++i) {
                n += site_scan_mark(static_cast<u16>(i)) == 4 ? 1 : 0;
            }
            return n;
        });
    };
    wait_for([&] { return failed_sites() != 0; }, 20'000);
    s.failed_sites = failed_sites();
    for (const char *line : {"site silence 0 off", "site silence 2 off"}) {
        if (!sim::air::command(line, &reply)) {
            return 3;
        }
    }
    kthread_delay(1500);  // another site is acquired and asked
    s.step = 2;
    return 0;
}

constexpr u32 kAssignedUnit = 2002;
constexpr u16 kSystemId = 0x123;  // network 2's system and WACN
constexpr u32 kWacn = 0xBEE00;
constexpr u16 kDelayedTalkgroup = 7;
constexpr u32 kSelectionDelayMs = 3000;

int assigned_id(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    std::string reply;
    for (const char *line : {"site reg 0 accept id 2002", "site reg 1 accept id 2002",
                             "site reg 2 accept id 2002"}) {
        if (!sim::air::command(line, &reply)) {
            return 3;
        }
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    kthread_delay(100);
    s.registered_unit = in_task(TASK_CP, [] { return cp_reg_get_unit(); });
    s.working_unit = in_task(TASK_PERS, [] { return p25app_get_working_unit_id(); });
    s.step = 2;
    return 0;
}

// Affiliated, a group is selected with a delay, then another by its record (NV item 59).
int select_groups(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    if (!affiliate_on_trunked_channel()) {
        return 2;
    }
    kthread_delay(200);
    in_task(TASK_PERS, [] {
        ids_select_group_address(P25GroupAddress{kDelayedTalkgroup, kSystemId, kWacn},
                                 kSelectionDelayMs);
        return 0u;
    });
    kthread_delay(600);  // the delay and the answer
    in_task(TASK_PERS, [] {
        ids_select_group_record(1);
        return 0u;
    });
    // A group selection is kept for the channel it was made on: the trunked channel's entry (3)
    // becomes the selection the radio restores at its restart.
    in_task(TASK_PERS, [] {
        sreq_store_home_entry(3);
        return 0u;
    });
    kthread_delay(300);
    s.step = 2;
    return 0;
}

int after_restart(void) {
    Shared &s = *shared();
    if (!wait_for([] { return in_task(TASK_PERS, [] { return u32{chan_get_profile()}; }) ==
                              kTrunkedChannel; },
                  20'000)) {
        return 1;
    }
    s.selected_record = in_task(TASK_PERS, [] { return u32{ids_get_selected_group_record()}; });
    u16 profile = 0;
    u16 record = 0;
    static u16 *pp;
    static u16 *pr;
    pp = &profile;
    pr = &record;
    in_task(TASK_PERS, [] { return ids_saved_selection(pp, pr) ? 1u : 0u; });
    s.saved_profile = profile;
    s.saved_record = record;
    s.step = 3;
    return 0;
}

// The request timing the trunked channel's load sets (its network's 0x1E608 and 0x1E60C).
int request_timing(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    select_trunked_channel();
    kthread_delay(100);
    s.network_type = in_task(TASK_PERS, [] { return chan_get_network_type(); });
    s.retries = in_task(TASK_PERS, [] { return u32{treq_view().retries}; });
    s.answer_wait_ms = in_task(TASK_PERS, [] { return u32{treq_view().answer_wait_ms}; });
    s.ack_wait_ms = in_task(TASK_PERS, [] { return u32{treq_view().ack_wait_ms}; });
    s.step = 2;
    return 0;
}

// The default configuration with a second talkgroup (record 202 instance 1: talkgroup 2 of
// network 2's system).
std::string two_groups_configuration() {
    return config_with_record(codeplug::default_text(), 1, 202, R"(record 202                      # talkgroups, sorted by list, then talkgroup
  fields 5
  field 0 bits 32               # WACN (trunked only; 0: the network's)
  field 1 bits 16               # system id (trunked only; 0: the network's)
  field 2 bits 16               # talkgroup
  field 3 bits 16               # talkgroup list (a network's field 0x1154F)
  field 4 bits 16               # its name node (record 73)
  instance 0
    2 = 1
    4 = 100
  instance 1
    0 = 0xBEE00
    1 = 0x123
    2 = 2
)");
}

class TrunkRegBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        trunk_sites_board(board);
    }

    // The air log's lines (the state folder's air-log) that contain all the words.
    std::vector<std::string> lines_with(std::initializer_list<const char *> words) {
        return air_log_lines_with(*board, words);
    }
};

}  // namespace

TEST_F(TrunkRegBoot, TheRadioRegistersAndAffiliatesWithTheServingSite) {
    const sim::Boot r = board->boot(register_and_affiliate);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "registration state " << s.reg_state << ", site machine " << s.site_id;
    const std::string site = "site " + std::to_string(s.site_id - 1);
    // The air log: the request with the configured identity, then the site's acceptance.
    const auto requests =
        lines_with({site.c_str(), "< U_REG_REQ wacn=BEE00 sys=123 unit=1001"});
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(lines_with({site.c_str(), "> U_REG_RSP accept unit=1001 wuid=1001"}).empty());
    EXPECT_FALSE(lines_with({site.c_str(), "< GRP_AFF_REQ", "unit=1001"}).empty());
    EXPECT_FALSE(lines_with({site.c_str(), "> GRP_AFF_RSP accept"}).empty());
    // Call control and the radio services agree.
    EXPECT_EQ(s.registered_unit, kUnitId);
    EXPECT_EQ(s.valid, 1u);
    EXPECT_EQ(s.working_unit, kUnitId);
    EXPECT_NE(s.affiliated_talkgroup, 0u);
    EXPECT_EQ(s.status_kind, P25APP_STATUS_AFFILIATED);
    EXPECT_EQ(s.link_known, 1u);
}

TEST_F(TrunkRegBoot, AMuteSiteGetsExactlyTheConfiguredRetriesAndTheRadioMovesOn) {
    const sim::Boot r = board->boot(mute_site);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u);
    // The requests in order: "T site N < U_REG_REQ ...".
    struct Try {
        double at_s;
        std::string site;
    };
    std::vector<Try> tries;
    for (const std::string &line : lines_with({"< U_REG_REQ"})) {
        const size_t site = line.find("site ");
        tries.push_back({std::stod(line.substr(0, line.find(' '))), line.substr(site, 6)});
    }
    // The first site: exactly the configured retries, at least one answer wait apart; then the
    // site is marked failed and the radio gives it up and asks another.
    size_t first = 0;
    while (first < tries.size() && tries[first].site == tries[0].site) {
        ++first;
    }
    EXPECT_EQ(first, TREQ_DEFAULT_RETRIES);
    EXPECT_EQ(shared()->failed_sites, 1u);
    for (size_t i = 1; i < first; ++i) {
        EXPECT_GE(tries[i].at_s - tries[i - 1].at_s, TREQ_DEFAULT_ANSWER_WAIT_MS / 1000.0) << i;
    }
    ASSERT_LT(first, tries.size()) << "no second site was tried";
    EXPECT_NE(tries[first].site, tries[0].site);
}

TEST_F(TrunkRegBoot, AnAssignedWorkingUnitIdBecomesTheRadiosOwnAddress) {
    const sim::Boot r = board->boot(assigned_id);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_FALSE(lines_with({"> U_REG_RSP accept unit=1001 wuid=2002"}).empty());
    EXPECT_EQ(s.registered_unit, kAssignedUnit);
    // The radio services work under it too: the channel context followed the selection to the
    // trunked network, so the registration's assigned id is in use.
    EXPECT_EQ(s.working_unit, kAssignedUnit);
    // The affiliation goes out under the assigned id and its answer, addressed there, is heard
    // (the radio ended affiliated).
    EXPECT_FALSE(lines_with({"< GRP_AFF_REQ", "unit=2002"}).empty());
    EXPECT_FALSE(lines_with({"> GRP_AFF_RSP accept", "unit=2002"}).empty());
}

TEST_F(TrunkRegBoot, TheTrunkedChannelsLoadTimesTheRequestQueue) {
    std::string cfg = codeplug::default_text();
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"    8 = 5 ", "    8 = 1 "},
                                   {"    12 = 6 ", "    12 = 4 "}}) {
        const size_t at = cfg.find(from, cfg.find("record 230 "));
        ASSERT_NE(at, std::string::npos) << from;
        cfg.replace(at, from.size(), to);
    }
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(request_timing);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    EXPECT_EQ(s.network_type, 3u);
    // Trunked timing from the first load on: 2 x 1 + 1 sends, 1 s shared between them, and the
    // acknowledged wait of 4 s.
    EXPECT_EQ(s.retries, 3u);
    EXPECT_EQ(s.answer_wait_ms, 333u);
    EXPECT_EQ(s.ack_wait_ms, 4000u);
}

TEST_F(TrunkRegBoot, ADelayedGroupSelectionIsAskedForAfterItsDelayAndTheSelectionSurvivesARestart) {
    const std::string cfg = two_groups_configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's record 202 moved";
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board->boot(select_groups);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 2u) << "code " << r.code;
    // The selection follows the first affiliation's answer by 200 ms; its request comes after
    // the delay (and the affiliation's own back-off and transmit wait).
    const auto first = lines_with({"> GRP_AFF_RSP accept tg=1 "});
    const auto delayed = lines_with({"< GRP_AFF_REQ tg=7 "});
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(delayed.size(), 1u);
    const auto at = [](const std::string &line) { return std::stod(line.substr(0, line.find(' '))); };
    const double after = at(delayed[0]) - at(first[0]);
    EXPECT_GE(after, kSelectionDelayMs / 1000.0);
    EXPECT_LT(after, kSelectionDelayMs / 1000.0 + 3.0);
    EXPECT_FALSE(lines_with({"< GRP_AFF_REQ tg=2 "}).empty()) << "the group of record 1";

    std::memset(shared(), 0, sizeof(Shared));
    const sim::Boot again = board->boot(after_restart);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << boot_end_name(again.ended) << " " << again.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 3u);
    EXPECT_EQ(s.saved_record, 1u);
    EXPECT_NE(s.saved_profile, 0xFFFFu);
    EXPECT_EQ(s.selected_record, 1u);
}
