// platform/hw/dsp/dsp_tdma_model.h: the DSP's two-slot TDMA processing inside the DSP's model
// (platform/regs/dsp_p25.h).
//
// Commands 137 {slot, channel word} and 133 {identity, colour code} configure the slot, 136 {1}
// starts the processing and 136 {0} or 131 stop it; 134 (transmit state), 135 (a MAC message to
// send), 138 (test pattern) and 165 (report mask) are kept. While the processing runs, a burst the
// air puts on the slot (dsp_model_tdma_burst) reaches the host as opcode 93 with the colour code
// it was sent with in octets 22-23; bursts of the other slot never do, and the slot's signal comes
// and goes as opcode 87 {0} and {1}; after each transmit state command (134) the slot is reported
// free (87 {3}) 30 ms later. Every MAC message of command 135 is kept and shown to the
// listener (the air simulator). The trace says "tdma ..." for each.
//
// Calls: from the DSP's model (the processor's context) and from the simulators and tests.
#pragma once
#include <vector>

#include "platform/types.h"

struct DspModelRequest;  // platform/hw/dsp/dsp_model.h

void dsp_tdma_command(const DspModelRequest &request);
void dsp_tdma_reset(void);

struct DspModelTdma {
    bool running = false;
    u16 slot = 0;
    u16 channel_word = 0;
    u32 identity = 0;      // WACN << 12 | system id
    u16 colour_code = 0;
    u16 tx_state = 0xFFFF; // command 134's last word
    u16 pattern = 0;       // command 138's last word
    u16 reports = 0;       // command 165's last word
};
const DspModelTdma &dsp_model_tdma(void);

// A burst on the air for slot `slot`, sent with colour code `colour`: PDU kind, channel word,
// status and up to 21 octets. Reaches the host only while the processing runs on that slot.
void dsp_model_tdma_burst(u16 slot, u16 kind, u16 channel_word, u16 status,
                          const std::vector<u8> &octets, u16 colour, u64 delay_ns = 0);
// The slot's signal: opcode 87 {0} when it comes, {1} when it goes.
void dsp_model_tdma_signal(bool present, u64 delay_ns = 0);

struct DspModelMacMessage {
    u16 slot;
    std::vector<u8> octets;
};
const std::vector<DspModelMacMessage> &dsp_model_tdma_sent(void);
using DspTdmaMacListener = void (*)(const DspModelMacMessage &message);
void dsp_model_set_tdma_listener(DspTdmaMacListener listener);  // null: none
