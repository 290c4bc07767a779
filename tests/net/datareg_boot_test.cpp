// The packet-data registration on the booted radio: its conventional P25 network (network 1)
// programmed to register (0x1C80E, 0x1C82A and 0x1C83B nonzero), the packet-data activation
// brings the conventional bearer up at the start and the registration client sends the SAP 32
// registration {code, unit id} in a confirmed packet ten seconds later through the default air's
// repeater; nobody acknowledges it, so the send fails and the registration goes again a minute
// later.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/datareg.h"
#include "net/dport.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/trunk_boot.h"

namespace {

struct Shared {
    u32 step;
    u32 mode;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int registers(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    if (!wait_for(
            [] {
                return in_task(TASK_PERS, [] {
                    return dport_state() == DPORT_CONNECTED &&
                           dport_mode() == DPORT_MODE_CONVENTIONAL;
                });
            },
            20'000)) {
        return 2;
    }
    s.step = 1;
    // The first registration, its failure, and the one a minute after it.
    kthread_delay((DATAREG_FIRST_MS + DATAREG_RETRY_MS + 30'000) / KCLOCK_TICK_MS);
    s.step = 2;
    return 0;
}

}  // namespace

TEST(DataregBoot, TheConventionalStartSendsTheSap32RegistrationConfirmedAndRetriesIt) {
    std::memset(shared(), 0, sizeof(Shared));
    std::string text = codeplug::default_text();
    const std::string address = "    44 = 10, 78, 0, 5\n";
    const size_t at = text.find(address);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + address.size(), "    14 = 1\n    59 = 1\n");
    // The default air: the conventional channel's repeater.
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(registers);
    EXPECT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    EXPECT_EQ(r.code, 0) << "at step " << shared()->step;
    // Confirmed (format 0x16), SAP 32 (0x20), the registration's manufacturer 0x90; the unit: the
    // code (the data-access flag) and the unit id 1001 (0x0003E9).
    const std::vector<std::string> sent =
        air_log_lines_with(board, {"PDU packet fmt=16 an=1 io=0 sap=20 mfid=90"});
    ASSERT_GE(sent.size(), 2u);
    // The link sends the packet a few times; the registration itself goes again a minute after
    // the first one failed.
    const double first = std::stod(sent.front());
    const double last = std::stod(sent.back());
    EXPECT_GE(last - first, DATAREG_RETRY_MS / 1000.0) << sent.front() << "\n" << sent.back();
    EXPECT_LT(last - first, (DATAREG_RETRY_MS + 30'000) / 1000.0);
    for (const std::string &line : sent) {
        const size_t data = line.find(" data=");
        ASSERT_NE(data, std::string::npos) << line;
        const std::string code = line.substr(data + 6, 2);
        EXPECT_TRUE(code == "00" || code == "01") << line;
        EXPECT_EQ(line.substr(data + 8, 6), "0003E9") << line;
    }
}
