// radio_hw/rf_synth.h: synthesizer settings: for every receive and transmit channel the divider
// values, register words, reference part, modulation word and band selects, as one
// RfFrontEndSetup that the front end lays into an FPGA bank image.
//
// Kind A (board RF code 2, present boards): a fractional-N synthesizer of seven 24-bit words
// driven by the reference the FPGA synthesizes: N = R·f / F, NUM = round(frac · DEN), so the
// output F·(N·DEN + NUM)/(R·DEN) lies within F/(2·R·DEN) of f. Kind B (code 3): a fractional-N
// synthesizer with an output divider, programmed as numbered 16-bit registers of the RF chip.
// Any other kind is fatal in every dispatcher (kind 3 before the band table build).
//
// Word B, the transmit modulation word, is 16 bits wide in both kinds: a quotient beyond 0xFFFF
// is saturated to 0xFFFF (kind A also answers 0xFFFF for a zero sensitivity) with an event.
//
// Database 0: record 0x52 (R 0x01, DEN 0x02, word-13 values 0x03/0x04, word-7 values 0x05/0x06,
// spur offset step 0x07), record 0x2B instance 0 (prescaler modulus 0x10, modulation numerator
// 0x08); defaults when closed.
//
// Calls: rf_synth_select_kind from the band table build; tunes in the IO_HI task and at start;
// the test setters from the instrumentation's task. Plain words without a lock: a setter racing
// a tune affects at most that tune.
#pragma once
#include "platform/types.h"
#include "radio_hw/rf_ref.h"

constexpr u32 RF_SYNTH_KIND_A = 0;
constexpr u32 RF_SYNTH_KIND_B = 1;
constexpr u32 RF_SYNTH_KIND_NONE = 3;
constexpr u32 RF_SYNTH_A_WORDS = 7;   // words 0, 3, 5, 7, 9, 11, 13
constexpr u32 RF_SYNTH_B_REGS = 13;   // registers 0, 11, 14, 36..39, 42..45, 75, 114
constexpr u32 RF_SYNTH_ALT_ROWS = 12;

// Database 0 fields (ConfigFieldId).
constexpr u32 RF_CFG_SYNTH_R = 0x005201;
constexpr u32 RF_CFG_SYNTH_DEN = 0x005202;
constexpr u32 RF_CFG_SYNTH_TX_W13 = 0x005203;
constexpr u32 RF_CFG_SYNTH_RX_W13 = 0x005204;
constexpr u32 RF_CFG_SYNTH_TX_W7 = 0x005205;  // kind B: transmit gain
constexpr u32 RF_CFG_SYNTH_RX_W7 = 0x005206;  // kind B: receive gain
constexpr u32 RF_CFG_SYNTH_SPUR_STEP = 0x005207;
constexpr u32 RF_CFG_SYNTH_MODULUS = 0x002B10;
constexpr u32 RF_CFG_MOD_NUMERATOR = 0x002B08;

// Index of each kind A word in RfSynthA::words.
enum : u32 { RF_A_W0 = 0, RF_A_W3, RF_A_W5, RF_A_W7, RF_A_W9, RF_A_W11, RF_A_W13 };
// Index of each kind B register in RfSynthB::regs.
enum : u32 {
    RF_B_R0 = 0, RF_B_R11, RF_B_R14, RF_B_R36, RF_B_R37, RF_B_R38, RF_B_R39, RF_B_R42, RF_B_R43,
    RF_B_R44, RF_B_R45, RF_B_R75, RF_B_R114,
};

struct RfSynthA {
    u32 n;
    u32 num;
    u32 den;
    u16 r;
    u16 word_b;  // transmit modulation word, 0 when receiving
    u32 words[RF_SYNTH_A_WORDS];
};
struct RfSynthB {
    u16 gain;
    u16 r;
    u32 n;
    u32 num;
    u32 den;
    u16 divider;
    u8 divider_code;
    u16 word_b;  // transmit modulation word, 0 when receiving
    u16 regs[RF_SYNTH_B_REGS];
};

struct RfFrontEndSetup {
    u32 kind;  // RF_SYNTH_KIND_A or _B: which of a and b holds the setting
    RfSynthA a;
    RfSynthB b;
    RfRefPart ref;
    u32 lo_hz;          // local oscillator
    u8 band_select;     // the segment's transmit or receive select
    u8 shared_select;
    u8 high_side;       // 1: receive LO above the carrier
    u8 is_tx;
    u32 if_kind;        // of the band (receive settings)
};

