// system/powerdown.h: the power-down loop, which keeps the radio off after a power-down request
// until a power input asks for a restart.
//
// sys_power_down(flag) shuts the system down (sys_shutdown_prepare), then every 10 ms kicks the
// watchdog, samples the cached converter channels and debounces its input signals, and moves its
// state machine (PdMachine) until it reaches state PD_STATE_RESTART with the supply verdict
// PD_SUPPLY_GOOD; then it clears the supply-hold outputs and restarts with reason 0. It runs alone
// (every other task is killed) in the task that asked for it.
//
// Signals, each debounced over PD_DEBOUNCE_ROUNDS rounds that read the same value (LF follows F1
// and F2 at once): P25 and P26 are 1 while HAL input 25 (26) reads nonzero; EM is 0 while the
// emergency line is active, 1 while inactive; F1 and F2 likewise for line functions 1 and 2; LF
// is 0 when F1 or F2 is 0. A signal of a line that is not configured is PD_UNUSED and never
// changes.
#pragma once
#include "platform/types.h"

constexpr u32 PD_ROUND_MS = 10;
constexpr u32 PD_DEBOUNCE_ROUNDS = 10;
constexpr u32 PD_RECENT_POWER_ROUNDS = 500;  // 5 s of P25 at 0 clear the recent-power flag
constexpr u32 PD_SUPPLY_ROUNDS = 10;
constexpr u8 PD_UNUSED = 2;
constexpr u32 PD_HAL_INPUT_P25 = 25;  // P25 is 1 while this HAL input reads non-zero
constexpr u32 PD_HAL_INPUT_P26 = 26;  // P26 likewise; it wakes a held radio
constexpr u32 PD_GPIO_HOLD_A = 10;    // the board's two supply-hold outputs
constexpr u32 PD_GPIO_HOLD_B = 0x40;

enum : u32 {
    PD_STATE_IDLE = 0,
    PD_STATE_OFF = 1,       // request 1: a line function wakes the radio
    PD_STATE_HELD = 2,      // request 2 (and any unknown request): input 26 wakes it
    PD_STATE_SUPPLY = 3,    // waiting on the supply verdict
    PD_STATE_RESTART = 4,   // restart once the supply verdict is good
};
enum : u8 {
    PD_SUPPLY_UNKNOWN = 0,
    PD_SUPPLY_GOOD = 1,
    PD_SUPPLY_LOW = 2,
};

// What one round reads from the board.
struct PdInputs {
    u32 hal25;             // hal_input_state_live(25): the board as it is now
    u32 hal26;             // hal_input_state_live(26)
    bool em_configured;
    bool em_active;
    bool f1_configured;
    bool f1_active;
    bool f2_configured;
    bool f2_active;
    bool supply_normal;    // adc_supply_normal
    bool supply_middle;    // adc_supply_in_middle_band
};

struct PdSignal {
    u8 value;   // 0, 1 or PD_UNUSED
    u8 seen;    // the last raw reading
    u8 count;   // rounds in a row that read seen
};

struct PdMachine {
    u32 state;
    PdSignal p25, p26, em, f1, f2;
    u8 lf;
    bool recent_power;
    u32 p25_low_rounds;  // rounds in a row with P25 at 0 (PD_RECENT_POWER_ROUNDS)
    bool supply_armed;
    u8 supply;           // PD_SUPPLY_...
    u32 supply_rounds;
    bool hold_outputs;   // the supply-hold outputs are set
};

// Enters the power-down loop with request 2 when flag is set, else 1. Never returns.
[[noreturn]] void sys_power_down(bool flag);

// The state machine, without the board around it: pd_start at entry (first is the entry's
// reading), pd_round once per round; pd_round returns true when the loop ends (restart).
void pd_start(PdMachine *m, u32 request, const PdInputs &first);
bool pd_round(PdMachine *m, const PdInputs &in);
// Enters state (supply-hold outputs, supply check and boot flags as the state asks; the loop
// writes the outputs the machine holds).
void pd_set_state(PdMachine *m, u32 state);
// The state word of the last machine that ran (a crash record's dump word).
u32 pd_state_word(void);
