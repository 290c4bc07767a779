// platform/regs/dsp_hostport.h: the DSP's host port as the DSP link (radio_hw/dsp_link.h) and the
// DSP's model (platform/hw/dsp/dsp_model.h) both name it: two 32-bit registers, interrupt 13, the
// frame that crosses the FIFO and the image the link downloads from flash region 8.
//
// Address map: the host port sits in the board's chip-select window at 0x20000000.
//   0x20000000  data            every write pushes one word into the DSP's FIFO; every read pops
//                               one word that the DSP sent
//   0x20000004  control/status  writes: 4 then 1 resets the link; 1 opens the download; 4 closes
//                               it; 2 says a frame (or the handshake block) has been written; 8
//                               lets the loaded program run. Reads: bits 31-24 the words in the
//                               DSP's input FIFO during the download; bit 0 no frame for the
//                               host; bit 1 a frame is ready; bit 2 ready for the next frame
//                               (during the download: the whole image has been taken)
// The DSP's run line is bit 9 of the board control register 0x80000198: cleared while the image is
// written, set to let the DSP start.
#pragma once
#include "platform/types.h"

constexpr u32 DSP_HP_DATA = 0x20000000;
constexpr u32 DSP_HP_CTRL = 0x20000004;
constexpr u32 DSP_HP_VECTOR = 13;  // rising edge: the DSP has a frame for the host

// Control register writes.
constexpr u32 DSP_HP_CTRL_OPEN = 1;   // opens the download; after 4, resets the link
constexpr u32 DSP_HP_CTRL_FRAME = 2;  // a frame (or the handshake block) has been written
constexpr u32 DSP_HP_CTRL_CLOSE = 4;  // closes the download
constexpr u32 DSP_HP_CTRL_RUN = 8;    // the loaded program runs

// Status register bits.
constexpr u32 DSP_HP_ST_EMPTY = 0x1;  // no frame for the host
constexpr u32 DSP_HP_ST_FRAME = 0x2;  // a frame is ready to be read
constexpr u32 DSP_HP_ST_READY = 0x4;  // ready for the next frame; during the download: image taken
constexpr u32 DSP_HP_ST_FILL_SHIFT = 24;
constexpr u32 DSP_HP_FIFO_WORDS = 255;  // the DSP's input FIFO during the download

// The handshake: seven fill words and an end word, echoed by the started program.
constexpr u32 DSP_HP_FILL_WORD = 0x5AA5C33C;
constexpr u32 DSP_HP_END_WORD = 0x0DD5E7A1;
constexpr u32 DSP_HP_FILL_COUNT = 7;

// A frame: eight 32-bit words, big-endian; u16 header then up to 30 data bytes.
constexpr u32 DSP_FRAME_WORDS = 8;
constexpr u32 DSP_FRAME_BYTES = 32;
constexpr u32 DSP_PIECE_BYTES = 30;
constexpr u16 DSP_PIECE_FIRST = 0;      // bits 0-3: piece kind
constexpr u16 DSP_PIECE_CONT = 3;
constexpr u16 DSP_PIECE_KIND_MASK = 0x000F;
constexpr u16 DSP_PIECE_LAST = 0x0080;  // bit 7: the last piece of a message
constexpr u32 DSP_PIECE_LEN_SHIFT = 8;  // bits 8-12: data bytes in this piece
constexpr u16 DSP_PIECE_LEN_MASK = 0x1F;
constexpr u16 dsp_piece_header(u32 bytes, u16 kind, bool last) {
    return static_cast<u16>((bytes << DSP_PIECE_LEN_SHIFT) | kind | (last ? DSP_PIECE_LAST : 0));
}

// Messages: at most 128 bytes; big-endian u16 fields, odd fields padded to even offsets.
constexpr u32 DSP_MSG_MAX = 128;
constexpr u16 DSP_MSG_REQUEST = 0;
constexpr u16 DSP_MSG_REPLY = 1;
constexpr u16 DSP_MSG_UNSOLICITED = 3;
constexpr u32 DSP_MSG_ARGS_MAX = 8;
constexpr u32 DSP_UNSOL_HEAD = 8;        // type, 2 bytes the host ignores, opcode, payload length
constexpr u32 DSP_UNSOL_PAYLOAD_MAX = 120;
constexpr u32 DSP_COMMANDS = 170;        // commands 0 to 169
constexpr u32 DSP_OPCODES = 107;         // opcodes 0 to 106

// The image in flash region 8: a 256-byte header with the version text at bytes 10-40, the u32
// byte length L of the words at byte 256, then L bytes of big-endian words.
constexpr u32 DSP_IMAGE_HEADER_BYTES = 256;
constexpr u32 DSP_IMAGE_VERSION_OFFSET = 10;
constexpr u32 DSP_IMAGE_VERSION_BYTES = 31;
constexpr u32 DSP_IMAGE_LENGTH_OFFSET = 256;
constexpr u32 DSP_IMAGE_WORDS_OFFSET = 260;
