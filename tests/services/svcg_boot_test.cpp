// tests/services/svcg_boot_test.cpp: talkaround on the booted radio (the default configuration
// with talkaround allowed on the home channel, which goes through its repeater: receive
// 851.025 MHz, transmit 806.025 MHz). The user asks for talkaround on the
// current channel: the user hears UI event (2, 0, 1, 1), call control takes the change, and the
// next transmission goes on air on the receive frequency (RF tuning log). A change asked while
// that transmission runs is refused by call control and applied once it has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/sess_mode.h"
#include "runtime/task.h"
#include "services/svcg.h"
#include "services/txstat.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

struct UiEvent {
    u32 kind, value;
    u8 a, b;
};
struct Shared {
    u32 step;
    u32 events;
    UiEvent event[32];
    u32 refused_state;  // the service's call-control state while the transmission ran
    u32 after_state;    // and after it ended
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

}  // namespace

extern "C" {
void __real__Z18feat_post_ui_eventjjhh(u32 kind, u32 value, u8 a, u8 b);
void __wrap__Z18feat_post_ui_eventjjhh(u32 kind, u32 value, u8 a, u8 b) {
    Shared &s = *shared();
    if (kind == SVCG_UI_EVENT && s.step >= 1 && s.events < 32) {  // the scenario's own
        s.event[s.events++] = UiEvent{kind, value, a, b};
    }
    __real__Z18feat_post_ui_eventjjhh(kind, value, a, b);
}
}

namespace {

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled() || !wait_for([] { return sess_get_active_mode() == 1; }, 5'000)) {
        return 1;
    }
    s.step = 1;
    in_task(TASK_PERS, [] { svcg_start_on_channel(1, chan_get_current_channel()); });
    if (!wait_for([] { return svcg_view().cp_state == SVCG_CP_ON; }, 2'000)) {
        return 2;
    }
    s.step = 2;
    sim::panel::press("PTT");
    if (!wait_for([] { return txstat_is_transmitting() != 0 && sess_mode_is_busy() != 0; },
                  3'000)) {
        return 3;
    }
    // A data request becomes active during the transmission: talkaround is asked again.
    s.step = 3;
    in_task(TASK_PERS, [] { svcg_on_activation(); });
    wait_for([] { return false; }, 200);  // call control's answer comes back within a few ticks
    s.refused_state = svcg_view().cp_state;
    sim::panel::release("PTT");
    if (!wait_for([] { return txstat_is_transmitting() == 0; }, 3'000)) {
        return 4;
    }
    s.step = 4;
    wait_for([] { return svcg_view().cp_state == SVCG_CP_ON; }, 1'000);
    s.after_state = svcg_view().cp_state;
    return 0;
}

}  // namespace

// The default configuration with talkaround allowed on channel 1 (record 5 field 39).
codeplug::Images images(void) {
    std::string text = codeplug::default_text();
    const std::string anchor = "    35 = 0x293\n    37 = 0\n";
    const size_t at = text.find(anchor);
    if (at != std::string::npos) {
        text.insert(at + anchor.size(), "    39 = 1\n");
    }
    return codeplug::images_of(text);
}

TEST(SvcgBoot, TalkaroundTransmitsOnTheReceiveFrequencyAndARefusedChangeWaitsForTheCallsEnd) {
    std::memset(shared(), 0, sizeof(Shared));
    ASSERT_NE(codeplug::default_text().find("    35 = 0x293\n    37 = 0\n"), std::string::npos);
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    const Shared &s = *shared();
    ASSERT_EQ(b.code, 0) << "step " << s.step;
    ASSERT_GE(s.events, 1u);
    EXPECT_EQ(s.event[0].kind, 2u);
    EXPECT_EQ(s.event[0].value, u32{SVCG_EV_ON});
    EXPECT_EQ(s.event[0].a, 1);
    EXPECT_EQ(s.event[0].b, 1);
    EXPECT_EQ(s.refused_state, u32{SVCG_CP_TURNING_ON}) << "refused while transmitting";
    EXPECT_EQ(s.after_state, u32{SVCG_CP_ON}) << "applied after the transmission";
    std::string log;
    bool on_rx = false;
    for (const std::string &line : board.tuning_log()) {
        log += line + "\n";
        const size_t at = line.find("on air at ");
        if (at != std::string::npos) {
            const long long hz = std::stoll(line.substr(at + 10));
            on_rx = on_rx || std::llabs(hz - 851'025'000LL) <= 500;
        }
    }
    EXPECT_TRUE(on_rx) << "the transmission goes on air on the receive frequency:\n" << log;
}
