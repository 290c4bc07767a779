// radio_hw/rf_fe.cpp
#include "radio_hw/rf_fe.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_start.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 REG_POWER = 0;
constexpr u32 REG_FE = 4;
constexpr u32 REG_RX_STATE = 5;
constexpr u32 REG_SYNTH = 11;
constexpr u32 REG_WORD12 = 12;
constexpr u32 REG_WORD13 = 13;

constexpr u32 IMAGE_TAG_WRITING = 0xF0;
constexpr u32 IMAGE_KIND_RX = 1;

void set_bit(u32 reg, u32 bit, u32 value) { fpga_write_field(reg, 1, bit, value != 0 ? 1 : 0); }

// Reads a single-element u32 field of database 0; a missing or longer field counts as 0 and is
// recorded, so a patched configuration cannot stop the start-up.
u32 read_single(u32 id) {
    if (!db_has_instance(nullptr, id, 0) || db_field_element_count(nullptr, id, 0) != 1) {
        evlog_record(RF_FE_EVLOG_CFG, SYS_HERE(), id, 0);
        return 0;
    }
    u32 value = 0;
    db_read_array(nullptr, id, 0, 1, DB_OUT_32, &value, false);
    return value;
}

u32 place(u32 reg, u32 width, u32 shift, u32 value, FpgaImage image) {
    return fpga_image_set_field(FPGA_IMAGE_BANK, reg, width, shift, value, image);
}

