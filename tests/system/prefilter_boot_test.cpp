// tests/system/prefilter_boot_test.cpp: the geofence's pre-filter in the booted radio (default
// configuration, the home channel through its repeater). Every message of the PERS task passes
// it first; what it consumes goes nowhere else, so the UI engine never gets it. Call events
// (0x1C0F) and 0x1C1D, each addressed once to the control head (sub-address 0) and once to the
// geofence's sub-address 7:
// - with the request handshake idle, only the call event addressed to sub-address 7 is consumed
//   (0x1C1D is consumed only while a request is answered, whatever its address);
// - while a request is answered (state 2), all four are consumed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "callctl/sess_mode.h"
#include "features/feat_geo.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Shared {
    u32 step;
    u32 count;
    handled::Seen seen[64];
    u32 state_after;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

bool channel_ready(void) {
    return boot_settled() && wait_for([] { return sess_get_active_mode() == 1; }, 5'000) &&
           wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

handled::History &history(void) {
    static handled::History h({{TASK_PERS, 0x1C0F, 0x1C0F},
                               {TASK_PERS, 0x1C1D, 0x1C1D},
                               {TASK_UIMMI_ENGINE, 0x1C0F, 0x1C0F},
                               {TASK_UIMMI_ENGINE, 0x1C1D, 0x1C1D}});
    return h;
}

// A UI message to this radio's sub-address sub, from the radio side. A call event carries a
// word pair no handshake step takes (9, 9).
void send(MessageId id, u8 sub) {
    in_task(TASK_PERS, [=] {
        UiMessageBuf<24> m(id);
        m.address(board_local_platform(), sub, board_local_platform(), 0);
        m.put32(12, 9);
        m.put32(16, 9);
        msg_send_copy(TASK_PERS, m.msg());
    });
    history().watch(200);
}

void four(void) {
    send(0x1C0F, 0);
    send(0x1C0F, GEO_SUB_ADDRESS);
    send(0x1C1D, 0);
    send(0x1C1D, GEO_SUB_ADDRESS);
}

int prefilter(void) {
    if (!channel_ready()) {
        return 1;
    }
    history().mark();
    four();
    in_task(TASK_PERS, [] { geo_req_set_state(GEO_REQ_ANSWERED); });
    four();
    shared()->state_after = in_task(TASK_PERS, [] { return geo_req_state(); });
    in_task(TASK_PERS, [] { geo_req_set_state(GEO_REQ_IDLE); });
    shared()->count = history().publish(shared()->seen);
    shared()->step = 2;
    return 0;
}

TEST(PrefilterBoot, WhileARequestIsAnsweredEveryCallEventIsConsumedElseOnlyTheGeofences) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(prefilter);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "the home channel never settled";
    // What the PERS task took (all eight) and what of it reached the UI engine, in order.
    EXPECT_EQ(handled::ids_of(s.seen, s.count, TASK_PERS),
              (std::vector<u16>{0x1C0F, 0x1C0F, 0x1C1D, 0x1C1D, 0x1C0F, 0x1C0F, 0x1C1D, 0x1C1D}));
    std::vector<u32> passed;  // the numbers (0..7) of the messages the UI engine got
    for (u32 i = 0; i < s.count; ++i) {
        if (s.seen[i].task == TASK_UIMMI_ENGINE) {
            passed.push_back((s.seen[i].at_ms + 100) / 200);
        }
    }
    EXPECT_EQ(passed, (std::vector<u32>{0, 2, 3})) << "idle: the head's call event and both 0x1C1D";
    EXPECT_EQ(s.state_after, GEO_REQ_ANSWERED) << "none of them moved the handshake";
}

}  // namespace
