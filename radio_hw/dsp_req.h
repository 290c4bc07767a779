// radio_hw/dsp_req.h: the DSP request service. A request block (command 105, 82 bytes beginning
// with its u16 kind 0 to 5) or a request word (command 141, 4 bytes whose third byte is the
// selector) is sent now and completed later by the DSP (opcodes 32 and 103), which reach the CP
// task; each class keeps one completion callback:
//   block slot low   kinds 0 and 1        word slot A   selector 0
//   block slot high  kinds 2 to 5         word slot B   selector non-zero
//
// A block whose slot is busy waits in that slot's one pending place and is sent when the busy one
// completes; the same block again (a repeated load of the same key) is dropped. A third block for
// a slot, or a second word for a busy word slot, ends in fatal (kind or 0, 0). Request blocks
// may carry key material: the pending copy is wiped once sent. An answer whose kind is not the
// kind of the block in flight (a late answer of an abandoned block) is dropped and counted.
//
// Beside it: the DSP's status report (opcode 101): 1 is fine; 2 or 3 set restart reason 5 and ask
// the radio to shut down (the registered shutdown hook); any other value starts (or restarts) a
// 10 s timer whose expiry, in the CP task, ends in fatal(value, 0).
//
// Calls: the senders from any task; the completion receivers and the status report in the CP task.
#pragma once
#include "platform/types.h"

constexpr u32 DSP_REQ_BLOCK_BYTES = 82;
constexpr u32 DSP_REQ_WORD_BYTES = 4;
constexpr u32 DSP_REQ_RESULT_BYTES = 64;
constexpr u32 DSP_STATUS_TIMEOUT_MS = 10'000;
constexpr u32 DSP_STATUS_RESTART_REASON = 5;

using DspReqBlockCallback = void (*)(u32 kind, u32 zero);
using DspReqWordCallback = void (*)(const u8 *result64, u32 zero);

void dsp_req_reset(void);
void feat_dsp_send_block(const u8 *block, DspReqBlockCallback callback);
void feat_dsp_send_word(const u8 *word, DspReqWordCallback callback);
void dsp_req_on_block_done(const u8 *rec);  // opcode 32: {kind, status}
// Gives up the block of that kind in flight (its answer did not come in time): the slot frees,
// its pending block (if any) is sent, and a late answer of the abandoned block is dropped.
void feat_dsp_cancel_block(u32 kind);
void dsp_req_on_word_done(const u8 *rec);   // opcode 103: {status, selector, pad, 64 bytes}
// The word slot of the selector has a word in flight: a sender that shares it waits (CP task).
bool dsp_req_word_busy(u8 selector);
void dsp_status_report(u16 value);
void dsp_read_state_words(u8 *dst);         // command 140: 13 words, big-endian byte pairs
// The DSP's version text: command 140's 13 words as 26 characters, high byte first, then a NUL
// (buffer of DSP_VERSION_TEXT_BYTES at least).
constexpr u32 DSP_VERSION_TEXT_BYTES = 27;
void dsp_get_version_text(char *buffer);
// 64 bits of the DSP's random-number generator (command 163). Fatal when the DSP does not answer.
void dsp_get_random64(u64 *out);

// The radio features' shutdown request (status 2 or 3); registered by the system's wiring.
void dsp_req_set_shutdown_hook(void (*hook)(void));

// For tests.
void dsp_req_clear(void);
u32 dsp_req_dropped_repeats(void);
u32 dsp_req_stale_answers(void);
