// tests/system/chansel_console_boot_test.cpp: the scan-list test command typed on the booted
// radio's console: "405" without a parameter answers one intermediate reply per programmed member
// list, "ID(<field 1>) VOTE" when its type (field 2) is not 0, else "ID(<field 1>) SCAN", then its
// final reply 0. The default configuration's three lists (types 1 to 3) get the ids 11, 12 and 13.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "instrumentation/instr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 settled;
    u32 lists_code;
    char lists[256];  // 405's texts, "|" after each
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

ParsedCommand g_parsed;
volatile u32 g_code = 0xFF;

void capture(ConsoleCommandMessage *reply) {
    if (reply->last_part != 0) {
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
