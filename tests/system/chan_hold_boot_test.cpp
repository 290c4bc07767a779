// tests/system/chan_hold_boot_test.cpp: the physical-channel manager's client in a booted radio
// on its power-up channel: a start request for P25 mode 2 is answered by call control's mode
// client, the DSP gets command 138 with 65 and the channel is held (a transmit request of type 7
// that call control accepts); the stop sends command 138 with 56 and completes once call control
// has ended the hold.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_group.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 step;
    u32 started;
    u32 held;
    u32 stops;
    u32 held_after_stop;
    u32 dsp_state;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

bool held(void) {
    return in_task(TASK_PERS, [] { return ids_cp_hold_active() ? 1u : 0u; }) != 0;
}

int hold_and_stop(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.step = 1;
    s.started = 1 + in_task(TASK_PERS, [] {
        return ids_chan_start(IdsChanRequest{0x01, 2, 0, 0, 0, 0});
    });
    s.held = wait_for(held, 2'000) ? 1 : 0;
    kthread_delay(50);  // call control's acceptance: the hold outlasts its answer time
    s.held = s.held != 0 && held() ? 1 : 0;
    s.step = 2;
    in_task(TASK_PERS, [] {
        ids_chan_stop([] { ++shared()->stops; });
        return 0u;
    });
    wait_for([] { return shared()->stops != 0; }, 2'000);
    s.held_after_stop = held() ? 1 : 0;
    s.dsp_state = in_task(TASK_PERS, [] { return ids_chan_dsp_state(); });
    s.step = 3;
    return 0;
}

TEST(ChanHoldBoot, ATakenChannelSetsTheDspHoldsAndReleasesOnStop) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(hold_and_stop);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 3u);
    EXPECT_EQ(s.started, 1u);  // accepted (0) plus one
    EXPECT_EQ(s.held, 1u);
    EXPECT_EQ(s.stops, 1u);
    EXPECT_EQ(s.held_after_stop, 0u);
    EXPECT_EQ(s.dsp_state, IDS_CHAN_DSP_STOPPED);
    // The DSP trace's command 138 lines, in order: 65 on call control's answer, 56 on the stop.
    std::ifstream in(board.state_dir() + "/dsp-trace");
    std::vector<std::string> values;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("host>dsp cmd 138 ");
        const size_t arg = line.find("2:in=", at);
        if (at != std::string::npos && arg != std::string::npos) {
            values.push_back(line.substr(arg + 5, 4));
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"0041", "0038"}));
}

}  // namespace
