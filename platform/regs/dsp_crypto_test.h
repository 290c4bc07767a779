// platform/regs/dsp_crypto_test.h: the DSP's crypto self-test exchange as the self-test engine
// (keys/crypto_test.h) and the DSP's model (platform/hw/dsp/dsp_crypto_model.h) both name it.
// Words are big-endian; a byte word holds one byte in its low byte, and of a run of byte words
// only the first length words count.
//
//   command                      size  layout                                           answer
//   112 test parameters          78    direction, mode, Monte Carlo, key length given,  37 {status}
//                                      cause-fail selector, test kind, 32 key byte
//                                      words, key length
//   113 cipher block             20    length (1..16), index, 16 bytes                  reply {status, -}
//   114 initialisation vector    16    16 bytes                                         reply {status, -}
//   115 fetch result block       2     index                                    reply {status, length, 16}
//   116 random-number values     36    8 V byte words, V length, 8 DT words, DT length  39
//   117 cause-fail selector      2     selector (0..7)                                  40 {status}
//   118 hash chunk               24    length (<= 16), total (hash mode 1), index,      42
//                                      count, 16 bytes
//   125 hash parameters          6     20, len, hash mode (0, 1)                        41 {-, status}
//   126 keyed hash parameters    74    32 key byte words, key length, tlen, klen, len,  41
//                                      hash mode (2)
//
// After the last cipher block the DSP answers 38 {status, block count}. Opcode 39 is {status,
// length <= 16, 16 bytes}; 42 is {phase (0 next chunk, 1 done, 2 done with digest), length <= 20,
// status, 20 digest bytes}.
#pragma once
#include "platform/types.h"

constexpr u16 DSP_CT_CMD_PARAMS = 112;
constexpr u16 DSP_CT_CMD_BLOCK = 113;
constexpr u16 DSP_CT_CMD_IV = 114;
constexpr u16 DSP_CT_CMD_FETCH = 115;
constexpr u16 DSP_CT_CMD_RNG = 116;
constexpr u16 DSP_CT_CMD_CAUSE_FAIL = 117;
constexpr u16 DSP_CT_CMD_HASH_CHUNK = 118;
constexpr u16 DSP_CT_CMD_HASH = 125;
constexpr u16 DSP_CT_CMD_KEYED_HASH = 126;

constexpr u16 DSP_CT_OP_KEY_LOADED = 37;
constexpr u16 DSP_CT_OP_CIPHER_DONE = 38;
constexpr u16 DSP_CT_OP_RNG_DONE = 39;
constexpr u16 DSP_CT_OP_CAUSE_FAIL_DONE = 40;
constexpr u16 DSP_CT_OP_HASH_READY = 41;
constexpr u16 DSP_CT_OP_HASH_STEP = 42;

constexpr u32 DSP_CT_PARAMS_BYTES = 78;
constexpr u32 DSP_CT_PARAMS_KEY = 12;
constexpr u32 DSP_CT_PARAMS_KEY_LENGTH = 76;
constexpr u32 DSP_CT_BLOCK_BYTES = 20;
constexpr u32 DSP_CT_IV_BYTES = 16;
constexpr u32 DSP_CT_RNG_BYTES = 36;
constexpr u32 DSP_CT_CHUNK_BYTES = 24;
constexpr u32 DSP_CT_HASH_BYTES = 6;
constexpr u32 DSP_CT_KEYED_HASH_BYTES = 74;
constexpr u32 DSP_CT_KEY_MAX = 32;
constexpr u32 DSP_CT_SEED_MAX = 8;
constexpr u32 DSP_CT_BLOCK = 16;
constexpr u32 DSP_CT_DIGEST_MAX = 20;

constexpr u32 DSP_CT_KEY_LOADED_BYTES = 2;
constexpr u32 DSP_CT_CIPHER_DONE_BYTES = 4;
constexpr u32 DSP_CT_RNG_DONE_BYTES = 20;
constexpr u32 DSP_CT_CAUSE_FAIL_DONE_BYTES = 2;
constexpr u32 DSP_CT_HASH_READY_BYTES = 4;
constexpr u32 DSP_CT_HASH_STEP_BYTES = 26;

// Hash modes and the test kinds.
constexpr u16 DSP_CT_HASH_PLAIN = 0;
constexpr u16 DSP_CT_HASH_BYTES_LENGTH = 1;
constexpr u16 DSP_CT_HASH_KEYED = 2;
constexpr u16 DSP_CT_KIND_CIPHER = 0;
constexpr u16 DSP_CT_KIND_RNG = 1;
