// tests/system/powerdown_test.cpp: the power-down loop's state machine, round by round, against
// scripted board inputs: which input wakes the radio from which state, the debounce of every
// signal, the recent-power flag and the supply verdict that decides when the restart goes.
#include "system/powerdown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hw/board.h"
#include "runtime/bootargs.h"
#include "runtime/crash.h"

namespace {

constexpr u32 HAL_NO_MASK = 4;

// Board inputs at rest: power input 25 on, input 26 absent, no lines configured, supply good.
constexpr PdInputs kRest = {1, HAL_NO_MASK, false, false, false, false, false, false, true, true};

PdInputs with(PdInputs in, void (*change)(PdInputs &)) {
    change(in);
    return in;
}

struct Phase {
    u32 rounds;
    PdInputs in;
};
struct Check {
    u32 round;   // after this round (1 = the first)
    u32 state;
    bool ended;
};
struct PdCase {
    const char *name;
    u32 request;
    PdInputs entry;
    std::vector<Phase> phases;
    std::vector<Check> checks;
};

const PdInputs kEmIdle = with(kRest, [](PdInputs &i) { i.em_configured = true; });
const PdInputs kEmActive = with(kEmIdle, [](PdInputs &i) { i.em_active = true; });
const PdInputs kF1Idle = with(kRest, [](PdInputs &i) { i.f1_configured = true; });
const PdInputs kF1Active = with(kF1Idle, [](PdInputs &i) { i.f1_active = true; });
const PdInputs kPowerOff = with(kRest, [](PdInputs &i) { i.hal25 = 0; });
const PdInputs kP26On = with(kRest, [](PdInputs &i) { i.hal26 = 1; });
const PdInputs kP26Off = with(kRest, [](PdInputs &i) { i.hal26 = 0; });
const PdInputs kP26OffLow = with(kP26Off, [](PdInputs &i) {
    i.supply_normal = false;
    i.supply_middle = false;
});
const PdInputs kP26OnLow = with(kP26OffLow, [](PdInputs &i) { i.hal26 = 1; });
const PdInputs kEmActiveLow = with(kEmActive, [](PdInputs &i) {
    i.supply_normal = false;
    i.supply_middle = false;
});
const PdInputs kEmActiveMiddle = with(kEmActiveLow, [](PdInputs &i) { i.supply_middle = true; });

const PdCase kCases[] = {
    {"nothing_wakes_an_idle_radio", PD_STATE_OFF, kRest, {{600, kRest}},
     {{1, PD_STATE_OFF, false}, {600, PD_STATE_OFF, false}}},
    {"emergency_line_after_ten_rounds_then_restart",
     PD_STATE_HELD, kEmIdle, {{3, kEmIdle}, {20, kEmActive}},
     {{12, PD_STATE_HELD, false}, {13, PD_STATE_RESTART, false}, {14, PD_STATE_RESTART, true}}},
    {"emergency_bounce_restarts_the_debounce",
     PD_STATE_HELD, kEmIdle, {{9, kEmActive}, {1, kEmIdle}, {10, kEmActive}},
     {{19, PD_STATE_HELD, false}, {20, PD_STATE_RESTART, false}}},
    {"line_function_wakes_state_1_in_its_tenth_round",
     PD_STATE_OFF, kF1Idle, {{10, kF1Active}},
     {{9, PD_STATE_OFF, false}, {10, PD_STATE_RESTART, false}}},
    {"line_function_does_not_wake_state_2",
     PD_STATE_HELD, kF1Idle, {{100, kF1Active}}, {{100, PD_STATE_HELD, false}}},
    {"power_input_off_for_5_s_falls_back_to_state_2",
     PD_STATE_OFF, kRest, {{20, kRest}, {600, kPowerOff}},
     {{528, PD_STATE_OFF, false}, {529, PD_STATE_HELD, false}, {620, PD_STATE_HELD, false}}},
    {"power_input_off_at_entry_is_state_2_at_once",
     PD_STATE_OFF, kPowerOff, {{10, kEmActive}}, {{1, PD_STATE_HELD, false},
                                                  {10, PD_STATE_HELD, false}}},
    {"input_26_wakes_state_2_and_takes_it_back",
     PD_STATE_HELD, kP26On, {{10, kP26OffLow}, {10, kP26OnLow}},
     {{9, PD_STATE_HELD, false}, {10, PD_STATE_RESTART, false}, {19, PD_STATE_RESTART, false},
      {20, PD_STATE_HELD, false}}},
    {"input_26_absent_at_entry_never_changes",
     PD_STATE_HELD, kRest, {{50, kP26Off}}, {{50, PD_STATE_HELD, false}}},
    {"low_supply_holds_the_restart_until_ten_good_rounds",
     PD_STATE_HELD, kEmIdle, {{11, kEmActiveLow}, {10, kEmActiveMiddle}},
     {{10, PD_STATE_RESTART, false}, {11, PD_STATE_RESTART, false},
      {20, PD_STATE_RESTART, false}, {21, PD_STATE_RESTART, true}}},
};

class PowerDown : public testing::TestWithParam<PdCase> {
  protected:
    void SetUp() override {
        std::memset(crash_block(), 0, sizeof(CrashBlock));
        bootargs_test_reset_flags();
    }
};

TEST_P(PowerDown, StatesRoundByRound) {
    const PdCase &c = GetParam();
    PdMachine m;
    pd_start(&m, c.request, c.entry);
    u32 round = 0;
    size_t next_check = 0;
    bool ended = false;
    for (const Phase &p : c.phases) {
        for (u32 k = 0; k < p.rounds && !ended; ++k) {
            ++round;
            ended = pd_round(&m, p.in);
            while (next_check < c.checks.size() && c.checks[next_check].round == round) {
                const Check &want = c.checks[next_check++];
                SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
                EXPECT_EQ(m.state, want.state);
                EXPECT_EQ(ended, want.ended);
                EXPECT_EQ(pd_state_word(), m.state);
            }
        }
    }
    EXPECT_EQ(next_check, c.checks.size()) << "the loop ended before the last check";
}

INSTANTIATE_TEST_SUITE_P(Rounds, PowerDown, testing::ValuesIn(kCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(PowerDown, StateTwoClearsTheBootFlagsAndHoldsTheSupply) {
    sys_set_boot_flags();
    PdMachine m;
    pd_start(&m, PD_STATE_OFF, kRest);
    EXPECT_TRUE(sys_boot_flag_a());  // state 1 leaves them
    EXPECT_TRUE(m.hold_outputs);
    EXPECT_FALSE(m.supply_armed);
    pd_start(&m, 9, kRest);           // an unknown request is state 2
    EXPECT_EQ(m.state, PD_STATE_HELD);
    EXPECT_FALSE(sys_boot_flag_a());
    EXPECT_EQ(crash_block()->boot_flag_b, 0);
    pd_set_state(&m, PD_STATE_RESTART);
    EXPECT_FALSE(m.hold_outputs);
    EXPECT_TRUE(m.supply_armed);
}

TEST_F(PowerDown, LowSupplyInStateThreeAsksForNoLoaderCheck) {
    PdMachine m;
    pd_start(&m, PD_STATE_HELD, kRest);
    pd_set_state(&m, PD_STATE_SUPPLY);
    EXPECT_EQ(sys_loader_flag_char(), 'E');
    EXPECT_FALSE(pd_round(&m, with(kRest, [](PdInputs &i) {
        i.supply_normal = false;
        i.supply_middle = false;
    })));
    EXPECT_EQ(m.state, PD_STATE_RESTART);
    EXPECT_EQ(m.supply, PD_SUPPLY_LOW);
    EXPECT_EQ(sys_loader_flag_char(), 'N');
}

}  // namespace
