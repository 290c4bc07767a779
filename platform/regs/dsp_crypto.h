// platform/regs/dsp_crypto.h: the DSP's cipher jobs as the cipher job service (keys/crypto_job.h)
// and the DSP's model (platform/hw/dsp/dsp_model.h) both name them. Words are big-endian; data
// bytes are in order.
//
// A job is a key load (command 105 through the request service, radio_hw/dsp_req.h) followed by
// data commands of the job's kind, and ends with command 106. Each kind keeps its own key and
// state on the DSP, so the four kinds run side by side.
//
//   kind  job         data command                      answer
//   2     keystream   109 {u16 2, u16 count <= 40}      35 {u16 -, u16 status, u16 -, 40 bytes}
//   3     encrypt     107 {u16 count <= 40, 40 bytes}   33 {u16 status, u16 count, 40 bytes}
//   4     key cipher  108 {u16 count <= 40, 40 bytes}   34 {u16 status, u16 count, 40 bytes}
//   5     MAC         110 {u16 count <= 32, 32 bytes}   36 {u16 status, u16 length, 32 bytes}
//   -     end         106 {u16 kind}                    none
//
// The key load (105, 82 bytes): u16 kind, u16 algorithm id, u16 direction (key cipher: 0
// encrypt, 1 decrypt; else 0), u16 key id, 8 bytes IV (keystream; else 0), 32 words each holding
// one key byte in its low byte, u16 key length in bytes. It is answered by opcode 32 {u16 kind,
// u16 status}.
//
// What the DSP computes (the algorithm id of the loaded key chooses):
// - key cipher, AES key-encryption keys (0x84 AES-256, 0x85 AES-128): the key wrap of RFC 3394
//   over the whole piece, whose first 8 bytes are the integrity value. Direction 0 wraps
//   IV || P (IV = the first 8 bytes) into C; direction 1 unwraps C into A || P, and the host
//   compares A with the IV it expects. The piece is a multiple of 8 bytes, at least 24.
// - key cipher, DES key-encryption keys (0x81): DES-ECB over the piece (a multiple of 8 bytes).
// - keystream, 0x81: DES-OFB from the 8-byte IV. 0x84/0x85: AES-OFB whose 16-byte IV is the
//   8-byte IV twice. The stream continues across requests until command 106 or the next key load
//   of kind 2. The IV is the message indicator: its octets 1 to 8 in order are the four
//   big-endian words of the indicator.
// - MAC, over all data of the job so far (each answer gives the MAC of everything sent since the
//   key load): 0x81 DES CBC-MAC with a zero IV and the last block padded with zeros, 4 bytes
//   used; 0x84/0x85 AES CMAC (RFC 4493), 8 bytes used.
// - encrypt: one AES block (16 bytes) with 0x84/0x85, one DES block (8 bytes) with 0x81.
//
// Statuses: 0 done; 9 the algorithm does not do this job; 18 busy (no key loaded for the kind);
// 20 data error (a count above the piece size, or a length the algorithm cannot take). The
// DSP's model can be told to answer 2, 9, 10, 15, 18 or 20 in place of a result.
#pragma once
#include "platform/types.h"

constexpr u16 DSP_CRYPTO_CMD_KEY_LOAD = 105;
constexpr u16 DSP_CRYPTO_CMD_END = 106;
constexpr u16 DSP_CRYPTO_CMD_ENCRYPT = 107;
constexpr u16 DSP_CRYPTO_CMD_KEY_CIPHER = 108;
constexpr u16 DSP_CRYPTO_CMD_KEYSTREAM = 109;
constexpr u16 DSP_CRYPTO_CMD_MAC = 110;
// The DSP's random-number generator: one 8-byte out argument, 64 fresh bits (big-endian) at each
// request.
constexpr u16 DSP_CRYPTO_CMD_RANDOM64 = 163;

constexpr u16 DSP_CRYPTO_OP_KEY_LOADED = 32;
constexpr u16 DSP_CRYPTO_OP_ENCRYPT = 33;
constexpr u16 DSP_CRYPTO_OP_KEY_CIPHER = 34;
constexpr u16 DSP_CRYPTO_OP_KEYSTREAM = 35;
constexpr u16 DSP_CRYPTO_OP_MAC = 36;

constexpr u16 DSP_CRYPTO_KIND_TX_TRAFFIC = 1;  // the transmit traffic key (0: receive)
constexpr u16 DSP_CRYPTO_KIND_KEYSTREAM = 2;
constexpr u16 DSP_CRYPTO_KIND_ENCRYPT = 3;
constexpr u16 DSP_CRYPTO_KIND_KEY_CIPHER = 4;
constexpr u16 DSP_CRYPTO_KIND_MAC = 5;

// Algorithm ids.
constexpr u16 DSP_CRYPTO_ALG_CLEAR = 0x80;
constexpr u16 DSP_CRYPTO_ALG_DES = 0x81;
constexpr u16 DSP_CRYPTO_ALG_AES256 = 0x84;
constexpr u16 DSP_CRYPTO_ALG_AES128 = 0x85;

// Key load block (command 105).
constexpr u32 DSP_CRYPTO_KEY_LOAD_BYTES = 82;
constexpr u32 DSP_CRYPTO_KL_KIND = 0;
constexpr u32 DSP_CRYPTO_KL_ALGID = 2;
constexpr u32 DSP_CRYPTO_KL_DIRECTION = 4;
constexpr u32 DSP_CRYPTO_KL_KEY_ID = 6;
constexpr u32 DSP_CRYPTO_KL_IV = 8;
constexpr u32 DSP_CRYPTO_KL_KEY_WORDS = 16;
constexpr u32 DSP_CRYPTO_KL_KEY_LENGTH = 80;
constexpr u32 DSP_CRYPTO_IV_BYTES = 8;
constexpr u32 DSP_CRYPTO_KEY_MAX = 32;

// Data commands and answers.
constexpr u32 DSP_CRYPTO_PIECE = 40;      // 107, 108, 109
constexpr u32 DSP_CRYPTO_MAC_PIECE = 32;  // 110
constexpr u32 DSP_CRYPTO_DATA_CMD_BYTES = 42;       // 107, 108
constexpr u32 DSP_CRYPTO_KEYSTREAM_CMD_BYTES = 4;   // 109
constexpr u32 DSP_CRYPTO_MAC_CMD_BYTES = 34;        // 110
constexpr u16 DSP_CRYPTO_KEYSTREAM_SELECT = 2;      // 109's first word
constexpr u32 DSP_CRYPTO_CIPHER_ANSWER_BYTES = 44;  // 33, 34
constexpr u32 DSP_CRYPTO_KEYSTREAM_ANSWER_BYTES = 46;  // 35
constexpr u32 DSP_CRYPTO_KEYSTREAM_ANSWER_DATA = 6;
constexpr u32 DSP_CRYPTO_MAC_ANSWER_BYTES = 36;     // 36
constexpr u32 DSP_CRYPTO_KEY_LOADED_BYTES = 4;      // 32

// Statuses.
constexpr u16 DSP_CRYPTO_OK = 0;
constexpr u16 DSP_CRYPTO_ST_UNSUPPORTED = 9;
constexpr u16 DSP_CRYPTO_ST_BUSY = 18;
constexpr u16 DSP_CRYPTO_ST_DATA = 20;

// MAC lengths used.
constexpr u16 DSP_CRYPTO_MAC_DES_BYTES = 4;
constexpr u16 DSP_CRYPTO_MAC_AES_BYTES = 8;
