// features/signalling/vdata_frame.h: the frames of the framed data path over the audio path, as
// words for tone generator B, and the receive framer that collects the words the DSP decodes.
//
// Transmit frames: 0xAAAA; the sync word; u16 length in bytes; the bytes two a word, big-endian,
// an odd last byte with 0x55 in the low half; then two zero words (from the serial port) or the
// check word (prepared blocks: CRC-15 with parity over the length word and the data words).
// Word lists go as frames of at most 23 data words (length 46); every frame after the first
// begins with word 0 of the list with bit 0 set.
//
// Receive: the sync word (or the alternate one), a length of at most 46, then (length + 1) / 2 + 1
// words (the data and the check word).
//
// Calls: the CP task; the functions keep no state of their own.
#pragma once
#include "platform/types.h"

constexpr u16 VDATA_FILL_WORD = 0xAAAA;
constexpr u16 VDATA_PAD_BYTE = 0x55;
constexpr u32 VDATA_FRAME_BYTES_MAX = 46;
constexpr u32 VDATA_FIRST_FRAME_BYTES = 16;
constexpr u32 VDATA_FRAME_WORDS_MAX = 23;

// Bytes the next frame from the serial port carries of n waiting: at most 16 for the first frame
// after a start, else at most 46.
u32 feat_vdata_port_frame_length(u32 n, bool first);
// A frame from the serial port's bytes (length bytes); the words written, 0 when out (capacity
// words) cannot hold it.
u32 feat_vdata_frame_port(const u8 *bytes, u32 length, u16 sync, u16 *out, u32 capacity);
// A prepared byte block; with check the check word closes it, else a zero word.
u32 feat_vdata_frame_block(const u8 *block, u32 length, u16 sync, bool check, u16 *out,
                           u32 capacity);
// A word list of length bytes (the words hold them high byte first); 0 when out cannot hold it.
u32 feat_vdata_frame_word_list(const u16 *list, u32 length, u16 sync, u16 *out, u32 capacity);

// The receive framer.
enum : u32 {
    VDATA_RX_HUNT = 2,    // waiting for the sync word
    VDATA_RX_LENGTH = 3,  // sync heard, the length comes next
    VDATA_RX_DATA = 4,    // data and check words
};
enum VdataRxEvent : u32 {
    VDATA_RX_NONE = 0,
    VDATA_RX_BURST_END,  // a word that starts nothing, or a length above 46: hunting again
    VDATA_RX_STARTED,    // sync and length accepted (0x0C26)
    VDATA_RX_COMPLETE,   // the last word is in (0x0C25): count words from the buffer start
    VDATA_RX_OVERFLOW,   // the frame ran past the buffer's end (0x0C27)
};
struct VdataRxFramer {
    u32 state;
    u16 sync;
    u16 alt_sync;  // 0: none
    u16 *buffer;   // sync word, length word, data words, check word
    u32 capacity;  // words
    u32 count;     // words in the buffer
    u32 to_come;
};
void feat_vdata_rx_init(VdataRxFramer *f, u16 sync, u16 alt_sync, u16 *buffer, u32 capacity);
VdataRxEvent feat_vdata_rx_step(VdataRxFramer *f, u16 word);