// The receive setup sub-record of a receive channel.
struct RfRxSetup {
    u8 gain;            // FPGA bank register 14 bits 0-7
    u8 harmonic;        // register 14 bit 18
    u8 bit16;
    u8 bit19;
    s16 cal_offset;     // the offset curve at the channel frequency
    RfFrontEndSetup fe;
};
// What rf_rx_setup_build takes from a receive channel's parameter block.
struct RfRxSetupParams {
    u32 frequency;
    u8 harmonic;
    u8 bit16;
};

// Event lines (aux1, aux2).
enum : s32 {
    RF_SYNTH_EVLOG_WORD_B = 4121,  // word B beyond 16 bits: saturated (frequency, quotient)
};

void rf_synth_select_kind(void);
u32 rf_synth_kind(void);
u32 rf_rx_tune(u32 frequency, RfFrontEndSetup *setup);  // answers the frequency
void rf_tx_tune(u32 frequency, RfFrontEndSetup *setup);
void rf_rx_setup_build(const RfRxSetupParams *params, RfRxSetup *rx_setup);
void rf_synth_compute(u32 frequency, s32 *offset_out, RfFrontEndSetup *setup, u32 is_tx,
                      u16 band);
void rf_setup_set_tx(u32 is_tx, RfFrontEndSetup *setup);
void rf_synth_ratio(const RfFrontEndSetup *setup, u64 *num, u64 *den);
s64 rf_synth_freq_of_setup(u32 reference, u32 is_tx, const RfFrontEndSetup *setup);
void rf_if_ratio(const RfFrontEndSetup *setup, s32 *num, u32 *den);
s32 rf_if_residual(const RfFrontEndSetup *setup);
u32 rf_ref_offset_override(s32 offset);
void rf_ref_offset_release(void);
void rf_synth_chip_iter_reset(void);
u32 rf_synth_chip_iter_next(u32 *reg, u32 *value);
u32 rf_synth_mod_numerator(void);
// The arithmetic of one kind A division: N = R·f / F, NUM = round((R·f mod F) · DEN / F).
void rf_synth_a_divide(u32 f, u32 r, u32 reference, u32 den, u32 *n, u32 *num);
// Kind B's output divider for f (2..256) and its 5-bit code; the phase-detector delay for V.
u32 rf_synth_b_out_divider(u32 f, u8 *code);
u32 rf_synth_b_pd_delay(u64 v);
void rf_synth_set_mod_numerator(u32 value);

// ---- test parameter operations (setters: 1 accepted, 0 out of range) ----------------------
u32 rf_synth_set_rx_r(u32 value);
u32 rf_synth_get_rx_r(void);
u32 rf_synth_set_tx_r(u32 value);
u32 rf_synth_get_tx_r(void);
u32 rf_synth_set_rx_w13_high(u32 value, RfFrontEndSetup *setting);
u32 rf_synth_get_rx_w13_high(void);
u32 rf_synth_set_tx_w13_high(u32 value, RfFrontEndSetup *setting);
u32 rf_synth_get_tx_w13_high(void);
u32 rf_synth_set_rx_w13(u32 value, RfFrontEndSetup *setting);
u32 rf_synth_get_rx_w13(void);
u32 rf_synth_set_tx_w13(u32 value, RfFrontEndSetup *setting);
u32 rf_synth_get_tx_w13(void);
u32 rf_synth_set_rx_w7(u32 value, RfFrontEndSetup *setting);
u32 rf_synth_get_rx_w7(void);
u32 rf_synth_set_tx_w7(u32 value, RfFrontEndSetup *setting);
u32 rf_synth_get_tx_w7(void);
u32 rf_synth_set_den(u32 value);
u32 rf_synth_get_n(void);
u32 rf_synth_get_num(void);
u32 rf_synth_get_den(void);
u32 rf_synth_get_pd_delay(void);
u32 rf_synth_set_pd_delay(u32 value);
u32 rf_synth_get_out_divider(void);
// The RF chip register table's test operations are rf_chip_reg_set and rf_chip_image
// (radio_hw/fpga.h): settings built later copy the changed registers.
