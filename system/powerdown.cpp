// system/powerdown.cpp
#include "system/powerdown.h"

#include "BaseLibrary/small_services.h"
#include "platform/hw/board.h"
#include "board/adc.h"
#include "board/gpio.h"
#include "board/hal.h"
#include "board/ioline.h"
#include "board/spi.h"
#include "runtime/bootargs.h"
#include "storage/loader.h"
#include "runtime/crash.h"
#include "runtime/timer.h"

namespace {

constexpr u32 HAL_STATE_CLEAR = 0;
constexpr u32 HAL_STATE_SET = 1;

PdMachine g_machine;
u32 g_state_word;  // the state of the last machine that ran

u8 line_signal(bool configured, bool active) {
    if (!configured) {
        return PD_UNUSED;
    }
    return active ? 0 : 1;
}

void signal_start(PdSignal *s, u8 value) { *s = PdSignal{value, value, 0}; }

// A new value after PD_DEBOUNCE_ROUNDS rounds in a row that read it; an unused signal stays.
void signal_update(PdSignal *s, u8 raw) {
    if (s->value == PD_UNUSED) {
        return;
    }
    if (raw == s->seen) {
        if (s->count < PD_DEBOUNCE_ROUNDS) {
            ++s->count;
        }
    } else {
        s->seen = raw;
        s->count = 1;
    }
    if (s->count >= PD_DEBOUNCE_ROUNDS) {
        s->value = raw;
    }
}

// LF: 0 when either line function is active, 2 when neither is configured.
u8 lf_of(const PdMachine &m) {
    if (m.f1.value == PD_UNUSED && m.f2.value == PD_UNUSED) {
        return PD_UNUSED;
    }
    return (m.f1.value == 0 || m.f2.value == 0) ? 0 : 1;
}

void supply_update(PdMachine *m, const PdInputs &in) {
    if (!m->supply_armed) {
        return;
    }
    switch (m->supply) {
    case PD_SUPPLY_UNKNOWN:
        if (in.supply_middle) {
            m->supply = PD_SUPPLY_GOOD;
        } else if (!in.supply_normal) {
            m->supply = PD_SUPPLY_LOW;
        }
        m->supply_rounds = 0;
        break;
    case PD_SUPPLY_GOOD:
        m->supply_rounds = in.supply_normal ? 0 : m->supply_rounds + 1;
        if (m->supply_rounds >= PD_SUPPLY_ROUNDS) {
            m->supply = PD_SUPPLY_LOW;
            m->supply_rounds = 0;
        }
        break;
    default:
        m->supply_rounds = in.supply_middle ? m->supply_rounds + 1 : 0;
        if (m->supply_rounds >= PD_SUPPLY_ROUNDS) {
            m->supply = PD_SUPPLY_GOOD;
            m->supply_rounds = 0;
        }
        break;
    }
}

// The state the decision asks for; the current state when nothing changes.
u32 decide(PdMachine *m) {
    if (!m->recent_power) {
        return PD_STATE_HELD;
    }
    if (m->em.value == 0) {
        return PD_STATE_RESTART;
    }
    switch (m->state) {
    case PD_STATE_OFF:
        return m->lf == 0 ? PD_STATE_RESTART : m->state;
    case PD_STATE_HELD:
        return m->p26.value == 0 ? PD_STATE_RESTART : m->state;
    case PD_STATE_SUPPLY:
        if (m->p26.value == 1) {
            return PD_STATE_HELD;
        }
        if (m->supply == PD_SUPPLY_LOW) {
            sys_set_restart_flag_n();
            return PD_STATE_RESTART;
        }
        return m->state;
    case PD_STATE_RESTART:
        return m->p26.value == 1 ? PD_STATE_HELD : m->state;
    default:
        return m->state;
    }
}

void hold_outputs(PdMachine *m, bool on) { m->hold_outputs = on; }

// The machine decides the supply-hold outputs; the loop writes them out once per change.
void write_hold_outputs(bool on) {
    if (on) {
        gpio_set(PD_GPIO_HOLD_A);
        gpio_set(PD_GPIO_HOLD_B);
    } else {
        gpio_clear(PD_GPIO_HOLD_A);
        gpio_clear(PD_GPIO_HOLD_B);
    }
}

// The loop runs after IO_LO_HP, which refreshes the HAL's input word, was killed: inputs 25 and
// 26 are read from the board's lines as they are now, and the supply from the converter channels
// the loop sampled in this round.
PdInputs pd_sample(void) {
    PdInputs in{};
    in.hal25 = hal_input_state_live(PD_HAL_INPUT_P25);
    in.hal26 = hal_input_state_live(PD_HAL_INPUT_P26);
    in.em_configured = ioline_emergency_configured();
    in.em_active = ioline_emergency_line_active();
    in.f1_configured = ioline_func1_configured();
    in.f1_active = ioline_func1_active();
    in.f2_configured = ioline_func2_configured();
    in.f2_active = ioline_func2_active();
    in.supply_normal = adc_supply_normal();
    in.supply_middle = adc_supply_in_middle_band();
    return in;
}

}  // namespace

