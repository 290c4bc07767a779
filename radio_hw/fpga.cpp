// radio_hw/fpga.cpp: field access to the FPGA's direct and banked registers, its two serial
// ports, the sequencer timing, the level outputs, the bank slots and the interrupt dispatch.
#include "radio_hw/fpga.h"

#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"

namespace {

FpgaShadowSet g_fpga;
KMutex g_dac_mutex;
FpgaRxEventHandlers g_rx_handlers;
FpgaTxEventHandlers g_tx_handlers;

bool field_ok(u32 reg, u32 width, u32 shift) {
    return reg < FPGA_REGS && width >= 1 && width <= 32 && shift <= 31 && width + shift <= 32;
}

u32 field_mask(u32 width, u32 shift) {
    return static_cast<u32>((~u64{0} >> (64 - width)) << shift);
}

u32 field_insert(u32 old, u32 width, u32 shift, u32 value) {
    return old ^ (((static_cast<u32>(u64{value} << shift)) ^ old) & field_mask(width, shift));
}

u32 field_extract(u32 word, u32 width, u32 shift) { return (word & field_mask(width, shift)) >> shift; }

u32 &shadow_word(u32 bank, u32 reg) { return g_fpga.shadow[bank * FPGA_BANK_REGS + reg]; }

bool bank_enabled(u32 bank) { return bank < FPGA_BANKS && (g_fpga.bank_enable & (1u << bank)) != 0; }

// Bank 0 is always accepted by the field operations.
bool bank_field_ok(u32 bank, u32 reg) { return reg < FPGA_BANK_REGS && (bank == 0 || bank_enabled(bank)); }

void bank_store(u32 bank, u32 reg, u32 word) {
    shadow_word(bank, reg) = word;
    reg_write32(fpga_bank_addr(bank, reg), word);
}

// Reads the port register until (value & bit) == want, at most FPGA_PORT_POLL_MAX times.
bool port_wait(u32 reg, u32 bit, bool want) {
    for (u32 i = 0; i < FPGA_PORT_POLL_MAX; ++i) {
        if (((reg_read32(fpga_reg_addr(reg)) & bit) != 0) == want) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The RF chip's start-up register values; every register not listed is 0.
struct ChipInit {
    u8 reg;
    u16 value;
};
constexpr ChipInit kChipInit[] = {
    {125, 0x0820}, {114, 0x7803}, {106, 0x0007}, {105, 0x4440}, {78, 0x0001}, {76, 0x000C},
    {75, 0x0A40},  {73, 0x003F},  {72, 0x0001},  {71, 0x0081},  {70, 0xC350}, {68, 0x03E8},
    {66, 0x01F4},  {64, 0x1388},  {62, 0x00AF},  {61, 0x00A8},  {60, 0x03E8}, {59, 0x0001},
    {58, 0x9001},  {57, 0x0020},  {52, 0x0421},  {51, 0x0080},  {50, 0x0080}, {49, 0x4180},
    {48, 0x03E0},  {47, 0x0300},  {46, 0x07F0},  {45, 0xC60F},  {44, 0x0FE3}, {43, 0x0004},
    {39, 0x0001},  {38, 0x6400},  {37, 0x0205},  {36, 0x0070},  {35, 0x0004}, {34, 0x0010},
    {33, 0x1E01},  {32, 0x05BF},  {31, 0xC3E6},  {30, 0x0CA6},  {28, 0x0488}, {27, 0x0002},
    {26, 0x0808},  {25, 0x0624},  {24, 0x071A},  {23, 0x007C},  {22, 0x0001}, {21, 0x0409},
    {20, 0x4848},  {19, 0x27B7},  {18, 0x0064},  {17, 0x0096},  {16, 0x0080}, {15, 0x060E},
    {14, 0x1868},  {13, 0x4000},  {12, 0x5001},  {11, 0xB018},  {10, 0x10F8}, {9, 0x1004},
    {8, 0x2000},   {7, 0x00B2},   {6, 0xC802},   {5, 0x30C8},   {4, 0x0A43},  {3, 0x0782},
    {2, 0x0500},   {1, 0x0808},   {0, 0x211C},
};
RfChipReg g_chip[RF_CHIP_REGS];
bool g_chip_ready;

void chip_image_build(void) {
    for (u32 i = 0; i < RF_CHIP_REGS; ++i) {
        g_chip[i] = RfChipReg{.reg = static_cast<u8>(RF_CHIP_REGS - 1 - i), .zero = 0, .value = 0};
    }
    for (const ChipInit &c : kChipInit) {
        g_chip[RF_CHIP_REGS - 1 - c.reg].value = c.value;
    }
    g_chip_ready = true;
}

// ---------------------------------------------------------------------------------------------
// Levels.
constexpr u32 kLevelMax[FPGA_LEVELS] = {1023, 255, 255, 1023, 1023};

u32 div_nearest(u64 a, u64 b) {
    return static_cast<u32>(a / b + (2 * (a % b) >= b ? 1 : 0));
}

bool timing_id_valid(u32 id) { return (id >= 104 && id <= 113) || (id >= 204 && id <= 213); }

void post_to_iohi(MsgCallFn fn) {
    if (fn != nullptr) {
        msg_post_call(TASK_IO_HI, fn);
    }
}

}  // namespace

FpgaShadowSet &fpga_shadow(void) { return g_fpga; }

// ---------------------------------------------------------------------------------------------
// Direct registers.

u32 fpga_read_field(u32 reg, u32 width, u32 shift) {
    if (!field_ok(reg, width, shift)) {
        return 0;
    }
    return field_extract(reg_read32(fpga_reg_addr(reg)), width, shift);
}

void fpga_write_field(u32 reg, u32 width, u32 shift, u32 value) {
    if (!field_ok(reg, width, shift)) {
        return;
    }
    KIntrGuard masked;
    const u32 old = reg_read32(fpga_reg_addr(reg));
    reg_write32(fpga_reg_addr(reg), field_insert(old, width, shift, value));
}

u32 fpga_extract_field(u32 word, u32 reg, u32 width, u32 shift) {
    return field_ok(reg, width, shift) ? field_extract(word, width, shift) : 0;
}

u32 fpga_insert_field(u32 word, u32 reg, u32 width, u32 shift, u32 value) {
    return field_ok(reg, width, shift) ? field_insert(word, width, shift, value) : word;
}

// ---------------------------------------------------------------------------------------------
// Banks.

void fpga_banks_reset(void) {
    g_fpga.bank_enable = 1;
    for (u32 bank = 0; bank < FPGA_BANKS; ++bank) {
        for (u32 reg = 0; reg < FPGA_BANK_REGS; ++reg) {
            bank_store(bank, reg, 0);
        }
    }
}

void fpga_banks_disable(void) { g_fpga.bank_enable = 0; }

u8 fpga_bank_alloc(void) {
    for (u32 bank = 1; bank < FPGA_BANKS; ++bank) {
        if (!bank_enabled(bank)) {
            g_fpga.bank_enable |= 1u << bank;
            return static_cast<u8>(bank);
        }
    }
    return FPGA_BANK_NONE;
}

void fpga_bank_free(u32 bank) {
    if (bank >= 1 && bank < FPGA_BANKS) {
        g_fpga.bank_enable &= ~(1u << bank);
    }
}

u32 fpga_bank_write_reg(u32 bank, u32 reg, u32 word) {
    if (bank < 1 || !bank_enabled(bank) || reg >= FPGA_BANK_REGS) {
        return 0;
    }
    bank_store(bank, reg, word);
    return 1;
}

u32 fpga_bank0_write_reg(u32 reg, u32 word) {
    if (reg >= FPGA_BANK_REGS) {
        return 0;
    }
    bank_store(0, reg, word);
    return 1;
}

u32 fpga_bank_read_field(u32 bank, u32 reg, u32 width, u32 shift, u32 *out) {
    *out = 0;
    if (!bank_field_ok(bank, reg) || width < 1 || width + shift > 32) {
        return 0;
    }
    *out = field_extract(shadow_word(bank, reg), width, shift);
    return 1;
}

u32 fpga_bank_write_field(u32 bank, u32 reg, u32 width, u32 shift, u32 value) {
    if (!bank_field_ok(bank, reg) || width < 1 || width > 32 || shift > 31) {
        return 0;
    }
    bank_store(bank, reg, field_insert(shadow_word(bank, reg), width, shift, value));
    return 1;
}

u32 fpga_image_set_field(u32 bank, u32 reg, u32 width, u32 shift, u32 value, FpgaImage image) {
    if (bank != FPGA_IMAGE_BANK || reg >= FPGA_BANK_REGS || width < 1 || width > 32 || shift > 31) {
        return 0;
    }
    image[reg] = field_insert(image[reg], width, shift, value);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Serial ports.

void fpga_dac_write(u32 channel, u32 value) {
    if (g_fpga.dac_ready == 0) {
        KIntrGuard masked;
        if (g_fpga.dac_ready != 0) {
            evlog_record(FPGA_EVLOG_DAC_MUTEX, __builtin_return_address(0), channel, value);
        } else {
            kmutex_init(&g_dac_mutex);
            g_fpga.dac_ready = 1;
        }
    }
    u32 word = 0;
    word = field_insert(word, 1, 17, 1);
    word = field_insert(word, 10, 2, value);
    word = field_insert(word, 2, 12, 1);
    word = field_insert(word, 5, 20, 15);
    word = field_insert(word, 2, 14, channel == 3 ? 3 : 2);
    KMutexGuard guard(g_dac_mutex);
    if (!port_wait(FPGA_R_DAC, FPGA_DAC_READY, true)) {
        evlog_record(FPGA_EVLOG_DAC_STUCK, __builtin_return_address(0), word, FPGA_PORT_POLL_MAX);
    }
    reg_write32(fpga_reg_addr(FPGA_R_DAC), word);
}

void rf_chip_reg_write(u32 reg, u32 value) {
    const u32 word = (reg & 0x7F) << 16 | (value & 0xFFFF);
    if (!port_wait(FPGA_R_CHIP, FPGA_CHIP_BUSY, false)) {
        evlog_record(FPGA_EVLOG_CHIP_STUCK, __builtin_return_address(0), word, FPGA_PORT_POLL_MAX);
    }
    reg_write32(fpga_reg_addr(FPGA_R_CHIP), word);
}

const RfChipReg *rf_chip_image(void) {
    if (!g_chip_ready) {
        chip_image_build();
    }
    return g_chip;
}

void rf_chip_reg_set(u32 reg, u32 value) {
    if (reg >= RF_CHIP_REGS) {
        return;
    }
    rf_chip_image();
    g_chip[RF_CHIP_REGS - 1 - reg].value = static_cast<u16>(value);
    rf_chip_reg_write(reg, value);
}

void rf_chip_image_reset(void) { chip_image_build(); }

// ---------------------------------------------------------------------------------------------
// Sequencer timing.

const FpgaTimingEntry kFpgaTiming[FPGA_TIMING_ROWS] = {
    {104, 0, 5333, 4000}, {105, 0, 5333, 4000}, {204, 0, 4000, 500},  {205, 0, 5333, 1500},
    {206, 0, 5333, 12},   {207, 0, 5333, 0},    {208, 0, 5333, 0},    {209, 0, 5333, 0},
    {210, 0, 5333, 1000}, {211, 0, 5333, 200},  {212, 0, 5333, 3500}, {213, 0, 5333, 500},
};

u32 fpga_timing_write_us(u32 id, u32 us) {
    if (!timing_id_valid(id) || u64{us} * FPGA_TICKS_PER_MS > 65'535'999) {
        return 0;
    }
    const u32 ticks = static_cast<u32>(u64{us} * FPGA_TICKS_PER_MS / 1000);
    return fpga_bank_write_field(0, id % 100, 16, id >= 200 ? 16 : 0, ticks);
}

u32 fpga_timing_read_us(u32 id, u32 *us) {
    u32 ticks = 0;
    if (!timing_id_valid(id) || fpga_bank_read_field(0, id % 100, 16, id >= 200 ? 16 : 0, &ticks) == 0) {
        *us = 0;
        return 0;
    }
    *us = (ticks * 1000 + FPGA_TICKS_PER_MS / 2) / FPGA_TICKS_PER_MS;
    return 1;
}

u32 fpga_timing_set(u32 index, u32 us) {
    if (index >= FPGA_TIMING_ROWS) {
        return FPGA_TIMING_ERR_INDEX;
    }
    const FpgaTimingEntry &row = kFpgaTiming[index];
    if (us < row.min_us || us > row.max_us) {
        return FPGA_TIMING_ERR_RANGE;
    }
    return fpga_timing_write_us(row.id, us) != 0 ? FPGA_TIMING_OK : FPGA_TIMING_ERR_WRITE;
}

u32 fpga_timing_set_by_id(u32 id, u32 us) {
    for (u32 i = 0; i < FPGA_TIMING_ROWS; ++i) {
        if (kFpgaTiming[i].id == id) {
            const u32 rc = fpga_timing_set(i, us);
            return rc == FPGA_TIMING_OK ? FPGA_TIMING_OK : FPGA_TIMING_ERR_WRITE;
        }
    }
    return fpga_timing_write_us(id, us) != 0 ? FPGA_TIMING_OK : FPGA_TIMING_ERR_WRITE;
}

u32 fpga_timing_get(u32 id, u32 *us) {
    if (us == nullptr) {
        evlog_record(FPGA_EVLOG_TIMING_NULL, __builtin_return_address(0), id, 0);
        return FPGA_TIMING_ERR_ID;
    }
    return fpga_timing_read_us(id, us) != 0 ? FPGA_TIMING_OK : FPGA_TIMING_ERR_ID;
}

u32 fpga_timing_load_defaults(void) {
    for (u32 i = 0; i < FPGA_TIMING_ROWS; ++i) {
        const u32 rc = fpga_timing_set(i, kFpgaTiming[i].default_us);
        if (rc != FPGA_TIMING_OK) {
            return rc;
        }
    }
    return FPGA_TIMING_OK;
}

// ---------------------------------------------------------------------------------------------
// Level outputs.

u32 fpga_level_raw_to_mv(u32 level, u32 raw) {
    if (level >= FPGA_LEVELS) {
        return raw;
    }
    return div_nearest(u64{raw} * FPGA_LEVEL_FULL_SCALE_MV, kLevelMax[level]);
}

u32 fpga_level_mv_to_raw(u32 level, u32 mv) {
    if (level >= FPGA_LEVELS) {
        return 0;
    }
    return div_nearest(u64{mv} * kLevelMax[level], FPGA_LEVEL_FULL_SCALE_MV);
}

u32 fpga_level_set(u32 level, u32 raw) {
    if (level >= FPGA_LEVELS || level <= 1) {
        return FPGA_LEVEL_ERR_NOT_SETTABLE;
    }
    if (raw > kLevelMax[level]) {
        return FPGA_LEVEL_ERR_RANGE;
    }
    if (level == 2) {
        fpga_write_field(FPGA_R_FRONT_END, 8, 16, raw);
    } else {
        if (board_is_vrxl_model() != 2) {
            return FPGA_LEVEL_ERR_NOT_SETTABLE;
        }
        fpga_dac_write(level == 3 ? 2 : 3, raw);
    }
    g_fpga.level_cache[level] = raw;
    return FPGA_LEVEL_OK;
}

u32 fpga_level_set_mv(u32 level, u32 mv) { return fpga_level_set(level, fpga_level_mv_to_raw(level, mv)); }

u32 fpga_level_get_raw(u32 level) {
    if (level >= FPGA_LEVELS) {
        return 0;
    }
    if (level == 2) {
        return fpga_read_field(FPGA_R_FRONT_END, 8, 16);
    }
    return g_fpga.level_cache[level];
}

u32 fpga_level_get_mv(u32 level) { return fpga_level_raw_to_mv(level, fpga_level_get_raw(level)); }

// ---------------------------------------------------------------------------------------------
// Bank slots.

namespace {

FpgaSlot &slot_of(u32 handle) {
    if (handle < 1 || handle > FPGA_SLOTS) {
        fatal(handle, FPGA_SLOTS, __builtin_return_address(0));
    }
    return g_fpga.slots[handle - 1];
}

bool slot_write(u8 bank, const u8 *image) {
    for (u32 i = 0; i < FPGA_BANK_REGS; ++i) {
        const u8 *b = image + 4 * i;
        const u32 word = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
        if (fpga_bank_write_reg(bank, i, word) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

void fpga_slots_init(void) {
    for (FpgaSlot &s : g_fpga.slots) {
        s = FpgaSlot{.in_use = 0, .value = 0, .bank = FPGA_BANK_NONE};
    }
}

void fpga_slots_release_all(void) {
    for (u32 handle = 1; handle <= FPGA_SLOTS; ++handle) {
        if (g_fpga.slots[handle - 1].in_use != 0) {
            fpga_slot_release(handle);
        }
    }
}

u32 fpga_slot_create(const u8 *image, u32 value) {
    for (u32 i = 0; i < FPGA_SLOTS; ++i) {
        FpgaSlot &s = g_fpga.slots[i];
        if (s.in_use != 0) {
            continue;
        }
        s.in_use = 1;
        s.bank = fpga_bank_alloc();
        if (s.bank == FPGA_BANK_NONE) {
            s.in_use = 0;
            return 0;
        }
        s.value = value;
        if (!slot_write(s.bank, image)) {
            fpga_bank_free(s.bank);
            s = FpgaSlot{.in_use = 0, .value = 0, .bank = FPGA_BANK_NONE};
            return 0;
        }
        return i + 1;
    }
    return 0;
}

u32 fpga_slot_update(u32 handle, const u8 *image, u32 value) {
    FpgaSlot &s = slot_of(handle);
    if (s.in_use == 0 || s.bank == FPGA_BANK_NONE) {
        return 0;
    }
    s.value = value;
    if (!slot_write(s.bank, image)) {
        fpga_bank_free(s.bank);
        s = FpgaSlot{.in_use = 0, .value = 0, .bank = FPGA_BANK_NONE};
        return 0;
    }
    return 1;
}

void fpga_slot_release(u32 handle) {
    FpgaSlot &s = slot_of(handle);
    fpga_bank_free(s.bank);
    s = FpgaSlot{.in_use = 0, .value = 0, .bank = FPGA_BANK_NONE};
}

u8 fpga_slot_bank(u32 handle) { return slot_of(handle).bank; }

// ---------------------------------------------------------------------------------------------
// Interrupt dispatch.

void fpga_set_rx_event_handlers(const FpgaRxEventHandlers &handlers) { g_rx_handlers = handlers; }
void fpga_set_tx_event_handlers(const FpgaTxEventHandlers &handlers) { g_tx_handlers = handlers; }

void fpga_irq_handler(void) {
    KSchedGuard lock;
    task_set_context(FPGA_IRQ_CONTEXT);
    msg_seq_draw();
    reg_read32(fpga_reg_addr(FPGA_R_FRONT_END));
    const u32 rx_status = reg_read32(fpga_reg_addr(FPGA_R_RX_STATUS));
    const u32 rx_event = reg_read32(fpga_reg_addr(FPGA_R_RX_EVENT));
    if (rx_event != 0) {
        switch (rx_status & FPGA_ST_STATE_MASK) {
        case 1: post_to_iohi(g_rx_handlers.state1); break;
        case 2:
        case 5: post_to_iohi(g_rx_handlers.state2or5); break;
        case 3: post_to_iohi(g_rx_handlers.state3); break;
        default: break;
        }
    }
    g_fpga.tx_reg1 = reg_read32(fpga_reg_addr(FPGA_R_TX_SEQ));
    g_fpga.tx_reg2 = reg_read32(fpga_reg_addr(FPGA_R_TX_STATUS));
    g_fpga.tx_reg3 = reg_read32(fpga_reg_addr(FPGA_R_TX_EVENT));
    if (g_fpga.tx_reg3 != 0) {
        switch (g_fpga.tx_reg2 & FPGA_ST_STATE_MASK) {
        case 1: post_to_iohi(g_tx_handlers.rx_reached); break;
        case 2: post_to_iohi(g_tx_handlers.tx_on); break;
        case 3:
        case 6: post_to_iohi(g_tx_handlers.step_done); break;
        case 4: post_to_iohi(g_tx_handlers.failed); break;
        case 5:
            post_to_iohi((g_fpga.tx_reg1 & 0x5) == 0x5 ? g_tx_handlers.tx_on : g_tx_handlers.step_done);
            break;
        default: break;
        }
    }
    task_clear_context();
    kintr_unmask(FPGA_VECTOR);
}
