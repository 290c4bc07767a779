// tests/location/locrep_routing_boot_test.cpp: the booted radio with the location reporting
// function on puts its home network's reporting mode into effect when the power-up channel is
// applied: mode 1 (a conventional network) sends report PDUs on SAP 30, mode 2 takes report
// sentences on SAP 48, mode 3 has no route, and mode 4, which the field does not hold, gives no
// route and an event while the radio runs on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callctl/p25_air.h"
#include "location/locrep_routing.h"
#include "location/locrep_textroute.h"
#include "net/pdnet_sap.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Shared {
    u32 route;
    u8 sap30;
    u8 sap48;
    u8 bad_mode_seen;
};
Shared *const g_at_start = shared_page<Shared>();

int scenario() {
    if (!boot_settled()) {
        return 1;
    }
    Shared *s = shared_page<Shared>();
    in_task(TASK_PERS, [s] {
        s->route = locrep_active_route();
        s->sap30 = pdnet_sap_find(30, MAKER_MFID, nullptr) != 0 ? 1 : 0;
        s->sap48 = pdnet_sap_find(LOCREP_TEXT_SAP, 0, nullptr) != 0 ? 1 : 0;
        s->bad_mode_seen = evlog_test_seen(LOCREP_ROUTING_EVLOG_BAD_MODE) ? 1 : 0;
    });
    return 0;
}

// The default configuration with the reporting function on and the home network (1) in `mode`.
std::string config(unsigned mode) {
    std::string text = codeplug::default_text();
    const std::string off = "    17 = 0\n    24 = 0\n    25 = 0xFFFFFF\n";
    const size_t at = text.find(off);
    if (at == std::string::npos) return "";
    text.replace(at, off.size(), "    17 = 1\n    24 = 0\n    25 = 0xFFFFFF\n");
    const std::string net1 = "    75 = 1                      # short messages\n";
    const size_t n = text.find(net1);
    if (n == std::string::npos) return "";
    text.insert(n + net1.size(), "    84 = " + std::to_string(mode) + "\n");
    return text;
}

TEST(LocrepRoutingBoot, TheHomeNetworksReportingModePicksTheRoute) {
    struct Case {
        unsigned mode;
        u32 route;
        u8 sap30;
        u8 sap48;
        u8 bad_mode_seen;
    };
    const Case cases[] = {
        {1, LOCREP_ROUTE_PDU, 1, 0, 0},
        {2, LOCREP_ROUTE_SAP48, 0, 1, 0},
        {3, LOCREP_ROUTE_NONE, 0, 0, 0},
        {4, LOCREP_ROUTE_NONE, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string text = config(c.mode);
        ASSERT_FALSE(text.empty());
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
        std::memset(g_at_start, 0, sizeof(Shared));
        const sim::Boot b = board.boot(scenario);
        ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
        ASSERT_EQ(b.code, 0u);
        EXPECT_EQ(g_at_start->route, c.route);
        EXPECT_EQ(g_at_start->sap30, c.sap30);
        EXPECT_EQ(g_at_start->sap48, c.sap48);
        EXPECT_EQ(g_at_start->bad_mode_seen, c.bad_mode_seen);
    }
}

}  // namespace
