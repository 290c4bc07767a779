// platform/regs/dsp_analog.h: the DSP's analogue receive and transmit contract as the firmware
// (radio_hw/subaud.h, radio_hw/squelch.h, radio_hw/rf_thr.h) and the DSP's model
// (platform/hw/dsp/dsp_model.h) both name it: the subaudible tone and code commands, the squelch
// threshold detector's commands and the opcodes of their reports. All words are big-endian.
#pragma once
#include "platform/types.h"

// Commands.
constexpr u16 DSP_AN_CMD_RX_TONE_BLOCK = 47;  // 6 bytes: u16 R3, R1, R4
constexpr u16 DSP_AN_CMD_TX_TONE_BLOCK = 48;  // 8 bytes: u16 T1, T2, T3, T4
constexpr u16 DSP_AN_CMD_RX_CODE_BLOCK = 49;  // 12 bytes: u32 codeword, 8 bytes of parameters
constexpr u16 DSP_AN_CMD_TX_CODE_BLOCK = 50;  // 12 bytes: u32 codeword, u32, u16 atten., u16
constexpr u16 DSP_AN_CMD_RX_TONE_ON = 51;
constexpr u16 DSP_AN_CMD_TX_TONE_ARM = 52;
constexpr u16 DSP_AN_CMD_RX_CODE_ON = 53;
constexpr u16 DSP_AN_CMD_TX_LEVEL = 54;       // u16 level (s16 value)
constexpr u16 DSP_AN_CMD_TX_TONE_BEGIN = 55;
constexpr u16 DSP_AN_CMD_TX_CODE_BEGIN = 56;
constexpr u16 DSP_AN_CMD_TX_TONE_END = 57;
constexpr u16 DSP_AN_CMD_TX_CODE_END = 58;
constexpr u16 DSP_AN_CMD_THR_WORDS = 74;      // five u16 words
constexpr u16 DSP_AN_CMD_THR_START = 75;

// Opcodes (each one u16).
constexpr u16 DSP_AN_OP_THR_RESULT = 5;       // 1: above the threshold
constexpr u16 DSP_AN_OP_RX_TONE = 6;          // 1: the programmed tone is heard
constexpr u16 DSP_AN_OP_RX_CODE = 7;          // 1: the programmed codeword is heard
constexpr u16 DSP_AN_OP_TX_TONE = 8;          // 1: the tone goes out
constexpr u16 DSP_AN_OP_TX_CODE = 9;
constexpr u16 DSP_AN_MATCH = 1;
constexpr u16 DSP_AN_NO_MATCH = 0;

// The receive tone block's R1 is the tone in tenths of a hertz; the DSP matches a tone on the
// air within DSP_AN_TONE_TOLERANCE_DHZ of it.
constexpr u16 DSP_AN_TONE_TOLERANCE_DHZ = 5;
