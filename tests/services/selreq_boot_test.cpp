// tests/services/selreq_boot_test.cpp: a selection request on the booted radio. Once the home
// channel (entry 1, 851.025 MHz) has settled, a control head asks the PERS task for channel-list
// entry 0 (0x2800): the selection request (kind 44) loads that entry's channel through call
// control (0x1800), the RF tuning log shows its receive frequency (851.0125 MHz), and the active
// selection follows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "services/sreq_answer.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 step;
    u16 home_channel;
    u16 channel;
    u32 settled_before;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.home_channel = chan_get_current_channel();
    s.settled_before = chan_manager_view_for_tests().settled;
    s.step = 1;
    in_task(TASK_PERS, [] {
        alignas(8) u8 m[SREQ_ENTRY_SELECTION_BYTES] = {};
        const TaskMessage head{sizeof m, SREQ_MSG_ENTRY_SELECTION, MSG_KIND_INLINE};
        std::memcpy(m, &head, sizeof head);
        m[8] = 7;  // a control head
        m[9] = 0;
        const u32 entry = 0;
        std::memcpy(m + 12, &entry, 4);
        const u16 no_list = 0xFFFF;
        std::memcpy(m + 18, &no_list, 2);
        msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
    });
    if (!wait_for([] { return chan_get_current_channel() == 0 &&
                              chan_manager_view_for_tests().settled > shared()->settled_before; },
                  10'000)) {
        s.channel = chan_get_current_channel();
        return 2;
    }
    s.channel = chan_get_current_channel();
    s.step = 2;
    return 0;
}

}  // namespace

TEST(SelReqBoot, ASelectionRequestLoadsTheEntrysChannel) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    const Shared &s = *shared();
    EXPECT_EQ(b.code, 0) << "step " << s.step << ", channel " << s.channel;
    EXPECT_EQ(s.home_channel, 1);
    EXPECT_EQ(s.channel, 0);
    std::string log;
    bool home = false;
    bool tuned = false;
    for (const std::string &line : board.tuning_log()) {
        log += line + "\n";
        const size_t at = line.find(" rx=");
        if (at == std::string::npos) {
            continue;
        }
        const long long hz = std::stoll(line.substr(at + 4));
        home = home || std::llabs(hz - 851'025'000LL) <= 500;
        tuned = tuned || (home && std::llabs(hz - 851'012'500LL) <= 500);
    }
    EXPECT_TRUE(tuned) << "the tuning log shows the new receive frequency after the home's:\n"
                       << log;
}
