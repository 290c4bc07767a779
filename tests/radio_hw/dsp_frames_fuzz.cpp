// tests/radio_hw/dsp_frames_fuzz.cpp: any sequence of 32-byte frames from the DSP through the
// link's reassembly, dispatch and every opcode's unpacker; each accepted record's size must be
// what its opcode's table entry allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/kernel/kernel.h"
#include "platform/regs/dsp_hostport.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_opcodes.h"

namespace {
void check(u16 opcode, const u8 *record, u32 size) {
    (void)record;
    const s16 kind = dsp_opcode_record_kind(opcode);
    const u32 limit = kind == DSP_REC_WIDE ? sizeof(DspWideRecord) : DSP_UNSOL_RECORD_BYTES;
    if (size == 0 || size > limit || (kind > 0 && size != static_cast<u32>(kind))) {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KConfig cfg;
    kernel_init(cfg);
    for (u16 op = 0; op < DSP_OPCODES; ++op) {
        dsp_opcode_set_handler(op, check);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (size_t at = 0; at + DSP_FRAME_BYTES <= size; at += DSP_FRAME_BYTES) {
        dsp_rx_take_frame(data + at);
    }
    return 0;
}