// The power-down state, a word of the crash record's dump.
extern const CrashDumpRange kPdDumpState = {&g_state_word, 1};

void pd_set_state(PdMachine *m, u32 state) {
    switch (state) {
    case PD_STATE_IDLE:
    case PD_STATE_OFF:
        m->supply_armed = false;
        m->supply = PD_SUPPLY_UNKNOWN;
        hold_outputs(m, true);
        break;
    case PD_STATE_SUPPLY:
        m->supply_armed = true;
        m->supply_rounds = 0;
        break;
    case PD_STATE_RESTART:
        m->supply_armed = true;
        hold_outputs(m, false);
        break;
    default:
        state = PD_STATE_HELD;
        m->supply_armed = false;
        m->supply = PD_SUPPLY_UNKNOWN;
        hold_outputs(m, true);
        sys_clear_boot_flags();
        break;
    }
    m->state = state;
    g_state_word = state;
}

void pd_start(PdMachine *m, u32 request, const PdInputs &first) {
    *m = PdMachine{};
    signal_start(&m->p25, first.hal25 != 0 ? 1 : 0);
    const bool p26_used = first.hal26 == HAL_STATE_CLEAR || first.hal26 == HAL_STATE_SET;
    signal_start(&m->p26, p26_used ? static_cast<u8>(first.hal26) : PD_UNUSED);
    signal_start(&m->em, line_signal(first.em_configured, first.em_active));
    signal_start(&m->f1, line_signal(first.f1_configured, first.f1_active));
    signal_start(&m->f2, line_signal(first.f2_configured, first.f2_active));
    m->lf = lf_of(*m);
    pd_set_state(m, request);
}

bool pd_round(PdMachine *m, const PdInputs &in) {
    signal_update(&m->p25, in.hal25 != 0 ? 1 : 0);
    signal_update(&m->p26, in.hal26 != 0 ? 1 : 0);
    signal_update(&m->em, line_signal(in.em_configured, in.em_active));
    signal_update(&m->f1, line_signal(in.f1_configured, in.f1_active));
    signal_update(&m->f2, line_signal(in.f2_configured, in.f2_active));
    m->lf = lf_of(*m);

    if (m->p25.value == 1) {
        m->recent_power = true;
        m->p25_low_rounds = 0;
    } else if (++m->p25_low_rounds >= PD_RECENT_POWER_ROUNDS) {
        m->recent_power = false;
    }
    supply_update(m, in);

    const u32 next = decide(m);
    if (next != m->state) {
        pd_set_state(m, next);
    }
    return m->state == PD_STATE_RESTART && m->supply == PD_SUPPLY_GOOD;
}

u32 pd_state_word(void) { return g_state_word; }

void sys_power_down(bool flag) {
    sys_shutdown_prepare();
    board_supply_init();
    spi_init();
    board_supply_adc_acquire();  // the converter reads the supply and the inputs while down
    pd_start(&g_machine, flag ? PD_STATE_HELD : PD_STATE_OFF, pd_sample());
    bool written = g_machine.hold_outputs;
    write_hold_outputs(written);
    board_powered_down(static_cast<u8>(sys_loader_port_char()));
    for (;;) {
        task_sleep_ms(PD_ROUND_MS);
        wdog_kick();
        adc_sample_cached(0);
        const bool done = pd_round(&g_machine, pd_sample());
        if (g_machine.hold_outputs != written) {
            written = g_machine.hold_outputs;
            write_hold_outputs(written);
        }
        if (done) {
            break;
        }
    }
    write_hold_outputs(false);
    sys_set_restart_reason(RESTART_REASON_NONE);
    sys_restart();
}
