// callctl/cp_dsp_rx.h: the CP side of the DSP's opcodes. The DSP link's DSR hands each record to
// cp_dsp_opcode_post, which copies it into a deferred call to the CP task; there the opcode's
// receiver runs when its CP-state condition holds (P25 only: state 3; running: states 2 and 3;
// any), else the record is dropped without a trace. The cipher answers (32 to 42) go on in state 3,
// and in every state once the key-loading personality asked for them (it starts no call control).
//
// Calls: cp_dsp_rx_register from the system's wiring; cp_dsp_opcode_post from the DSR.
#pragma once
#include "platform/types.h"

// Registers cp_dsp_opcode_post for every opcode the CP task receives. The tone reports 52 and 53
// go to the SIBT decoder's timing (features/signalling/sibt.h), the one tone timing record.
void cp_dsp_rx_register(void);
void cp_dsp_opcode_post(u16 opcode, const u8 *record, u32 size);
// The key-loading personality's cipher jobs: answers 32 to 42 in every CP state (from any task).
void cp_dsp_rx_crypto_in_any_state(bool on);
// A receiver of a component above call control for an opcode whose entry has none (the
// signalling classes' data transmitter, 15 and 16), run under the entry's state condition. Null
// removes it. From the system's wiring.
void cp_dsp_rx_set_receiver(u16 opcode, void (*receiver)(const u8 *record, u32 size));
// The receivers' dispatch in the CP task (payload: u16 opcode, u16 size, record).
void cp_dsp_opcode_call(void *payload);

