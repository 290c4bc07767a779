// board/gpio.cpp: GPIO banks and shadows, the small board registers, the supply switch, the
// board description and the product-code decoders.
#include "board/gpio.h"

#include <cstring>

#include "board/ioline.h"
#include "board/platform.h"
#include "platform/hw/regbus.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "runtime/timer.h"

// ---------------------------------------------------------------------------------------------
// The board description.

const BoardDescription kBoardDescription = {
    .display_start = {0x40, 0xB0, 0x10, 0x00, 0xA1, 0xC0, 0xA2, 0x2F, 0x24, 0x00},
    .adc_map = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0},
                {4, 0, 0}, {5, 1, 0}, {6, 0, 0}, {7, 0, 0}},
    .zero_a = 0,
    .panel_shift = {0, 28, 29, 30, 0, 22},
    .panel_mask = {0x003F7FFF, 0x10000000, 0x20000000, 0x40000000, 0x8F008000, 0x00C00000},
    .zero_b = 0,
    .expander_select = {0x10, 0x20, 0x40, 0x80},
    .zero_c = {},
    .expander_acc_drive = {0x04, 0x08},
    .zero_d = {},
    .expander_acc_enable = {0x01, 0x02},
    .zero_e = {},
    .lines =
        {
            {2, GPIO_NONE, BOARD_LINE_KIND_ABSENT},           // 0
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 1
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 2
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 3
            {5, GPIO_NONE, BOARD_LINE_KIND_ABSENT},           // 4
            {6, GPIO_NONE, BOARD_LINE_KIND_ABSENT},           // 5: the PTT side key
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 6
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 7
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 8
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_ABSENT},   // 9
            // The accessory and option connectors' lines (AUX_GPIO7, IOP_GPIO1..7) on bank 2:
            // a held input reads its first GPIO and is driven through the second.
            {32, 33, BOARD_LINE_KIND_INPUT_HELD},                // 10
            {34, 35, BOARD_LINE_KIND_INPUT_HELD},                // 11
            {36, 37, BOARD_LINE_KIND_INPUT_HELD},                // 12
            {38, 39, BOARD_LINE_KIND_INPUT_HELD},                // 13
            {40, 40, BOARD_LINE_KIND_BOTH_WAYS},                 // 14
            {41, 41, BOARD_LINE_KIND_BOTH_WAYS},                 // 15
            {42, 42, BOARD_LINE_KIND_BOTH_WAYS},                 // 16
            {43, 43, BOARD_LINE_KIND_BOTH_WAYS},                 // 17
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_BOTH_WAYS},   // 18
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_BOTH_WAYS},   // 19
            {GPIO_NONE, GPIO_NONE, BOARD_LINE_KIND_BOTH_WAYS},   // 20
        },
    .unread = {0x00000103, 0, 0, 0, 0x00540000},
    .light_out = {0, 150, 255},
    .light_in = {0, 62, 255},
    .adc_scale = {{1, 1}, {56, 100}, {82, 262}, {22, 122}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
    .revision_name = {"L0", "H0", "H1", "L1", "L2", "L3", "M3", "M1", "M2", "M0"},
    .revision_format = "%04lx",
    .model_code = "VRXL",
    .rf_band_a = {1, 2, 2, 1, 3, 0, 0, 0},
    .rf_band_b = {1, 1, 2, 2, 3, 0, 0, 0},
    .pc_digit_table = {{0, 0}, {1, 1}, {2, 2}},
    .variant = {{1, 3, 2, 0, 0, 2, 2, 1}, {2, 3, 2, 0, 0, 2, 2, 1}},
    .uart_units = {{0x1, 11, 1, 14, 14}, {0x2, 12, 2, 15, 15}, {0x4, 13, 3, 16, 16}},
    .device_name = "ZNQW40",
    .rf_variant_codes = {0x4230, 0x4231, 0x4232, 0x4233, 0x4234, 0x4235, 0x4236,   // "B0".."B6"
                         0x4237, 0x4238, 0x4239, 0x4241, 0x4242, 0x4243, 0x4244},  // "B7".."BD"
};

