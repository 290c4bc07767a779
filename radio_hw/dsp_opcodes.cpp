// radio_hw/dsp_opcodes.cpp: the opcodes' record table, unpackers and handler registry.
#include "radio_hw/dsp_opcodes.h"

#include <array>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/regs/dsp_hostport.h"

namespace {

constexpr s16 A = DSP_REC_ANY;
constexpr s16 W = DSP_REC_WORDS;
constexpr s16 B = DSP_REC_BYTES;
constexpr s16 L = DSP_REC_LIST;
constexpr s16 X = DSP_REC_WIDE;

// Record size or kind of each opcode.
constexpr std::array<s16, DSP_OPCODES> kRecord = {
    A,  4,  4,  4,  4,  2,  2,  2,  2,  2,   //   0 -   9
    2,  2,  2,  2,  2,  2,  2,  2,  A,  A,   //  10 -  19
    2,  4,  2,  8,  20, 2,  2,  2,  4,  4,   //  20 -  29
    2,  A,  4,  44, 44, 46, 36, 2,  4,  20,  //  30 -  39
    2,  4,  26, 2,  2,  2,  2,  2,  A,  A,   //  40 -  49
    6,  2,  2,  2,  2,  12, 2,  2,  2,  A,   //  50 -  59
    A,  A,  A,  A,  A,  A,  A,  A,  A,  A,   //  60 -  69
    A,  A,  A,  16, W,  B,  18, A,  L,  A,   //  70 -  79
    2,  4,  W,  2,  2,  2,  2,  X,  X,  X,   //  80 -  89
    X,  2,  X,  X,  X,  X,  A,  A,  A,  A,   //  90 -  99
    A,  2,  2,  68, 2,  2,  32,              // 100 - 106
};

// The counted records' sizes: opcode 74 14 bytes, 75 22, 82 130; 78 holds a, n and 20 words.
u32 counted_bytes(u16 opcode) {
    switch (opcode) {
    case 74: return 14;
    case 75: return 22;
    case 78: return 44;
    case 82: return 130;
    default: return 0;
    }
}

std::array<DspOpcodeHandler, DSP_OPCODES> g_handlers;
u32 g_unhandled;

u32 unpack_wide(u16 opcode, u8 *record, const u8 *p, u32 length) {
    DspWideRecord r{};
    const u32 n = length / 2;
    auto w = [&](u32 i) { return static_cast<u32>(be16_get(p + 2 * i)); };
    if ((length & 1) != 0) {
        return 0;
    }
    switch (opcode) {
    case 87: case 88: case 91:
        if (n < 1) return 0;
        r.value[0] = w(0);
        break;
    case 89: case 90:
        if (n < 2) return 0;
        r.value[0] = w(0);
        r.value[1] = w(1);
        break;
    case 92:
        if (n < 2) return 0;
        r.value[0] = w(0) << 16 | w(1);
        break;
    case 95:
        r.value[0] = n >= 1 ? w(0) : 5;  // a missing word reads 5
        break;
    case 93:
        if (n < 16) return 0;
        for (u32 i = 0; i < 4; ++i) r.value[i] = w(i);
        for (u32 i = 0; i < 12; ++i) r.words[i] = static_cast<u16>(w(4 + i));
        break;
    case 94:
        if (n < 5) return 0;
        r.value[0] = w(1) << 16 | w(2);
        r.value[1] = w(3) << 16 | w(4);
        r.words[0] = static_cast<u16>(w(0));
        break;
    default:
        return 0;
    }
    std::memcpy(record, &r, sizeof r);
    return sizeof r;
}

}  // namespace

s16 dsp_opcode_record_kind(u16 opcode) { return opcode < DSP_OPCODES ? kRecord[opcode] : 0; }

u32 dsp_opcode_record_bytes(u16 opcode) {
    const s16 kind = dsp_opcode_record_kind(opcode);
    return kind > 0 ? static_cast<u32>(kind) : counted_bytes(opcode);
}

u32 dsp_opcode_unpack(u16 opcode, u8 *record, const u8 *payload, u32 length) {
    if (opcode >= DSP_OPCODES || length > DSP_UNSOL_PAYLOAD_MAX) {
        return 0;
    }
    const s16 kind = kRecord[opcode];
    switch (kind) {
    case DSP_REC_ANY:
        if ((length & 1) != 0) {
            return 0;
        }
        std::memcpy(record, payload, length);
        return length == 0 ? 2 : length;  // an empty payload is still a message
    case DSP_REC_WORDS:
    case DSP_REC_BYTES: {
        if (length < 2) {
            return 0;
        }
        u32 n = be16_get(payload);
        if (kind == DSP_REC_WORDS) {
            n &= ~1u;  // n / 2 whole words
        }
        if (2 + n > length || 2 + n > counted_bytes(opcode)) {
            return 0;
        }
        std::memcpy(record, payload, 2 + n);
        return 2 + n;
    }
    case DSP_REC_LIST: {
        if (length < 4) {
            return 0;
        }
        const u32 n = be16_get(payload + 2);
        if (n > 20 || 4 + 2 * n > length) {
            return 0;
        }
        std::memcpy(record, payload, 4 + 2 * n);
        return 4 + 2 * n;
    }
    case DSP_REC_WIDE:
        return unpack_wide(opcode, record, payload, length);
    default:
        // A copy record: exactly its size, no more and no less.
        if (length != static_cast<u32>(kind)) {
            return 0;
        }
        std::memcpy(record, payload, length);
        return length;
    }
}

void dsp_opcode_set_handler(u16 opcode, DspOpcodeHandler handler) {
    if (opcode < DSP_OPCODES) {
        g_handlers[opcode] = handler;
    }
}

void dsp_opcode_handle(u16 opcode, const u8 *record, u32 size) {
    if (opcode >= DSP_OPCODES || g_handlers[opcode] == nullptr) {
        ++g_unhandled;
        return;
    }
    g_handlers[opcode](opcode, record, size);
}

u32 dsp_opcode_unhandled(void) { return g_unhandled; }
