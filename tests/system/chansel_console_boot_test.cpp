// tests/system/chansel_console_boot_test.cpp: the channel selection and scan-list test commands
// typed on the booted radio's console. "400" in the test start answers finally once call control
// has reported the change (below). "405" without a parameter answers one intermediate reply per programmed member
// list, "ID(<field 1>) VOTE" when its type (field 2) is not 0, else "ID(<field 1>) SCAN", then its
// final reply 0. The default configuration's three lists (types 1 to 3) get the ids 11, 12 and 13.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "radio_hw/rf_vco_cal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 settled;
    u32 lists_code;
    char lists[256];  // 405's texts, "|" after each
    u32 list_code;
    u32 first_code;
    u32 channel_before;    // after "400 1"
    u32 select_code;
    u32 channel_at_final;  // the current channel when 400 12's final reply arrived
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

ParsedCommand g_parsed;
volatile u32 g_code = 0xFF;
volatile u32 g_channel_at_final = 0xFFFF;

void capture(ConsoleCommandMessage *reply) {
    if (reply->last_part != 0) {
        g_channel_at_final = chan_get_current_channel();
        g_code = reply->body.code;
        return;
    }
    if (reply->body.arg.tag == CMDARG_TAG_TEXT) {
        Shared &s = *shared();
        const size_t used = std::strlen(s.lists);
        std::snprintf(s.lists + used, sizeof s.lists - used, "%s|", reply->body.arg.u.text);
    }
}

// A line typed on the console, as the console hands it to the instrumentation; the final
// answer's code.
u32 type(const char *line) {
    if (con_parse_line(line, &g_parsed) != CON_PARSE_OK) {
        return 0xFE;
    }
    g_code = 0xFF;
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    wait_for([] { return g_code != 0xFF; }, 5000);
    return g_code;
}

int scenario() {
    Shared &s = *shared();
    s.settled = boot_settled() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    kthread_delay(5);
    s.lists_code = type("405");
    return 0;
}

// The test start selects no channel of its own: the radio is up once its databases are.
int test_start_scenario() {
    Shared &s = *shared();
    // Up once its databases are and a fresh radio's start-up calibration has built the
    // transmitter's table (call control holds the front end until then).
    s.settled = wait_for([] {
        return in_task(TASK_PERS, [] { return db_is_open(1) ? 1u : 0u; }) != 0 &&
               in_task(TASK_CP, [] { return rf_tx_sensitivity(851012500) != 0 ? 1u : 0u; }) != 0;
    }, 10'000) ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    kthread_delay(5);
    s.list_code = type("404 2");
    s.first_code = type("400 1");
    s.channel_before = chan_get_current_channel();
    s.select_code = type("400 12");
    s.channel_at_final = g_channel_at_final;
    return 0;
}

// Replaces what in cfg; false when it is not there.
bool swap(std::string *cfg, const std::string &what, const std::string &with) {
    const size_t at = cfg->find(what);
    if (at == std::string::npos) {
        return false;
    }
    cfg->replace(at, what.size(), with);
    return true;
}

std::string configuration() {
    std::string cfg = codeplug::default_text();
    const bool ok =
        swap(&cfg, "  instance 0                    # \"Zone 1\": the two channel-list entries\n"
                   "    2 = 1\n",
             "  instance 0\n    1 = 11\n    2 = 1\n") &&
        swap(&cfg, "  instance 1                    # list 0 nested; mode 4 takes target 22\n"
                   "    2 = 2\n",
             "  instance 1\n    1 = 12\n    2 = 2\n") &&
        swap(&cfg, "  instance 2                    # no members; mode 0 takes target 24\n"
                   "    2 = 3\n",
             "  instance 2\n    1 = 13\n    2 = 3\n");
    return ok ? cfg : "";
}

// The second entry of list 2 (channel 1) at position 12.
std::string position_12() {
    std::string cfg = codeplug::default_text();
    return swap(&cfg, "  instance 1\n    0 = 2\n    1 = 1\n    3 = 141\n    4 = 2\n",
                "  instance 1\n    0 = 2\n    1 = 1\n    3 = 141\n    4 = 12\n")
               ? cfg
               : "";
}

}  // namespace

TEST(ChanselConsoleBoot, FourOFiveListsTheProgrammedListsByIdAndKind) {
    const std::string cfg = configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration moved";
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.lists_code, 0u);
    EXPECT_EQ(std::string(s.lists), "ID(11) VOTE|ID(12) VOTE|ID(13) VOTE|");
}

// In the test start "404 2" chooses list 2, "400 1" puts the radio on its first entry (channel 0)
// and "400 12" on the entry at position 12 (channel 1): each final reply comes once call control
// has reported the change, so when it arrives the radio is already on the new channel.
TEST(ChanselConsoleBoot, FourHundredAnswersAfterCallControlReportedTheChange) {
    const std::string cfg = position_12();
    ASSERT_FALSE(cfg.empty()) << "the default configuration moved";
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    o.boot_mode = '%';
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(test_start_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.list_code, 0u);
    EXPECT_EQ(s.first_code, 0u);
    EXPECT_EQ(s.channel_before, 0u);
    EXPECT_EQ(s.select_code, 0u);
    EXPECT_EQ(s.channel_at_final, 1u) << "the final reply follows call control's report";
}
