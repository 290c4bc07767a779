// platform/hw/dsp/dsp_vann_model.h: the DSP's voice-announcement slot store, inside the DSP's
// model.
//
// Commands: 158 answers the slot count, 159 the store's state (0 ready). Command 156 {sub, value}:
// 0 prepares a slot (erases it; slot event {0, 0}), 1 begins its programming ({8, 0} ready; {9, 0}
// when the slot was not prepared), 2 ends it (the data becomes the slot's, {4, 0}), 3 verifies it
// ({5, 1} when it holds programmed data whose stored sum still matches, else {5, 0}), 4 and 6 read
// it (6: the second read mode, the same data), 5 continues a read, 7 sets the global state ({7,
// state}; the state is kept and gates nothing). Command 157 {length, bytes} appends program data;
// every 256 bytes taken are acknowledged with {3, 0}. A read sends the slot's data as opcode 82
// blocks of 64 bytes {u16 length, bytes}, 1024 bytes per window, and waits for a continue before
// the next window; after the last byte comes {6, 0}. A slot that holds nothing answers a read with
// {2, 2}; a slot number at or above the count, and program data with no programming open, with
// {1, 0}. A continue with no read open is ignored. Slot events are opcode 81 {code, value}.
//
// The slots' contents survive the model's attach (the DSP keeps them in its own flash); the
// transfers in progress do not. The knobs stay as set until dsp_vann_model_clear.
//
// Calls: from the DSP's model (the processor's context) and from tests; not thread-safe.
#pragma once
#include <utility>
#include <vector>

#include "platform/types.h"

struct DspModelRequest;  // platform/hw/dsp/dsp_model.h

constexpr u16 DSP_VANN_SLOTS = 64;
constexpr u32 DSP_VANN_SLOT_BYTES_MAX = 64 * 1024;
constexpr u32 DSP_VANN_READ_BLOCK = 64;

struct DspVannKnobs {
    u16 slot_count = DSP_VANN_SLOTS;  // 0: no slot storage
    u16 store_state = 0;              // command 159's answer (not 0: not ready)
    bool other_state = false;         // 7 answers the other global state
};
DspVannKnobs &dsp_vann_model_knobs(void);

using DspVannAnswers = std::vector<std::pair<u16, std::vector<u8>>>;

// The model's side: forgets the transfers in progress (the model's attach); one command (156 to
// 159) with its arguments, filling result and appending slot events and read data. false for
// another command.
void dsp_vann_reset(void);
bool dsp_vann_command(const DspModelRequest &request, std::vector<u8> &result,
                      DspVannAnswers &out);

// For tests: the knobs to their defaults and every slot empty; a slot's contents (empty when it
// holds nothing); the global state; a slot's data changed behind its stored sum.
void dsp_vann_model_clear(void);
const std::vector<u8> &dsp_vann_model_slot(u16 slot);
u16 dsp_vann_model_global_state(void);
void dsp_vann_model_corrupt(u16 slot);
