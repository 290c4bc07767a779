// keys/crypto_job.cpp
#include "keys/crypto_job.h"

// MINIMAL BODY until the cipher job service is built: nothing is submitted.
void crypto_submit_mac(const CryptoMacJob *) {}
// MINIMAL BODY until the cipher job service is built: nothing is submitted.
void crypto_submit_encrypt(const CryptoEncryptJob *) {}
// MINIMAL BODY until the cipher job service is built: nothing is submitted.
void crypto_submit_key_cipher(const CryptoKeyCipherJob *) {}
// MINIMAL BODY until the cipher job service is built: nothing is submitted.
void crypto_submit_keystream(const CryptoKeystreamJob *) {}
// MINIMAL BODY until the cipher job service is built: answers are dropped.
void crypto_mac_on_dsp_answer(const u8 *) {}
// MINIMAL BODY until the cipher job service is built: answers are dropped.
void crypto_encrypt_on_dsp_answer(const u8 *) {}
// MINIMAL BODY until the cipher job service is built: answers are dropped.
void crypto_key_cipher_on_dsp_answer(const u8 *) {}
// MINIMAL BODY until the cipher job service is built: answers are dropped.
void crypto_keystream_on_dsp_answer(const u8 *) {}
// MINIMAL BODY until the cipher job service is built: every event is ignored.
u32 crypto_mac_event(u32, const void *) { return 2; }
// MINIMAL BODY until the cipher job service is built: every event is ignored.
u32 crypto_encrypt_event(u32, const void *) { return 2; }
// MINIMAL BODY until the cipher job service is built: every event is ignored.
u32 crypto_key_cipher_event(u32, const void *) { return 2; }
// MINIMAL BODY until the cipher job service is built: every event is ignored.
u32 crypto_keystream_event(u32, const void *) { return 2; }
// MINIMAL BODY until the cipher job service is built: every machine is ready.
u32 crypto_machine_state(u32) { return 1; }
// MINIMAL BODY until the cipher job service is built: nothing to reset.
void crypto_reset(void) {}
