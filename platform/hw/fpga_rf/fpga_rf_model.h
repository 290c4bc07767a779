// platform/hw/fpga_rf/fpga_rf_model.h: the RF section's FPGA (platform/regs/fpga_rf.h) with the
// synthesizers, the transmitter and the two serial ports behind it.
//
// Registers: direct registers 0, 1, 4, 8, 9, 11, 12 and 13 read back what was written. Register 0
// powers on with the six power control lines (bits 24-29, platform/regs/fpga_rf.h) at
// FPGA_LINES_POWER_ON; a change of them writes a line to the tuning log, and nothing else in the
// model follows them. Register 2
// (transmit) and 5 (receive) read the sequencer state in bits 0-2 and the status flags (bit 12
// valid, bit 4 locked, bit 5 sequencer enabled) from the knobs; registers 3 and 6 read the
// pending event and clear it. Register 7 reads the DAC port ready in bit 31, register 10 the RF
// chip port busy in bit 30; writes to them are the ports' words. The bank window is write-only:
// its reads answer 0. A write to 2, 3, 5 or 6, or an access that is not 32 bits wide, fails the
// test.
//
// Receive sequencer: register 4 bit 8 is the load strobe (it reads back 0). Once it was written,
// a write that sets bit 3 when it was clear, or names another image in the active receive slot
// (bits 4-6) while bit 3 is set, loads the slot's bank (bank 0 register 0, 4 bits per slot); a
// strobe while bit 3 is set over the image the path runs starts the sequencer over on it (state 3,
// then 2). A bank whose register 15 carries tag 0x2A and kind 1 is decoded and the
// sequencer reports state 3 (busy), then state 2 (receiving); an incomplete image reports nothing.
// Clearing bit 3 reports state 1.
// Transmit sequencer (register 1: run 0, transmit 2, go 3): go with transmit clear reports state
// 6 (step done); go with transmit and run clear reports 3 (prepared), and run set later reports 5
// (on air); go with transmit and run set reports 2 (on air); go and transmit cleared report 1
// (receive reached; nothing when the state already reads 1). The fail knob makes the next go
// report 4.
// Every report sets the event register, and raises interrupt 14 while register 8 or 9 is not 0.
// Delays follow the timing values in bank 0 (12.288 MHz ticks; a zero value takes the default):
// receive busy id 206, receiving id 104, step done id 205, on air id 105, back to receive id 212.
//
// Tuning: a kind-A image is decoded into its local oscillator: N (word 0 and the modulus),
// NUM (words 0 and 11), DEN (words 3 and 11), R (word 3), the reference word (register 10) against
// the oscillator knob: LO = word x osc / 2^28 x (N x DEN + NUM) / (R x DEN), to the nearest Hz.
// The received frequency is LO - IF with the high-side flag (register 14 bit 17), else LO + IF;
// the IF is 45,100,000 Hz while register 0 bit 8 is set, else 21,400,000 Hz. The transmitter is
// on air at its LO from state 2 or 5 to state 1; a step without keying (state 6) moves the VCO to
// the slot's transmit image. Every change writes a line to the tuning log.
//
// Couplings: while on air converter input 1 reads the detector code; input 3 reads the VCO's tuning
// voltage, linear in the LO of the last transmit image the sequencer stepped to or keyed (a go
// that reports state 6, 2 or 5): vco_base_code at vco_base_hz, one code more for each
// vco_hz_per_code above it, and vco_bend_codes more from vco_bend_hz on (the bend knob, which
// bends the one segment that crosses it); the temperature input rises by the heating knob for
// each second on air.
//
// Calls: registers from the simulated processor; attach after kernel_init and after the converter's
// model; the test API from the controller or a test thread.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

constexpr u32 FPGA_RF_MODEL_IF_KIND0_HZ = 21'400'000;
constexpr u32 FPGA_RF_MODEL_IF_KIND1_HZ = 45'100'000;
constexpr u32 FPGA_RF_MODEL_ADC_DETECTOR = 1;
constexpr u32 FPGA_RF_MODEL_ADC_VCO = 3;
constexpr u32 FPGA_RF_MODEL_ADC_TEMPERATURE = 0;

