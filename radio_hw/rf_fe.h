// radio_hw/rf_fe.h: the receiver front end: the IF select, the RF synthesizer chip's start-up
// image, the receive NCO offset and word B in FPGA register 13 (with a hold that a calibration
// takes), the front-end word in register 12, the attenuator and automatic PIN-switch control,
// the receive path switches, and the 16-word bank image of a channel setting.
//
// Bank image placement of an RfFrontEndSetup (kind A / kind B):
//   0..6   kind A: synthesizer words 7, 13, 11, 9, 5, 3, 0 in bits 0-23
//          kind B: RF chip register pairs (114|75), (45|44), (43|42), (39|38), (36|14),
//                  (ref 12|11), (ref 10|ref 9), low half | high half
//   7      kind A: the NCO offset word in bits 0-15; kind B: registers 37 | 0
//   9      word B in bits 0-15, shared select in 16-19, band select in 20-23
//   10     kind A: the reference word
//   14     bit 17: high-side injection; 15: bit 21: transmit
// Placing a setting while not held copies its words into the front-end state: kind A the
// reference part's NCO word and the setting's word B, kind B NCO word 0 and its word B.
//
// Calls: the IO_HI task, the RF start-up and the instrumentation commands. A setting whose kind
// is neither A nor B is fatal.
#pragma once
#include "platform/types.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_synth.h"

// Event lines (aux1, aux2).
enum : s32 {
    RF_FE_EVLOG_IF_KIND = 129,  // band 0's IF kind is neither 0 nor 1: register 0 bit 8 kept
    RF_FE_EVLOG_LEVEL2 = 419,   // level output 2 refused the millivolts (mV, answer)
    RF_FE_EVLOG_CFG = 4210,     // a front-end field of database 0 is missing: taken as 0 (field)
};
// Database 0 fields of the front end (single u32 elements).
constexpr u32 RF_CFG_FE_A = 0x002B09;
constexpr u32 RF_CFG_FE_B = 0x002B0A;
constexpr u32 RF_CFG_FE_WORD_B = 0x002B0B;

// Start-up and the active flag.
void rf_frontend_init(void);
void rf_fe_defaults(void);
void rf_fe_release(void);
void rf_fe_set_active(void);
void rf_fe_clear_active(void);
u32 rf_fe_is_active(void);

// Register 12 and 13 words, and the hold that keeps them at 0 during a calibration.
void rf_fe_hold_begin(void);
void rf_fe_hold_end(void);
u32 rf_fe_not_held(void);
u32 rf_fe_set_nco_hz(u32 offset_hz);  // 1 done, 0 refused while held
u32 rf_fe_set_word_b(s16 value);      // 1 done, 0 refused while held
u32 rf_fe_set_nco_word(u16 word);     // 1; nothing written while held
u32 rf_fe_set_word12(u32 value);      // 1; nothing written while held
s16 rf_fe_get_nco_hz(void);
u16 rf_fe_get_nco_word(void);
s16 rf_fe_get_word_b(void);
u32 rf_fe_get_word12(void);

// Switches on register 4.
void rf_fe_pin_auto_on(void);   // bit 12 := 0
void rf_fe_pin_auto_off(void);  // bit 12 := 1
void rf_fe_atten_in(void);      // bit 13 := 1
void rf_fe_atten_out(void);     // bit 13 := 0
const char *rf_fe_atten_text(void);
const char *rf_fe_pin_auto_text(void);
// The receive path: on sets bit 8 then bit 3, off clears bit 3; only while the front end is
// active. Both answer the active flag.
u32 rf_fe_path_on(void);
u32 rf_fe_path_off(void);
void rf_fe_strobe_gain(void);  // bit 9: load bank register 14
void rf_fe_set_bit15(u32 value);
void rf_fe_set_bit24(u32 value);
u32 rf_fe_get_bit24(void);
void rf_fe_set_bit25(u32 on, u32 value);  // on: bit 25 := 1 with bits 26-27 := value
u32 rf_fe_set_mode(u32 value);            // bits 28-29 := 1 or 2; 0 for another value
u32 rf_fe_get_mode(void);
void rf_fe_set_level2_mv(u32 mv);
void rf_fe_set_reg11_byte(u8 value);
u8 rf_fe_get_reg11_byte(void);
void rf_fe_set_reg0_bit30(void);
void rf_fe_set_reg0_bit31(void);
u32 rf_fe_rx_state(void);        // register 5 bits 0-2
u32 rf_fe_reg5_bit(u32 bit);     // bits 4..7: 1 when set
// Six flags from one read of register 5 (receive) or 2 (transmit): bit 12 into 0 and 1, bits 4,
// 5, 7 and 6 into 2..5. Answers flag 1.
u32 rf_lock_status_rx(u8 out[6]);
u32 rf_lock_status_tx(u8 out[6]);

// Images.
// Places a setting into image (the words listed above); 1 when every field write succeeded.
u32 rf_fe_build_image(const RfFrontEndSetup *setup, FpgaImage image);
// The receive image: zeroed, the setting placed, register 14's flags and gain, register 13 bits
// 0-7 from bank 0 register 14, register 15 tag 0xF0 and kind 1. 1 when all writes succeeded.
u32 rf_rx_image_build(const RfRxSetup *rx_setup, FpgaImage image);

// Receive setup operations on a receive channel's setup and image.
u32 rf_fe_rx_apply(const RfRxSetup *rx_setup, const FpgaImage image, u32 frequency);
s32 rf_fe_rx_freq_estimate(const RfRxSetup *rx_setup);
u32 rf_fe_rx_set_harmonic(u8 harmonic, RfRxSetup *rx_setup, FpgaImage image);
u32 rf_fe_rx_set_bit16(u8 value, RfRxSetup *rx_setup, FpgaImage image);
u32 rf_fe_rx_set_gain(u8 value, RfRxSetup *rx_setup, FpgaImage image);
u8 rf_fe_rx_get_gain(const RfRxSetup *rx_setup);
void rf_fe_rx_set_modulation(u8 on, RfRxSetup *rx_setup, FpgaImage image);
