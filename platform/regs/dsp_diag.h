// platform/regs/dsp_diag.h: the DSP's diagnostics contract as the firmware (radio_hw/dsp_diag.h)
// and the DSP's model (platform/hw/dsp/dsp_model.h) both name it. All words are big-endian.
#pragma once
#include "platform/types.h"

constexpr u16 DSP_DIAG_CMD_LOG = 92;        // u16 enable, 8 x u16 settings
constexpr u16 DSP_DIAG_CMD_ECHO = 93;       // nine u16 probe words
constexpr u16 DSP_DIAG_CMD_PEAKS = 94;      // answers four u16 peak readings
constexpr u16 DSP_DIAG_CMD_FREE = 95;       // answers two u16 free-resource amounts
constexpr u16 DSP_DIAG_CMD_INSTR = 147;     // answers opcode 86 with one u16
constexpr u16 DSP_DIAG_OP_FATAL = 55;       // {u16 severity, u16 pad, u32 a, u32 b}
constexpr u16 DSP_DIAG_OP_CONSOLE = 56;     // one u16 for the console
constexpr u16 DSP_DIAG_OP_ECHO = 76;        // the nine probe words, each plus the offset
constexpr u16 DSP_DIAG_OP_INSTR = 86;       // one u16
constexpr u16 DSP_DIAG_OP_LOG = 106;        // a 32-byte data-log entry
constexpr u16 DSP_DIAG_ECHO_OFFSET = 0x0101; // what the DSP's echo adds to every probe word
constexpr u32 DSP_DIAG_ECHO_WORDS = 9;
