// radio_hw/dsp_opcodes.h: the DSP's unsolicited messages by opcode (0 to 106): each opcode's
// unpacker, which turns the payload into the record the handler gets, and its handler.
//
// Records: a copy record is the payload's bytes as they came (big-endian u16 fields; read them
// with be16_get), accepted only when the payload has exactly the record's size. Counted records
// (74, 82 words; 75 bytes; 78 list) keep their count word and the counted part, accepted when all
// of it arrived and it fits the record. Widening records (87 to 95) are DspWideRecord, host order.
// Opcodes with no action accept any payload of even length.
//
// Handlers run in the DSP link's DSR (context marker 25) and must not block: each copies the
// record into a deferred call to the task that acts on it. They are registered by the system's
// wiring (the receivers lie in call control and RF control, above this folder); an opcode
// without a handler is taken and dropped.
#pragma once
#include "platform/types.h"

// Record bytes of an opcode: its exact size, or one of the kinds below.
enum : s16 {
    DSP_REC_ANY = -1,      // no action: any even payload
    DSP_REC_WORDS = -2,    // u16 n (bytes), then n / 2 words
    DSP_REC_BYTES = -3,    // u16 n, then n bytes
    DSP_REC_LIST = -4,     // u16 a, u16 n (<= 20), then n words
    DSP_REC_WIDE = -5,     // u16 words widened into DspWideRecord
};
s16 dsp_opcode_record_kind(u16 opcode);
u32 dsp_opcode_record_bytes(u16 opcode);  // the record's size in bytes (copy and counted)

struct DspWideRecord {
    u32 value[4];
    u16 words[12];  // opcode 93's twelve words; opcode 94's first word in words[0]
};

// The record of an opcode's payload into record (DSP_UNSOL_RECORD_BYTES at least): its size in
// bytes, or 0 when the payload is rejected.
u32 dsp_opcode_unpack(u16 opcode, u8 *record, const u8 *payload, u32 length);

using DspOpcodeHandler = void (*)(u16 opcode, const u8 *record, u32 size);
void dsp_opcode_set_handler(u16 opcode, DspOpcodeHandler handler);  // null: none
void dsp_opcode_handle(u16 opcode, const u8 *record, u32 size);
u32 dsp_opcode_unhandled(void);  // opcodes taken without a handler
