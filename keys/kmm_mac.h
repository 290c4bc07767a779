// keys/kmm_mac.h: the message authentication of key-management messages: the MAC of an
// outgoing message computed and inserted, the MAC of a received one taken out and verified.
//
// MAC fields (format & 0x0C) and what they put at the end of the message:
//   0x00 nothing
//   0x04 a bare 4-byte MAC; never produced, and a received one never verifies
//   0x08 (AES-256 MAC keys) an 8-byte MAC, then the trailer: u8 MAC length (8), u8 algorithm,
//        u16 key id, u8 MAC format (0x40: the MAC key is derived; the low five bits 0)
//   0x0C (DES MAC keys) u8 algorithm, u16 key id, then a 4-byte MAC
// The MAC of field 0x08 covers the message with its trailer as it finally stands; on receipt
// the MAC is taken out and the trailer kept, so the same bytes are authenticated. A received
// field 0x08 whose MAC length is not 8 is refused. The derived key is the key wrap of the MAC
// key under itself with the integrity value 00 00 00 00 00 00 and the covered length (u16),
// bytes 8 to 39 of the result; the MAC is the DSP's AES CMAC (8 bytes) or DES CBC-MAC (4 bytes).
//
// The cipher work runs as cipher jobs on the DSP; their completions come back to the PERS task
// as deferred calls. One procedure at a time; a result for a procedure that was abandoned is
// freed and changes nothing.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The MAC bits (0, 0x08 or 0x0C) of an outgoing message of this id; enters the generate mode.
u8 kmm_mac_prepare_outgoing(u8 message_id);
// The bytes the MAC step adds after the body of the message being written (header written): 13
// for field 0x08, 7 for 0x0C, none without a MAC. A body leaves this room free.
u16 kmm_mac_tx_field_bytes(void);
// Takes the MAC out of the received message just parsed; false refuses it.
bool kmm_mac_strip_received(void);
// Runs the generate or verify step; callback(result) once: 0 done, 1 failed, 2 no key, 4 mismatch.
// A generate step that cannot write its MAC or trailer whole fails (1).
void kmm_mac_run(void (*callback)(u8 result));
// Ends the procedure without calling back.
void kmm_mac_abort(void);
// The cipher service the MAC runs on: the DSP's cipher jobs unless another is put in place (a
// test's stand-in). Each submission's completion is called once, from any task.
struct CryptoMacJob;
struct CryptoKeyCipherJob;
struct KmmMacCipher {
    void (*mac)(const CryptoMacJob *job);
    void (*key_cipher)(const CryptoKeyCipherJob *job);
};
void kmm_mac_set_cipher(const KmmMacCipher *cipher);  // null: the DSP's

// For tests: the working record back to its start.
void kmm_mac_reset_for_tests(void);

enum : s32 {
    KMM_MAC_EVLOG_STATE = 8280,     // an entry point in a mode it does not serve (mode, which)
    KMM_MAC_EVLOG_FIELD = 8281,     // a MAC field or format not produced or refused (bits, value)
    KMM_MAC_EVLOG_BUFFER = 8282,    // a missing cursor, or a copy, deletion or write short (step, n)
    KMM_MAC_EVLOG_JOB = 8283,       // a cipher result: stale, failed or short (step, status)
};
