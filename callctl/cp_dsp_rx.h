// callctl/cp_dsp_rx.h: the CP side of the DSP's opcodes. The DSP link's DSR hands each record to
// cp_dsp_opcode_post, which copies it into a deferred call to the CP task; there the opcode's
// receiver runs when its CP-state condition holds (P25 only: state 3; running: states 2 and 3;
// any), else the record is dropped without a trace.
//
// Calls: cp_dsp_rx_register from the system's wiring; cp_dsp_opcode_post from the DSR.
#pragma once
#include "platform/types.h"

// Registers cp_dsp_opcode_post for every opcode the CP task receives.
void cp_dsp_rx_register(void);
void cp_dsp_opcode_post(u16 opcode, const u8 *record, u32 size);
// The receivers' dispatch in the CP task (payload: u16 opcode, u16 size, record).
void cp_dsp_opcode_call(void *payload);
