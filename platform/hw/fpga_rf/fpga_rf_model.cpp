// platform/hw/fpga_rf/fpga_rf_model.cpp: the RF FPGA: registers, banks, sequencers, serial ports,
// the synthesizers' tuning and the tuning log.
#include "platform/hw/fpga_rf/fpga_rf_model.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <deque>

#include "platform/hw/adc_model.h"
#include "platform/hw/line_log.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "platform/regs/fpga_rf.h"

namespace {

struct Step {
    u32 state;
    u64 delay_ns;  // after the step before it
};

struct Sequencer {
    u32 state = 1;
    u32 event = 0;
    std::deque<Step> steps;
    KHwEvent timer{};
};

struct Fpga {
    std::array<u32, FPGA_REGS> reg{};
    std::array<std::array<u32, FPGA_BANK_REGS>, FPGA_BANKS> bank{};
    std::array<u32, FPGA_BANKS> bank_gen{};  // writes of register 15, per bank
    FpgaRfKnobs knobs;
    Sequencer rx, tx;
    bool rx_loaded = false;
    bool rx_armed = false;  // the load strobe was written: the path loads when bit 3 comes on
    u32 rx_strobes = 0;     // writes of the load strobe
    u32 rx_loaded_bank = 0, rx_loaded_gen = 0;
    bool tx_prepared = false;
    u64 on_air_since_ns = 0;
    u32 dac_busy = 0, chip_busy = 0;
    u32 port_polls = 0;
    std::array<u32, 5> level{};
    std::vector<u32> dac_words, chip_words;
    FpgaRfTuning tuning{};
    FpgaRfListener listener = nullptr;
    std::vector<std::string> log;
    std::string log_path;
};
Fpga g;
bool g_attached;

[[noreturn]] void fpga_fail(u32 addr, unsigned bits, const char *what) {
    regbus_fail(addr, bits, what);
}

LineLogFile g_log_file;  // kept open while the path stays

__attribute__((format(printf, 1, 2))) void log_line(const char *fmt, ...) {
    char text[200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    char line[240];
    std::snprintf(line, sizeof line, "%llu.%03llu %s",
                  static_cast<unsigned long long>(khw_now_ns() / 1'000'000),
                  static_cast<unsigned long long>(khw_now_ns() / 1000 % 1000), text);
    g.log.emplace_back(line);
    g_log_file.append(g.log_path, line);
}

void notify(void) {
    if (g.listener != nullptr) {
        g.listener(g.tuning);
    }
}

// ---------------------------------------------------------------------------------------------
// Sequencers.

constexpr u32 kDefaultUs[2][10] = {
    {4000, 4000, 0, 0, 0, 0, 1000, 200, 3500, 500},  // ids 104..113 (low halves)
    {500, 1500, 12, 0, 0, 0, 1000, 200, 3500, 500},  // ids 204..213 (high halves)
};

u64 timing_ns(u32 id) {
    const u32 word = g.bank[0][id % 100];
    const u32 ticks = id >= 200 ? word >> 16 : word & 0xFFFF;
    if (ticks == 0) {
        return u64{kDefaultUs[id >= 200 ? 1 : 0][id % 100 - 4]} * 1000;
    }
    return u64{ticks} * 1'000'000 / FPGA_TICKS_PER_MS;
}

void raise_event(Sequencer &s, u32 state) {
    s.state = state;
    s.event = 1;
    if ((g.reg[FPGA_R_EVENT_EN_A] | g.reg[FPGA_R_EVENT_EN_B]) != 0) {
        kirq_raise(FPGA_VECTOR);
    }
}

void arm(Sequencer &s) {
    if (!s.steps.empty()) {
        khw_event_at(&s.timer, khw_now_ns() + s.steps.front().delay_ns);
    }
}

void program(Sequencer &s, std::initializer_list<Step> steps) {
    khw_event_cancel(&s.timer);
    s.steps.assign(steps);
    arm(s);
}

void tx_reported(u32 state);

void rx_step(uintptr_t) {
    const Step step = g.rx.steps.front();
    g.rx.steps.pop_front();
    log_line("rx sequencer state %u", step.state);
    raise_event(g.rx, step.state);
    arm(g.rx);
}

void tx_step(uintptr_t) {
    const Step step = g.tx.steps.front();
    g.tx.steps.pop_front();
    log_line("tx sequencer state %u", step.state);
    raise_event(g.tx, step.state);
    tx_reported(step.state);
    arm(g.tx);
}

// ---------------------------------------------------------------------------------------------
// Tuning.

u32 step_hz(const FpgaRfSynth &s) {
    if (s.r == 0 || s.den == 0) {
        return 0;
    }
    const unsigned __int128 ref = static_cast<unsigned __int128>(s.ref_word) * g.knobs.osc_hz;
    const unsigned __int128 div = (static_cast<unsigned __int128>(1) << 28) * s.r * s.den;
    return static_cast<u32>((ref + div - 1) / div);
}

u32 slot_bank(u32 pair_reg, u32 slot) { return (g.bank[0][pair_reg] >> (4 * slot)) & 0xF; }

bool image_complete(u32 bank, u32 kind) {
    const u32 r15 = g.bank[bank][15];
    return bank != 0 && (r15 >> 24) == FPGA_IMAGE_TAG_COMPLETE && ((r15 >> 22) & 3) == kind;
}

u32 if_hz(void) {
    return (g.reg[FPGA_R_CONTROL] & (1u << 8)) != 0 ? FPGA_RF_MODEL_IF_KIND1_HZ
                                                    : FPGA_RF_MODEL_IF_KIND0_HZ;
}

void rx_decode(u32 bank) {
    const FpgaRfSynth s = fpga_rf_model_decode(g.bank[bank].data());
    const u64 lo = fpga_rf_model_lo_hz(s);
    if (!s.kind_a || lo == 0) {
        g.tuning.rx_valid = false;
        g.tuning.rx_lo_hz = g.tuning.rx_hz = 0;
        log_line("rx bank %u: no kind-A setting to decode", bank);
        notify();
        return;
    }
    g.tuning.rx_valid = true;
    g.tuning.rx_lo_hz = lo;
    g.tuning.rx_hz = s.high_side ? lo - if_hz() : lo + if_hz();
    g.tuning.rx_step_hz = step_hz(s);
    log_line("rx bank %u: N=%u NUM=%u DEN=%u R=%u ref=%u LO=%llu %s-side IF=%u rx=%llu", bank, s.n,
             s.num, s.den, s.r, s.ref_word, static_cast<unsigned long long>(lo),
             s.high_side ? "high" : "low", if_hz(), static_cast<unsigned long long>(g.tuning.rx_hz));
    notify();
}

// The VCO's tuning voltage at the transmit LO lo.
void vco_follow(u64 lo) {
    const FpgaRfKnobs &k = g.knobs;
    const s64 per = k.vco_hz_per_code == 0 ? 1 : k.vco_hz_per_code;
    s64 code = k.vco_base_code + (static_cast<s64>(lo) - static_cast<s64>(k.vco_base_hz)) / per;
    if (k.vco_bend_hz != 0 && lo >= k.vco_bend_hz) {
        code += k.vco_bend_codes;
    }
    code = code < 0 ? 0 : code > 4095 ? 4095 : code;
    adc_model_set_code(FPGA_RF_MODEL_ADC_VCO, static_cast<u16>(code));
}

// A step of the transmit sequencer without keying: the VCO settles on the slot's image.
void tx_stepped(void) {
    const u32 bank = slot_bank(1, (g.reg[FPGA_R_TX_SEQ] >> 4) & 7);
    if (!image_complete(bank, FPGA_IMAGE_KIND_TX)) {
        return;
    }
    const FpgaRfSynth s = fpga_rf_model_decode(g.bank[bank].data());
    const u64 lo = fpga_rf_model_lo_hz(s);
    if (s.kind_a && lo != 0) {
        vco_follow(lo);
        log_line("tx step to %llu: VCO reading %u", static_cast<unsigned long long>(lo),
                 adc_model_code(FPGA_RF_MODEL_ADC_VCO));
    }
}

void tx_decode(void) {
    const u32 slot = (g.reg[FPGA_R_TX_SEQ] >> 4) & 7;
    const u32 bank = slot_bank(1, slot);
    if (!image_complete(bank, FPGA_IMAGE_KIND_TX)) {
        g.tuning.tx_valid = false;
        g.tuning.tx_hz = 0;
        log_line("tx slot %u: bank %u holds no complete transmit image", slot, bank);
        return;
    }
    const FpgaRfSynth s = fpga_rf_model_decode(g.bank[bank].data());
    const u64 lo = fpga_rf_model_lo_hz(s);
    g.tuning.tx_valid = s.kind_a && lo != 0;
    g.tuning.tx_hz = g.tuning.tx_valid ? lo : 0;
    g.tuning.tx_step_hz = step_hz(s);
    g.tuning.power_row = (g.bank[bank][14] >> 8) & 0xFF;
    g.tuning.power_value = (g.bank[bank][12] >> 16) & 0x3FF;
    if (g.tuning.tx_valid) {
        vco_follow(lo);
    }
    log_line("tx bank %u: N=%u NUM=%u DEN=%u R=%u ref=%u LO=%llu row=%u power=%u", bank, s.n, s.num,
             s.den, s.r, s.ref_word, static_cast<unsigned long long>(lo), g.tuning.power_row,
             g.tuning.power_value);
}

void set_on_air(bool on) {
    if (g.tuning.on_air == on) {
        return;
    }
    g.tuning.on_air = on;
    adc_model_set_code(FPGA_RF_MODEL_ADC_DETECTOR, on ? g.knobs.detector_code : 0);
    if (on) {
        g.on_air_since_ns = khw_now_ns();
    } else if (g.knobs.heating_mv_per_s != 0) {
        const u64 mv = (khw_now_ns() - g.on_air_since_ns) * g.knobs.heating_mv_per_s / 1'000'000'000;
        const u64 code = adc_model_code(FPGA_RF_MODEL_ADC_TEMPERATURE) +
                         mv * 4095 / ADC_MODEL_REFERENCE_MV;
        adc_model_set_code(FPGA_RF_MODEL_ADC_TEMPERATURE, static_cast<u16>(code > 4095 ? 4095 : code));
    }
    log_line(on ? "on air at %llu" : "off air (was %llu)", static_cast<unsigned long long>(g.tuning.tx_hz));
    notify();
}

void tx_reported(u32 state) {
    if (state == 2 || state == 5) {
        tx_decode();
        set_on_air(g.tuning.tx_valid);
    } else if (state == 6) {
        tx_stepped();
    } else if (state == 1 || state == 4) {
        set_on_air(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Register writes.

void rx_write(u32 old, u32 now) {
    const bool was_on = (old & (1u << 3)) != 0;
    const bool strobe = (now & (1u << 8)) != 0;
    g.rx_armed = g.rx_armed || strobe;
    g.rx_strobes += strobe ? 1 : 0;
    const bool on = (now & (1u << 3)) != 0 && g.rx_armed;
    if ((old ^ now) & 0x00FF0000) {
        log_line("level 2 = %u", (now >> 16) & 0xFF);
    }
    if (was_on && (now & (1u << 3)) == 0) {
        g.rx_loaded = false;
        log_line("rx path off");
        program(g.rx, {{1, timing_ns(206)}});
        return;
    }
    if (!on) {
        return;
    }
    const u32 slot = (now >> 4) & 7;
    const u32 bank = slot_bank(0, slot);
    if (was_on && g.rx_loaded && bank == g.rx_loaded_bank && g.bank_gen[bank] == g.rx_loaded_gen) {
        if (strobe) {
            // The path switched on again over the image it runs: the sequencer starts over on it.
            log_line("rx path on again");
            program(g.rx, {{3, timing_ns(206)}, {2, timing_ns(104)}});
        }
        return;  // a write of another field: the sequencer keeps what it loaded
    }
    g.rx_loaded = true;
    g.rx_loaded_bank = bank;
    g.rx_loaded_gen = g.bank_gen[bank];
    if (!image_complete(bank, FPGA_IMAGE_KIND_RX)) {
        log_line("rx path on: slot %u bank %u holds no complete receive image", slot, bank);
        return;
    }
    rx_decode(bank);
    program(g.rx, {{3, timing_ns(206)}, {2, timing_ns(104)}});
}

void tx_write(u32 old, u32 now) {
    const bool go = (now & 8) != 0, tx = (now & 4) != 0, run = (now & 1) != 0;
    const bool go_rising = go && (old & 8) == 0;
    if (((old ^ now) & 0x70) != 0 && g.tuning.on_air) {
        tx_decode();  // a new transmit image while on air
        notify();
    }
    if (go_rising) {
        g.tx_prepared = false;
        if (g.knobs.tx_fail) {
            g.knobs.tx_fail = false;
            program(g.tx, {{4, timing_ns(205)}});
        } else if (!tx) {
            program(g.tx, {{6, timing_ns(205)}});
        } else if (!run) {
            g.tx_prepared = true;
            program(g.tx, {{3, timing_ns(205)}});
        } else {
            program(g.tx, {{2, timing_ns(105)}});
        }
        return;
    }
    if (go && tx && run && (old & 1) == 0 && g.tx_prepared) {
        g.tx_prepared = false;
        program(g.tx, {{5, timing_ns(105)}});
        return;
    }
    if ((old & 0xC) != 0 && (now & 0xC) == 0) {
        g.tx_prepared = false;
        if (g.tx.state != 1 || !g.tx.steps.empty()) {
            program(g.tx, {{1, timing_ns(212)}});
        }
    }
}

u32 status_word(const Sequencer &s, bool valid, bool locked, bool seq_enabled) {
    return s.state | (valid ? FPGA_ST_VALID : 0) | (locked ? FPGA_ST_LOCK : 0) |
           (seq_enabled ? FPGA_ST_SEQ_ENABLE : 0);
}

u32 reg_read(void *, u32 addr, unsigned bits) {
    if (bits != 32) {
        fpga_fail(addr, bits, "FPGA register access other than 32 bits");
    }
    const u32 r = (addr - FPGA_REG_BASE) / 4;
    switch (r) {
    case FPGA_R_TX_STATUS:
        return status_word(g.tx, g.knobs.tx_flags_valid, g.knobs.tx_locked, g.knobs.tx_seq_enabled);
    case FPGA_R_RX_STATUS:
        return status_word(g.rx, g.knobs.rx_flags_valid, g.knobs.rx_locked, true);
    case FPGA_R_TX_EVENT:
    case FPGA_R_RX_EVENT: {
        Sequencer &s = r == FPGA_R_TX_EVENT ? g.tx : g.rx;
        const u32 event = s.event;
        s.event = 0;
        return event;
    }
    case FPGA_R_DAC:
        ++g.port_polls;
        if (g.knobs.dac_stuck) {
            return 0;
        }
        if (g.dac_busy > 0) {
            --g.dac_busy;
            return 0;
        }
        return FPGA_DAC_READY;
    case FPGA_R_CHIP:
        ++g.port_polls;
        if (g.knobs.chip_stuck) {
            return FPGA_CHIP_BUSY;
        }
        if (g.chip_busy > 0) {
            --g.chip_busy;
            return FPGA_CHIP_BUSY;
        }
        return 0;
    default:
        return g.reg[r];
    }
}

void reg_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        fpga_fail(addr, bits, "FPGA register access other than 32 bits");
    }
    const u32 r = (addr - FPGA_REG_BASE) / 4;
    const u32 old = g.reg[r];
    switch (r) {
    case FPGA_R_TX_STATUS:
    case FPGA_R_TX_EVENT:
    case FPGA_R_RX_STATUS:
    case FPGA_R_RX_EVENT:
        fpga_fail(addr, bits, "a write to a read-only FPGA status register");
    case FPGA_R_DAC: {
        g.dac_words.push_back(value);
        g.dac_busy = g.knobs.busy_polls;
        const u32 channel = (value >> 14) & 3;
        const u32 level = channel == 3 ? 4 : 3;
        g.level[level] = (value >> 2) & 0x3FF;
        log_line("level %u = %u", level, g.level[level]);
        return;
    }
    case FPGA_R_CHIP:
        g.chip_words.push_back(value);
        g.chip_busy = g.knobs.busy_polls;
        return;
    default:
        break;
    }
    g.reg[r] = value;
    if (r == FPGA_R_CONTROL && ((old ^ value) & 0x30) != 0) {
        log_line("power mode bits %u%u", (value >> 5) & 1, (value >> 4) & 1);
    }
    if (r == FPGA_R_CONTROL && ((old ^ value) & FPGA_LINES_MASK) != 0) {
        log_line("power lines 0x%02x", (value & FPGA_LINES_MASK) >> 24);
    }
    if (r == FPGA_R_TX_SEQ) {
        tx_write(old, value);
    } else if (r == FPGA_R_FRONT_END) {
        g.reg[r] = value & ~(1u << 8);  // the load strobe reads back 0
        g.level[2] = (value >> 16) & 0xFF;
        rx_write(old, value);
    }
}

u32 bank_read(void *, u32 addr, unsigned bits) {
    (void)bits;
    (void)addr;
    return 0;  // write-only: the host keeps its own shadow
}

void bank_write(void *, u32 addr, u32 value, unsigned bits) {
    if (bits != 32) {
        fpga_fail(addr, bits, "FPGA bank access other than 32 bits");
    }
    const u32 index = (addr - FPGA_BANK_BASE) / 4;
    const u32 b = index / FPGA_BANK_REGS, r = index % FPGA_BANK_REGS;
    g.bank[b][r] = value;
    if (r == 15) {
        ++g.bank_gen[b];
    }
    // The active transmit bank's power values change while it is in use.
    if (b != 0 && (r == 12 || r == 14) && b == slot_bank(1, (g.reg[FPGA_R_TX_SEQ] >> 4) & 7) &&
        image_complete(b, FPGA_IMAGE_KIND_TX)) {
        g.tuning.power_row = (g.bank[b][14] >> 8) & 0xFF;
        g.tuning.power_value = (g.bank[b][12] >> 16) & 0x3FF;
        log_line("tx bank %u register %u = 0x%08x", b, r, value);
    }
}

constexpr RegModelOps kRegOps = {.read = reg_read, .write = reg_write, .read_block = nullptr};
constexpr RegModelOps kBankOps = {.read = bank_read, .write = bank_write, .read_block = nullptr};

}  // namespace

void fpga_rf_model_attach(void) {
    const std::string path = g.log_path;
    const FpgaRfListener listener = g.listener;
    g = Fpga{};
    g.log_path = path;
    g.listener = listener;
    g.reg[FPGA_R_CONTROL] = FPGA_LINES_POWER_ON;
    khw_event_init(&g.rx.timer, "fpga receive sequencer", rx_step, 0);
    khw_event_init(&g.tx.timer, "fpga transmit sequencer", tx_step, 0);
    regbus_attach({.base = FPGA_REG_BASE, .size = 4 * FPGA_REGS, .ops = &kRegOps, .ctx = nullptr,
                   .name = "fpga rf registers"});
    regbus_attach({.base = FPGA_BANK_BASE, .size = 4 * FPGA_BANKS * FPGA_BANK_REGS, .ops = &kBankOps,
                   .ctx = nullptr, .name = "fpga rf banks"});
    g_attached = true;
}

void fpga_rf_model_detach(void) {
    if (!g_attached) {
        return;
    }
    // The sequencer events belong to the kernel, which drops them at its next kernel_init.
    regbus_detach(FPGA_REG_BASE);
    regbus_detach(FPGA_BANK_BASE);
    g_attached = false;
}

void fpga_rf_model_set_listener(FpgaRfListener listener) { g.listener = listener; }
FpgaRfTuning fpga_rf_model_tuning(void) { return g.tuning; }
void fpga_rf_model_set_log_file(const std::string &path) {
    if (path != g.log_path) {
        g_log_file.close();
    }
    g.log_path = path;
}
const std::vector<std::string> &fpga_rf_model_log(void) { return g.log; }
u32 fpga_rf_model_rx_setting(void) {
    return g.rx_loaded ? g.bank[g.rx_loaded_bank][14] & 0xFF : 0;
}
void fpga_rf_model_clear_log(void) { g.log.clear(); }

FpgaRfSynth fpga_rf_model_decode(const u32 image[16]) {
    FpgaRfSynth s{};
    const u32 w7 = image[0] & 0xFFFFFF, w13 = image[1] & 0xFFFFFF, w11 = image[2] & 0xFFFFFF;
    const u32 w3 = image[5] & 0xFFFFFF, w0 = image[6] & 0xFFFFFF;
    // Each kind-A word carries its register number in bits 0-3.
    s.kind_a = (w7 & 0xF) == 7 && (w13 & 0xF) == 13 && (w11 & 0xF) == 11 && (w3 & 0xF) == 3 &&
               (w0 & 1) == 0;
    if (!s.kind_a) {
        return s;
    }
    const u32 m = g.knobs.modulus == 16 ? 16 : 8;
    const u32 shift = m == 16 ? 4 : 3;
    s.n = ((w0 >> 17) & 0x7F) << shift | ((w0 >> 13) & (m - 1));
    s.num = ((w0 >> 1) & 0xFFF) | ((w11 >> 4) & 0x3FF) << 12;
    s.den = ((w3 >> 4) & 0xFFF) | ((w11 >> 14) & 0x3FF) << 12;
    s.r = (w3 >> 16) & 0x3F;
    s.ref_word = image[10];
    s.high_side = (image[14] & (1u << 17)) != 0;
    s.transmit = (image[15] & (1u << 21)) != 0;
    return s;
}

u64 fpga_rf_model_lo_hz(const FpgaRfSynth &s) {
    if (!s.kind_a || s.r == 0 || s.den == 0) {
        return 0;
    }
    using U128 = unsigned __int128;
    const U128 num = U128{s.ref_word} * g.knobs.osc_hz * (U128{s.n} * s.den + s.num);
    const U128 den = (U128{1} << 28) * s.r * s.den;
    return static_cast<u64>((num + den / 2) / den);
}

FpgaRfKnobs &fpga_rf_model_knobs(void) { return g.knobs; }
u32 fpga_rf_model_reg(u32 reg) {
    if (reg == FPGA_R_TX_STATUS || reg == FPGA_R_RX_STATUS) {
        return reg == FPGA_R_TX_STATUS ? g.tx.state : g.rx.state;
    }
    return reg < FPGA_REGS ? g.reg[reg] : 0;
}
u32 fpga_rf_model_bank(u32 bank, u32 reg) { return g.bank[bank % FPGA_BANKS][reg % FPGA_BANK_REGS]; }
u32 fpga_rf_model_rx_strobes(void) { return g.rx_strobes; }

void fpga_rf_model_set_rx_state(u32 state) { raise_event(g.rx, state); }
void fpga_rf_model_set_tx_state(u32 state) {
    raise_event(g.tx, state);
    tx_reported(state);
}
const std::vector<u32> &fpga_rf_model_dac_words(void) { return g.dac_words; }
const std::vector<u32> &fpga_rf_model_chip_words(void) { return g.chip_words; }
u32 fpga_rf_model_level(u32 level) { return level < g.level.size() ? g.level[level] : 0; }
u32 fpga_rf_model_port_polls(void) { return g.port_polls; }