namespace {

const BoardDescription *g_description = &kBoardDescription;

// ---------------------------------------------------------------------------------------------
// GPIO banks: register indices from GPIO_REG_BASE, and the shadows' power-on values.
GpioBank g_banks[GPIO_BANK_COUNT] = {
    // out  shadow   in  pend  en  en_sh  dir  dir_sh
    {33, 0x0040, 33, 35, 32, 0, 34, 0},  // bank 0: 0x80000180..0x8000018C
    {21, 0x0001, 21, 23, 20, 0, 22, 0},  // bank 1: 0x80000150..0x8000015C
    {29, 0x0000, 29, 31, 28, 0, 30, 0},  // bank 2: 0x80000170..0x8000017C
    {25, 0x007F, 25, 27, 24, 0, 26, 0},  // bank 3: 0x80000160..0x8000016C
};

bool g_audio_started = false;

GpioBank &bank_of(u32 gpio) { return g_banks[gpio / GPIO_PER_BANK]; }
u16 bit_of(u32 gpio) { return static_cast<u16>(1u << (gpio % GPIO_PER_BANK)); }

// Changes one bit of a shadow and writes the whole shadow to its register.
void shadow_write(u16 &shadow, u16 reg, u16 bit, bool on) {
    KIntrGuard masked;
    shadow = static_cast<u16>(on ? shadow | bit : shadow & ~bit);
    reg_write32(gpio_reg_address(reg), shadow);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GPIO.

void gpio_set(u32 gpio) {
    if (gpio >= GPIO_COUNT) {
        return;
    }
    GpioBank &b = bank_of(gpio);
    shadow_write(b.out_shadow, b.out_reg, bit_of(gpio), true);
}

void gpio_clear(u32 gpio) {
    if (gpio >= GPIO_COUNT) {
        return;
    }
    GpioBank &b = bank_of(gpio);
    shadow_write(b.out_shadow, b.out_reg, bit_of(gpio), false);
}

u32 gpio_read(u32 gpio) {
    if (gpio >= GPIO_COUNT) {
        return 0;
    }
    const GpioBank &b = bank_of(gpio);
    return (reg_read32(gpio_reg_address(b.in_reg)) & bit_of(gpio)) != 0 ? 1 : 0;
}

u32 gpio_output_latch(u32 gpio) {
    if (gpio >= GPIO_COUNT) {
        return 0;
    }
    return (bank_of(gpio).out_shadow & bit_of(gpio)) != 0 ? 1 : 0;
}

void gpio_irq_enable(u32 gpio, bool on) {
    if (gpio >= GPIO_COUNT) {
        return;
    }
    GpioBank &b = bank_of(gpio);
    shadow_write(b.enable_shadow, b.enable_reg, bit_of(gpio), on);
}

void gpio_direction_out(u32 gpio, bool out) {
    if (gpio >= GPIO_COUNT) {
        return;
    }
    GpioBank &b = bank_of(gpio);
    shadow_write(b.dir_shadow, b.dir_reg, bit_of(gpio), out);
}

bool gpio_irq_enabled(u32 gpio) {
    return gpio < GPIO_COUNT && (bank_of(gpio).enable_shadow & bit_of(gpio)) != 0;
}

u16 gpio_bank_pending(u32 bank) {
    if (bank >= GPIO_BANK_COUNT) {
        return 0;
    }
    const GpioBank &b = g_banks[bank];
    return static_cast<u16>(reg_read32(gpio_reg_address(b.pending_reg)) & b.enable_shadow);
}

void gpio_init(void) {
    irq2_mask_clear(IRQ2_BIT_GPIO);
    ioline_set_latched(0);
    {
        KIntrGuard masked;
        for (const GpioBank &b : g_banks) {
            reg_write32(gpio_reg_address(b.out_reg), b.out_shadow);
            reg_write32(gpio_reg_address(b.enable_reg), b.enable_shadow);
            reg_write32(gpio_reg_address(b.dir_reg), b.dir_shadow);
            (void)reg_read32(gpio_reg_address(b.pending_reg));  // stale edges go
        }
    }
    board_ctrl_set_bits(BOARD_CTRL_GPIO_READY);
    (void)reg_read32(BOARD_SPI_AUX_ADDR);
    irq2_mask_set(IRQ2_BIT_GPIO);
}

void gpio_rf_ctrl_set(void) { gpio_set(GPIO_RF_CTRL); }
void gpio_rf_ctrl_clear(void) { gpio_clear(GPIO_RF_CTRL); }
u32 gpio_rf_ctrl_latch(void) { return gpio_output_latch(GPIO_RF_CTRL); }
void gpio_audio_ctrl_set(void) { gpio_set(GPIO_AUDIO_CTRL); }
void gpio_audio_ctrl_clear(void) { gpio_clear(GPIO_AUDIO_CTRL); }
u32 gpio_audio_ctrl_active(void) { return gpio_output_latch(GPIO_AUDIO_CTRL) ^ 1u; }
void gpio_aux_clear(void) { gpio_clear(GPIO_AUX); }
void gpio_poll_start_set(void) { gpio_set(GPIO_POLL_START); }
void gpio_poll_start_clear(void) { gpio_clear(GPIO_POLL_START); }
u32 gpio_test_input_read(void) { return gpio_read(GPIO_TEST_INPUT); }

void gpio_audio_start_once(void) {
    if (g_audio_started) {
        return;
    }
    g_audio_started = true;
    gpio_clear(GPIO_AUDIO_CTRL);
    task_sleep_ms(GPIO_AUDIO_START_MS);
}

// ---------------------------------------------------------------------------------------------
// Board control, auxiliary and indirect registers.

namespace {
u16 g_aux_shadow = 0;

void aux_write_bit(u16 bit, bool on) {
    KIntrGuard masked;
    g_aux_shadow = static_cast<u16>(on ? g_aux_shadow | bit : g_aux_shadow & ~bit);
    reg_write32(BOARD_AUX_ADDR, g_aux_shadow);
}
u32 ctrl_bit(u32 mask) { return (reg_read32(BOARD_CTRL_ADDR) & mask) != 0 ? 1 : 0; }
}  // namespace

void board_ctrl_set_bits(u32 mask) {
    KIntrGuard masked;
    reg_write32(BOARD_CTRL_ADDR, reg_read32(BOARD_CTRL_ADDR) | mask);
}

void board_ctrl_clear_bits(u32 mask) {
    KIntrGuard masked;
    reg_write32(BOARD_CTRL_ADDR, reg_read32(BOARD_CTRL_ADDR) & ~mask);
}

u32 board_ctrl_read(void) { return reg_read32(BOARD_CTRL_ADDR); }

void board_ctrl_gpio_ready_set(void) { board_ctrl_set_bits(BOARD_CTRL_GPIO_READY); }
void board_ctrl_gpio_ready_clear(void) { board_ctrl_clear_bits(BOARD_CTRL_GPIO_READY); }
u32 board_ctrl_pers_mode_read(void) { return ctrl_bit(BOARD_CTRL_PERS_MODE); }
void board_ctrl_iohi_run_set(void) { board_ctrl_set_bits(BOARD_CTRL_IOHI_RUN); }
void board_ctrl_iohi_run_clear(void) { board_ctrl_clear_bits(BOARD_CTRL_IOHI_RUN); }
void board_ctrl_dsp_run_set(void) { board_ctrl_set_bits(BOARD_CTRL_DSP_RUN); }
void board_ctrl_dsp_run_clear(void) { board_ctrl_clear_bits(BOARD_CTRL_DSP_RUN); }
u32 board_ctrl_dsp_run_read(void) { return ctrl_bit(BOARD_CTRL_DSP_RUN); }
u32 board_ctrl_uart2_select_read(void) { return ctrl_bit(BOARD_CTRL_UART2_SELECT); }
void board_ctrl_codec_voice_set(void) { board_ctrl_set_bits(BOARD_CTRL_CODEC_VOICE); }
void board_ctrl_codec_voice_clear(void) { board_ctrl_clear_bits(BOARD_CTRL_CODEC_VOICE); }
u32 board_ctrl_codec_voice_read(void) { return ctrl_bit(BOARD_CTRL_CODEC_VOICE); }
void board_ctrl_mmi_run_set(void) { board_ctrl_set_bits(BOARD_CTRL_MMI_RUN); }
void board_ctrl_mmi_run_clear(void) { board_ctrl_clear_bits(BOARD_CTRL_MMI_RUN); }
u32 board_ctrl_mmi_run_read(void) { return ctrl_bit(BOARD_CTRL_MMI_RUN); }
void board_ctrl_bt_clock_set(void) { board_ctrl_set_bits(BOARD_CTRL_BT_CLOCK); }
void board_ctrl_bt_clock_clear(void) { board_ctrl_clear_bits(BOARD_CTRL_BT_CLOCK); }
u32 board_ctrl_bt_clock_read(void) { return ctrl_bit(BOARD_CTRL_BT_CLOCK); }
u32 board_ctrl_otap_enable_read(void) { return ctrl_bit(BOARD_CTRL_OTAP_ENABLE); }

void board_aux_ctrl_on(void) {
    aux_write_bit(0x2, true);
    aux_write_bit(0x1, true);
}

void board_aux_ctrl_off(void) {
    aux_write_bit(0x2, false);
    aux_write_bit(0x1, false);
}

void board_aux_ctrl_bit1_set(void) { aux_write_bit(0x2, true); }
void board_aux_ctrl_bit1_clear(void) { aux_write_bit(0x2, false); }

void board_keypad_level_write(u8 level) {
    KIntrGuard masked;
    reg_write32(BOARD_KEYPAD_LEVEL_ADDR, level);
}

void board_indicator_level_write(u8 level) {
    KIntrGuard masked;
    reg_write32(BOARD_INDICATOR_LEVEL_ADDR, level);
}

void board_ireg_write(u32 reg, u32 value) {
    KIntrGuard masked;
    reg_write32(BOARD_IREG_DATA_ADDR, value & 0xFFFF);
    reg_write32(BOARD_IREG_INDEX_ADDR, reg);
    // The time base counts in steps of 0.98 us, so a wait that starts just before a step is up
    // to one step short: one microsecond more keeps the register pair's 25 us.
    sys_delay_us(BOARD_IREG_WAIT_US + 1);
}

u32 board_ireg37_write(u32 value) {
    if (value > BOARD_IREG_37_MAX) {
        return 0;
    }
    board_ireg_write(BOARD_IREG_37, value);
    return 1;
}

u16 board_ireg_read(void) { return static_cast<u16>(reg_read32(BOARD_IREG_DATA_ADDR) & 0xFFFF); }

// ---------------------------------------------------------------------------------------------
// The supply switch.

namespace {
u32 g_supply_users = 0;
u32 g_supply_sub_users = 0;
u32 g_supply_saved = 0;
bool g_supply_initialised = false;

void supply_check(s32 line, const void *caller) {
    if (!g_supply_initialised) {
        evlog_record(line, caller, 0, 0);
    }
}

// Both with interrupts masked by the caller.
void supply_acquire(u32 mask) {
    if (g_supply_users == 0) {
        gpio_set(GPIO_SUPPLY);
    }
    g_supply_users |= mask;
}

void supply_release(u32 mask) {
    g_supply_users &= ~mask;
    if (g_supply_users == 0) {
        gpio_clear(GPIO_SUPPLY);
    }
}

void supply_sub_acquire(u32 mask) {
    if (g_supply_sub_users == 0) {
        supply_acquire(BOARD_SUPPLY_USER_SUB);
    }
    g_supply_sub_users |= mask;
}

void supply_sub_release(u32 mask) {
    g_supply_sub_users &= ~mask;
    if (g_supply_sub_users == 0) {
        supply_release(BOARD_SUPPLY_USER_SUB);
    }
}

void supply_release_all(void) {
    KIntrGuard masked;
    supply_sub_release(0xFFFFFFFF);
    supply_release(0xFFFFFFFF);
}
}  // namespace

void board_supply_acquire(u32 mask) {
    supply_check(BOARD_EVLOG_SUPPLY_ACQUIRE, __builtin_return_address(0));
    KIntrGuard masked;
    supply_acquire(mask);
}

void board_supply_release(u32 mask) {
    supply_check(BOARD_EVLOG_SUPPLY_RELEASE, __builtin_return_address(0));
    KIntrGuard masked;
    supply_release(mask);
}

void board_supply_sub_acquire(u32 mask) {
    supply_check(BOARD_EVLOG_SUPPLY_SUB_ACQUIRE, __builtin_return_address(0));
    KIntrGuard masked;
    supply_sub_acquire(mask);
}

void board_supply_sub_release(u32 mask) {
    supply_check(BOARD_EVLOG_SUPPLY_SUB_RELEASE, __builtin_return_address(0));
    KIntrGuard masked;
    supply_sub_release(mask);
}

u32 board_supply_in_use(void) {
    supply_check(BOARD_EVLOG_SUPPLY_IN_USE, __builtin_return_address(0));
    return g_supply_users != 0 ? 1 : 0;
}

void board_supply_save_release(void) {
    supply_check(BOARD_EVLOG_SUPPLY_SAVE, __builtin_return_address(0));
    KIntrGuard masked;
    g_supply_saved = g_supply_users;
    supply_release(g_supply_saved);
}

void board_supply_restore(void) {
    supply_check(BOARD_EVLOG_SUPPLY_RESTORE, __builtin_return_address(0));
    KIntrGuard masked;
    if (g_supply_saved != 0) {
        supply_acquire(g_supply_saved);
    }
}

void board_supply_init(void) {
    g_supply_initialised = true;
    supply_release_all();
    g_supply_saved = 0;
}

void board_supply_shutdown(void) {
    supply_check(BOARD_EVLOG_SUPPLY_SHUTDOWN, __builtin_return_address(0));
    if (g_supply_initialised) {
        supply_release_all();
    }
    g_supply_initialised = false;
}

void board_supply_fpga_acquire(void) { board_supply_acquire(BOARD_SUPPLY_USER_FPGA); }
void board_supply_fpga_release(void) { board_supply_release(BOARD_SUPPLY_USER_FPGA); }
void board_supply_fpga_save_release(void) { board_supply_save_release(); }
void board_supply_fpga_restore(void) { board_supply_restore(); }
void board_supply_adc_acquire(void) { board_supply_acquire(BOARD_SUPPLY_USER_ADC); }
void board_supply_gps_acquire(void) { board_supply_sub_acquire(BOARD_SUPPLY_SUB_GPS); }
void board_supply_gps_release(void) { board_supply_sub_release(BOARD_SUPPLY_SUB_GPS); }
void board_supply_bt_acquire(void) { board_supply_sub_acquire(BOARD_SUPPLY_SUB_BT); }

// ---------------------------------------------------------------------------------------------
// The description and the product code.

const BoardDescription *board_description(void) { return g_description; }

void board_description_use_for_tests(const BoardDescription *description) {
    g_description = description != nullptr ? description : &kBoardDescription;
}

const GpioBank *gpio_bank_for_tests(u32 bank) {
    return bank < GPIO_BANK_COUNT ? &g_banks[bank] : nullptr;
}

namespace {

// The product code, fatal (0) when absent or empty.
const char *product_code(const void *caller) {
    const char *pc = board_product_code();
    if (pc == nullptr || pc[0] == 0) {
        fatal(0, 0, caller);
    }
    return pc;
}

// The decimal number that starts at character at (0 when no digit stands there).
u32 number_at(const char *text, size_t at) {
    if (std::strlen(text) <= at) {
        return 0;
    }
    u32 n = 0;
    for (const char *p = text + at; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<u32>(*p - '0');
    }
    return n;
}

char char_at(const char *text, size_t at) { return std::strlen(text) > at ? text[at] : 0; }

const u32 *variant_record(void) { return g_description->variant[board_hw_variant()]; }

s8 g_char7_is_n = -1;  // -1 not computed yet

}  // namespace

u32 board_hw_variant(void) {
    const char *pc = product_code(SYS_HERE());
    if (std::strlen(pc) <= 12) {
        return 1;
    }
    const u32 n = number_at(pc, 12);
    if (n == 1) {
        return 0;
    }
    if (n == 2) {
        return 1;
    }
    fatal(n, 0, SYS_HERE());
}

u32 board_pc_digit9(void) {
    const char *pc = product_code(SYS_HERE());
    const u32 n = number_at(pc, 9);
    for (const auto &entry : g_description->pc_digit_table) {
        if (entry[0] == n) {
            return entry[1];
        }
    }
    fatal(n, 0, SYS_HERE());
}

u32 board_pc_digit9_is_1_or_2(void) {
    const u32 d = board_pc_digit9();
    return d == 1 || d == 2 ? 1 : 0;
}

u32 board_is_vrxl_model(void) {
    const char *pc = product_code(SYS_HERE());
    const char *model = g_description->model_code;
    if (std::strncmp(pc, model, std::strlen(model)) != 0) {
        return 0;
    }
    return board_pc_digit9_is_1_or_2() != 0 ? 2 : 0;
}

u16 board_pc_chars_7_8(void) {
    const char *pc = product_code(SYS_HERE());
    const s8 c7 = static_cast<s8>(char_at(pc, 7));
    const s8 c8 = static_cast<s8>(char_at(pc, 8));
    return static_cast<u16>((c7 << 8) | static_cast<u8>(c8));
}

u32 board_pc_char7_is_n(void) {
    if (g_char7_is_n < 0) {
        g_char7_is_n = char_at(product_code(SYS_HERE()), 7) == 'N' ? 1 : 0;
    }
    return static_cast<u32>(g_char7_is_n);
}

u32 board_rf_band(void) {
    const u32 index = variant_record()[1];
    return index >= 1 && index <= 5 ? g_description->rf_band_b[index - 1] : 4;
}

u32 board_rf_band_code(void) {
    const u32 index = variant_record()[1];
    return index >= 1 && index <= 5 ? g_description->rf_band_a[index - 1] : 4;
}

u32 board_variant_word2(void) { return variant_record()[2]; }
