// features/signalling/vdata_frame.cpp
#include "features/signalling/vdata_frame.h"

#include "features/signalling/txpath.h"

namespace {

constexpr u32 HEAD_WORDS = 3;  // 0xAAAA, sync, length

u32 data_words(u32 length) { return (length + 1) / 2; }

// The bytes two a word, big-endian; an odd last byte gets 0x55 in the low half.
void pack(const u8 *bytes, u32 length, u16 *out) {
    for (u32 i = 0; i < data_words(length); ++i) {
        const u8 hi = bytes[2 * i];
        const u8 lo = 2 * i + 1 < length ? bytes[2 * i + 1] : VDATA_PAD_BYTE;
        out[i] = static_cast<u16>(hi << 8 | lo);
    }
}

}  // namespace

u32 feat_vdata_port_frame_length(u32 n, bool first) {
    const u32 max = first ? VDATA_FIRST_FRAME_BYTES : VDATA_FRAME_BYTES_MAX;
    return n < max ? n : max;
}

u32 feat_vdata_frame_port(const u8 *bytes, u32 length, u16 sync, u16 *out, u32 capacity) {
    const u32 total = HEAD_WORDS + data_words(length) + 2;
    if (length > VDATA_FRAME_BYTES_MAX || total > capacity) {
        return 0;
    }
    out[0] = VDATA_FILL_WORD;
    out[1] = sync;
    out[2] = static_cast<u16>(length);
    pack(bytes, length, out + HEAD_WORDS);
    out[total - 2] = 0;
    out[total - 1] = 0;
    return total;
}

u32 feat_vdata_frame_block(const u8 *block, u32 length, u16 sync, bool check, u16 *out,
                           u32 capacity) {
    const u32 total = HEAD_WORDS + data_words(length) + 1;
    if (length > 0xFFFF || total > capacity) {
        return 0;
    }
    out[0] = VDATA_FILL_WORD;
    out[1] = sync;
    out[2] = static_cast<u16>(length);
    pack(block, length, out + HEAD_WORDS);
    out[total - 1] = check ? board_crc15_parity(out + 2, total - 3) : 0;
    return total;
}

u32 feat_vdata_frame_word_list(const u16 *list, u32 length, u16 sync, u16 *out, u32 capacity) {
    const u32 n = data_words(length);
    if (n == 0 || capacity == 0) {
        return 0;
    }
    u32 at = 0;
    out[at++] = VDATA_FILL_WORD;
    u32 next = 0;  // the next word of the list
    bool first = true;
    while (next < n) {
        const u32 fresh_max = first ? VDATA_FRAME_WORDS_MAX : VDATA_FRAME_WORDS_MAX - 1;
        const u32 fresh = n - next < fresh_max ? n - next : fresh_max;
        const u32 words = fresh + (first ? 0 : 1);
        if (at + 2 + words + 1 > capacity) {
            return 0;
        }
        const bool last = next + fresh == n;
        out[at] = sync;
        const u32 length_at = at + 1;
        u32 w = at + 2;
        if (!first) {
            out[w++] = static_cast<u16>(list[0] | 1);
        }
        for (u32 i = 0; i < fresh; ++i) {
            out[w++] = list[next + i];
        }
        u32 bytes = 2 * words;
        if (last && length % 2 == 1) {
            --bytes;
            out[w - 1] = static_cast<u16>(out[w - 1] | VDATA_PAD_BYTE);
        }
        out[length_at] = static_cast<u16>(bytes);
        out[w] = board_crc15_parity(out + length_at, 1 + words);
        at = w + 1;
        next += fresh;
        first = false;
    }
    return at;
}

void feat_vdata_rx_init(VdataRxFramer *f, u16 sync, u16 alt_sync, u16 *buffer, u32 capacity) {
    *f = VdataRxFramer{VDATA_RX_HUNT, sync, alt_sync, buffer, capacity, 0, 0};
}

VdataRxEvent feat_vdata_rx_step(VdataRxFramer *f, u16 word) {
    switch (f->state) {
        case VDATA_RX_HUNT:
            if (f->capacity < 2 || (word != f->sync && (f->alt_sync == 0 || word != f->alt_sync))) {
                return VDATA_RX_BURST_END;
            }
            f->buffer[0] = word;
            f->count = 1;
            f->state = VDATA_RX_LENGTH;
            return VDATA_RX_NONE;
        case VDATA_RX_LENGTH:
            if (word > VDATA_FRAME_BYTES_MAX) {
                f->state = VDATA_RX_HUNT;
                return VDATA_RX_BURST_END;
            }
            f->buffer[1] = word;
            f->count = 2;
            f->to_come = data_words(word) + 1;
            f->state = VDATA_RX_DATA;
            return VDATA_RX_STARTED;
        case VDATA_RX_DATA:
            if (f->count >= f->capacity) {
                f->state = VDATA_RX_HUNT;
                return VDATA_RX_OVERFLOW;
            }
            f->buffer[f->count++] = word;
            if (--f->to_come == 0) {
                f->state = VDATA_RX_HUNT;
                return VDATA_RX_COMPLETE;
            }
            return VDATA_RX_NONE;
        default:
            return VDATA_RX_NONE;
    }
}