u32 pair(u16 low, u16 high) { return static_cast<u32>(low) | (static_cast<u32>(high) << 16); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and the active flag.

void rf_frontend_init(void) {
    rf_band_table_build();
    switch (rf_band_if_kind(0)) {
    case 0:
        set_bit(REG_POWER, 8, 0);
        break;
    case 1:
        set_bit(REG_POWER, 8, 1);
        break;
    default:
        evlog_record(RF_FE_EVLOG_IF_KIND, SYS_HERE(), rf_band_if_kind(0), 0);
        break;
    }
    fpga_shadow().hold = 0;
    u32 word_b = 0;
    if (db_is_open(0)) {
        (void)read_single(RF_CFG_FE_A);
        (void)read_single(RF_CFG_FE_B);
        word_b = read_single(RF_CFG_FE_WORD_B);
    }
    rf_fe_set_word_b(static_cast<s16>(word_b & 0xFFFF));
    rf_synth_chip_iter_reset();
    u32 reg = 0;
    u32 value = 0;
    while (rf_synth_chip_iter_next(&reg, &value) != 0) {
        rf_chip_reg_write(reg, value);
    }
}

void rf_fe_defaults(void) {
    rf_cal_load();
    rf_rx_slots_init();
    fpga_bank_write_field(0, 14, 8, 0, 0);
    fpga_bank_write_field(0, 14, 1, 16, 0);
    rf_fe_pin_auto_on();
    set_bit(REG_FE, 15, 0);
    set_bit(REG_FE, 3, 0);
    set_bit(REG_FE, 1, 0);
    fpga_shadow().fe_active = 1;
}

void rf_fe_release(void) {
    fpga_shadow().fe_active = 0;
    rf_rx_slots_free();
}

void rf_fe_set_active(void) { fpga_shadow().fe_active = 1; }
void rf_fe_clear_active(void) { fpga_shadow().fe_active = 0; }
u32 rf_fe_is_active(void) { return fpga_shadow().fe_active; }

// ---------------------------------------------------------------------------------------------
// Register 12 and 13 words.

void rf_fe_hold_begin(void) {
    FpgaShadowSet &s = fpga_shadow();
    s.hold = 1;
    s.rx_nco_word = 0;
    s.fe_word_b = 0;
    fpga_write_field(REG_WORD13, 16, 0, 0);
    fpga_write_field(REG_WORD13, 16, 16, 0);
}

void rf_fe_hold_end(void) { fpga_shadow().hold = 0; }
u32 rf_fe_not_held(void) { return fpga_shadow().hold == 0 ? 1 : 0; }

u32 rf_fe_set_nco_hz(u32 offset_hz) {
    if (fpga_shadow().hold != 0) {
        return 0;
    }
    const u16 word = rf_nco_word(offset_hz);
    fpga_shadow().rx_nco_word = word;
    fpga_write_field(REG_WORD13, 16, 0, word);
    return 1;
}

u32 rf_fe_set_word_b(s16 value) {
    if (fpga_shadow().hold != 0) {
        return 0;
    }
    fpga_shadow().fe_word_b = value;
    fpga_write_field(REG_WORD13, 16, 16, static_cast<u16>(value));
    return 1;
}

u32 rf_fe_set_nco_word(u16 word) {
    if (fpga_shadow().hold == 0) {
        fpga_shadow().rx_nco_word = word;
        fpga_write_field(REG_WORD13, 16, 0, word);
    }
    return 1;
}

u32 rf_fe_set_word12(u32 value) {
    if (fpga_shadow().hold == 0) {
        fpga_write_field(REG_WORD12, 32, 0, value);
    }
    return 1;
}

s16 rf_fe_get_nco_hz(void) {
    return static_cast<s16>(rf_nco_hz(static_cast<u16>(fpga_read_field(REG_WORD13, 16, 0))));
}
u16 rf_fe_get_nco_word(void) { return static_cast<u16>(fpga_read_field(REG_WORD13, 16, 0)); }
s16 rf_fe_get_word_b(void) { return static_cast<s16>(fpga_read_field(REG_WORD13, 16, 16)); }
u32 rf_fe_get_word12(void) { return fpga_read_field(REG_WORD12, 32, 0); }

// ---------------------------------------------------------------------------------------------
// Switches.

void rf_fe_pin_auto_on(void) { set_bit(REG_FE, 12, 0); }
void rf_fe_pin_auto_off(void) { set_bit(REG_FE, 12, 1); }
void rf_fe_atten_in(void) { set_bit(REG_FE, 13, 1); }
void rf_fe_atten_out(void) { set_bit(REG_FE, 13, 0); }

const char *rf_fe_atten_text(void) {
    return fpga_read_field(REG_FE, 1, 13) != 0 ? "Rx Front-end Attenuation Switched In"
                                                : "Rx Front-end Attenuation Switched Out";
}
const char *rf_fe_pin_auto_text(void) {
    return fpga_read_field(REG_FE, 1, 12) != 0 ? "Automatic Pin Switch Control Off"
                                                : "Automatic PinSwitch Control On";
}

u32 rf_fe_path_on(void) {
    if (fpga_shadow().fe_active == 0) {
        return 0;
    }
    set_bit(REG_FE, 8, 1);
    set_bit(REG_FE, 3, 1);
    return 1;
}

u32 rf_fe_path_off(void) {
    if (fpga_shadow().fe_active == 0) {
        return 0;
    }
    set_bit(REG_FE, 3, 0);
    return 1;
}

void rf_fe_strobe_gain(void) { set_bit(REG_FE, 9, 1); }
void rf_fe_set_bit15(u32 value) { set_bit(REG_FE, 15, value); }
void rf_fe_set_bit24(u32 value) { set_bit(REG_FE, 24, value); }
u32 rf_fe_get_bit24(void) { return fpga_read_field(REG_FE, 1, 24); }

void rf_fe_set_bit25(u32 on, u32 value) {
    if (on == 0) {
        set_bit(REG_FE, 25, 0);
        return;
    }
    set_bit(REG_FE, 25, 1);
    fpga_write_field(REG_FE, 2, 26, value);
}

u32 rf_fe_set_mode(u32 value) {
    if (value != 1 && value != 2) {
        return 0;
    }
    fpga_write_field(REG_FE, 2, 28, value);
    return 1;
}
u32 rf_fe_get_mode(void) { return fpga_read_field(REG_FE, 2, 28); }

void rf_fe_set_level2_mv(u32 mv) {
    set_bit(REG_FE, 15, 1);
    const u32 result = fpga_level_set_mv(2, mv);
    if (result != FPGA_LEVEL_OK) {
        evlog_record(RF_FE_EVLOG_LEVEL2, SYS_HERE(), mv, result);
    }
}

void rf_fe_set_reg11_byte(u8 value) {
    set_bit(REG_SYNTH, 8, 1);
    fpga_write_field(REG_SYNTH, 8, 0, value);
}
u8 rf_fe_get_reg11_byte(void) { return static_cast<u8>(fpga_read_field(REG_SYNTH, 8, 0)); }
void rf_fe_set_reg0_bit30(void) { set_bit(REG_POWER, 30, 1); }
void rf_fe_set_reg0_bit31(void) { set_bit(REG_POWER, 31, 1); }
u32 rf_fe_rx_state(void) { return fpga_read_field(REG_RX_STATE, 3, 0); }
u32 rf_fe_reg5_bit(u32 bit) {
    return bit >= 4 && bit <= 7 ? fpga_read_field(REG_RX_STATE, 1, bit) : 0;
}

namespace {
u32 lock_status(u32 reg, u8 out[6]) {
    const u32 word = fpga_read_field(reg, 32, 0);
    const auto bit = [word](u32 b) { return static_cast<u8>((word >> b) & 1); };
    out[0] = bit(12);
    out[1] = bit(12);
    out[2] = bit(4);
    out[3] = bit(5);
    out[4] = bit(7);
    out[5] = bit(6);
    return out[1];
}
}  // namespace

u32 rf_lock_status_rx(u8 out[6]) { return lock_status(REG_RX_STATE, out); }
u32 rf_lock_status_tx(u8 out[6]) { return lock_status(2, out); }

// ---------------------------------------------------------------------------------------------
// Images.

u32 rf_fe_build_image(const RfFrontEndSetup *setup, FpgaImage image) {
    FpgaShadowSet &s = fpga_shadow();
    u32 ok = 1;
    if (setup->kind == RF_SYNTH_KIND_A) {
        if (s.hold == 0) {
            s.rx_nco_word = setup->ref.nco_word;
            s.fe_word_b = static_cast<s16>(setup->a.word_b);
        }
        const u32 *w = setup->a.words;
        ok &= place(0, 24, 0, w[RF_A_W7], image);
        ok &= place(1, 24, 0, w[RF_A_W13], image);
        ok &= place(2, 24, 0, w[RF_A_W11], image);
        ok &= place(3, 24, 0, w[RF_A_W9], image);
        ok &= place(4, 24, 0, w[RF_A_W5], image);
        ok &= place(5, 24, 0, w[RF_A_W3], image);
        ok &= place(6, 24, 0, w[RF_A_W0], image);
        ok &= place(7, 16, 0, s.rx_nco_word, image);
        ok &= place(10, 32, 0, setup->ref.ref_word, image);
    } else if (setup->kind == RF_SYNTH_KIND_B) {
        if (s.hold == 0) {
            s.rx_nco_word = 0;
            s.fe_word_b = static_cast<s16>(setup->b.word_b);
        }
        const u16 *r = setup->b.regs;
        ok &= place(0, 32, 0, pair(r[RF_B_R114], r[RF_B_R75]), image);
        ok &= place(1, 32, 0, pair(r[RF_B_R45], r[RF_B_R44]), image);
        ok &= place(2, 32, 0, pair(r[RF_B_R43], r[RF_B_R42]), image);
        ok &= place(3, 32, 0, pair(r[RF_B_R39], r[RF_B_R38]), image);
        ok &= place(4, 32, 0, pair(r[RF_B_R36], r[RF_B_R14]), image);
        ok &= place(5, 32, 0, pair(setup->ref.reg12, r[RF_B_R11]), image);
        ok &= place(6, 32, 0, pair(setup->ref.reg10, setup->ref.reg9), image);
        ok &= place(7, 32, 0, pair(r[RF_B_R37], r[RF_B_R0]), image);
    } else {
        fatal(setup->kind, 0, SYS_HERE());
    }
    ok &= place(9, 16, 0, static_cast<u16>(s.fe_word_b), image);
    ok &= place(9, 4, 16, setup->shared_select, image);
    ok &= place(9, 4, 20, setup->band_select, image);
    ok &= place(14, 1, 17, setup->high_side, image);
    ok &= place(15, 1, 21, setup->is_tx, image);
    return ok;
}

u32 rf_rx_image_build(const RfRxSetup *rx_setup, FpgaImage image) {
    for (u32 r = 0; r < FPGA_BANK_REGS; ++r) {
        image[r] = 0;
    }
    rf_fe_build_image(&rx_setup->fe, image);
    place(14, 1, 18, rx_setup->harmonic, image);
    place(14, 1, 19, rx_setup->bit19, image);
    place(14, 1, 16, rx_setup->bit16, image);
    place(14, 8, 0, rx_setup->gain, image);
    u32 bank0_gain = 0;
    u32 ok = fpga_bank_read_field(0, 14, 8, 0, &bank0_gain);
    ok &= place(13, 8, 0, bank0_gain, image);
    ok &= place(15, 8, 24, IMAGE_TAG_WRITING, image);
    ok &= place(15, 2, 22, IMAGE_KIND_RX, image);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Receive setup operations.

u32 rf_fe_rx_apply(const RfRxSetup *rx_setup, const FpgaImage image, u32 frequency) {
    const u32 written = rf_rx_image_write(image);
    rf_cal_set_adjust(frequency, rx_setup->cal_offset);
    return written;
}

s32 rf_fe_rx_freq_estimate(const RfRxSetup *rx_setup) {
    const s64 synth = rf_synth_freq_of_setup(rf_nco_fixed(), 0, &rx_setup->fe);
    return rf_if_residual(&rx_setup->fe) - static_cast<s32>(synth >> 8);
}

u32 rf_fe_rx_set_harmonic(u8 harmonic, RfRxSetup *rx_setup, FpgaImage image) {
    rx_setup->harmonic = harmonic;
    return rf_rx_active_set_field(14, 1, 18, harmonic, image);
}

u32 rf_fe_rx_set_bit16(u8 value, RfRxSetup *rx_setup, FpgaImage image) {
    rx_setup->bit16 = value;
    return rf_rx_active_set_field(14, 1, 16, value, image);
}

u32 rf_fe_rx_set_gain(u8 value, RfRxSetup *rx_setup, FpgaImage image) {
    rx_setup->gain = value;
    return rf_rx_active_set_field(14, 8, 0, value, image);
}

u8 rf_fe_rx_get_gain(const RfRxSetup *rx_setup) { return rx_setup->gain; }

void rf_fe_rx_set_modulation(u8 on, RfRxSetup *rx_setup, FpgaImage image) {
    rx_setup->bit19 = on;
    place(14, 1, 19, on, image);
}