// The knobs; as below after attach.
struct FpgaRfKnobs {
    u32 busy_polls = 0;        // reads that show a port busy after each of its words
    bool dac_stuck = false;    // the DAC port never reads ready
    bool chip_stuck = false;   // the RF chip port stays busy
    bool rx_flags_valid = true;
    bool rx_locked = true;
    bool tx_flags_valid = true;
    bool tx_locked = true;
    bool tx_seq_enabled = true;   // register 2 bit 5
    bool tx_fail = false;         // the next go reports state 4 (cleared when used)
    u32 osc_hz = 26'000'000;      // the reference oscillator's real frequency
    u32 modulus = 8;              // the synthesizer's prescaler modulus (8 or 16)
    u32 vco_base_hz = 764'000'000;  // the VCO reading's line: vco_base_code at vco_base_hz
    u16 vco_base_code = 1000;
    u32 vco_hz_per_code = 50'000;
    u32 vco_bend_hz = 0;          // 0: no bend
    s32 vco_bend_codes = 0;
    u16 detector_code = 400;      // converter input 1 while on air
    u32 heating_mv_per_s = 0;     // temperature input rise per second on air
};

// What the synthesizers and the transmitter do now. Frequencies in Hz; 0 when not decoded.
struct FpgaRfTuning {
    bool rx_valid;
    u64 rx_lo_hz;
    u64 rx_hz;
    u32 rx_step_hz;   // the frequency step of one NUM count: F / (R x DEN), rounded up
    bool tx_valid;
    u64 tx_hz;        // the transmitter's LO
    u32 tx_step_hz;
    bool on_air;
    u32 power_row;    // transmit image register 14 bits 8-15
    u32 power_value;  // transmit image register 12 bits 16-25
};

// A decoded kind-A image.
struct FpgaRfSynth {
    bool kind_a;
    u32 n, num, den, r;
    u32 ref_word;
    bool high_side;
    bool transmit;
};

void fpga_rf_model_attach(void);
void fpga_rf_model_detach(void);

// The air's view: called on every change of the tuned frequencies or the on-air flag.
using FpgaRfListener = void (*)(const FpgaRfTuning &tuning);
void fpga_rf_model_set_listener(FpgaRfListener listener);
FpgaRfTuning fpga_rf_model_tuning(void);

// The tuning log: one line per change, "<ms> <what>". Kept in memory and, when a file is set,
// appended to it.
void fpga_rf_model_set_log_file(const std::string &path);  // empty: memory only
const std::vector<std::string> &fpga_rf_model_log(void);
void fpga_rf_model_clear_log(void);

// Decodes a 16-word bank image with the model's modulus and oscillator.
FpgaRfSynth fpga_rf_model_decode(const u32 image[16]);
u64 fpga_rf_model_lo_hz(const FpgaRfSynth &synth);

// ----------------------------------------------------------------------------------------------
// For tests.
FpgaRfKnobs &fpga_rf_model_knobs(void);
u32 fpga_rf_model_reg(u32 reg);             // the stored word, without a read's side effects
u32 fpga_rf_model_bank(u32 bank, u32 reg);  // what the bank holds
void fpga_rf_model_set_rx_state(u32 state); // report a receive sequencer state now
u32 fpga_rf_model_rx_strobes(void);          // writes of register 4's load strobe (bit 8)
void fpga_rf_model_set_tx_state(u32 state); // report a transmit sequencer state now
const std::vector<u32> &fpga_rf_model_dac_words(void);
const std::vector<u32> &fpga_rf_model_chip_words(void);
u32 fpga_rf_model_level(u32 level);         // levels 2, 3 and 4 as last written
u32 fpga_rf_model_port_polls(void);         // reads of the two ports' status bits
u32 fpga_rf_model_rx_setting(void);          // the running receive bank's register 14 bits 0-7
