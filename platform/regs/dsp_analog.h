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

// Tone signalling: the class-1 tone tables and the received tone reports.
constexpr u16 DSP_AN_CMD_SEQ_TONE_TABLE = 59;    // 106 bytes: durations, lead, base, tone steps
constexpr u16 DSP_AN_CMD_SEQ_DETECT_TABLE = 60;  // 34 bytes: 16 detection values, one word
constexpr u16 DSP_AN_CMD_SEQ_TABLE_DONE = 61;    // no payload: sent after command 59
constexpr u32 DSP_AN_SEQ_TONE_TABLE_BYTES = 106;
constexpr u32 DSP_AN_SEQ_DETECT_TABLE_BYTES = 34;
constexpr u16 DSP_AN_OP_SEQ_SYMBOL = 10;         // {symbol value}: a received symbol
constexpr u16 DSP_AN_OP_SEQ_BURST_END = 11;      // {0}: the end of a received burst
constexpr u16 DSP_AN_OP_TONE_STEP = 21;          // {tone code, step ms}: the tone heard now, every 20 ms
constexpr u16 DSP_AN_TONE_STEP_MS = 20;
constexpr u16 DSP_AN_TONE_SILENCE = 255;         // a tone code above 254: no tone
