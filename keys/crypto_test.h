// keys/crypto_test.h: the crypto self-test engine. It runs known-answer tests of the DSP's
// cipher, random-number and hash algorithms, one test at a time, through the DSP's self-test
// exchange (platform/regs/dsp_crypto_test.h), and gives the DSP's output back in a new byte
// buffer through the job's completion. It also hands the DSP a cause-fail selector, with which
// a test makes the DSP's self-tests fail. It is separate from the cipher job service
// (keys/crypto_job.h): its own state, commands and answers.
//
// A start copies the job; the caller's buffers (key, data, IV, V, DT, message) stay the
// caller's, alive and untouched until the completion. The result buffer of a completion passes
// to the receiver of the callback. Statuses: 0 done, 3 busy (a test or a cause-fail selection
// runs; nothing of it changes), CRYPTO_TEST_ST_NO_RESULT, else the DSP's status. Nothing times out: a DSP that does not
// answer leaves the engine busy; a DSP command that fails is fatal (our own DSP went silent).
//
// Calls: the starts and the cause-fail selection from any task (the CP task in this build); the
// answer handlers from call control in the CP task.
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"

struct CryptoTestResult {
    ByteBuffer *buffer;  // the DSP's output, or null
    u16 status;
    u16 length;
};
using CryptoTestDone = void (*)(const CryptoTestResult *result);

struct CryptoTestJob {
    ByteBuffer *key;       // at most 32 bytes
    ByteBuffer *data;      // plaintext or ciphertext of a cipher test
    ByteBuffer *iv;        // null: no initialisation vector (16 bytes are sent)
    u16 data_length;       // at least 1
    u16 key_length;        // at most 32
    u16 key_length_given;  // 1 when the test set the key length itself
    u16 direction;         // 0 encrypt, 1 decrypt
    u16 mode;              // cipher mode code
    u16 monte_carlo;
    u16 cause_fail;        // 0..7
    u16 test_kind;         // 0 cipher, 1 random number
    ByteBuffer *v;
    u16 v_length;          // at most 8
    ByteBuffer *dt;
    u16 dt_length;         // at most 8
    ByteBuffer *message;
    u16 message_length;
    u16 hash_mode;  // 0 plain, 1 plain with the message length in bytes, 2 keyed
    u16 len;        // message length stated by the test, bytes
    u16 klen;
    u16 tlen;
    CryptoTestDone callback;
};

constexpr u16 CRYPTO_TEST_ST_OK = 0;
constexpr u16 CRYPTO_TEST_ST_BUSY = 3;
constexpr u16 CRYPTO_TEST_ST_NO_RESULT = 0xFFFE;  // no data or message, or no result buffer

enum : u32 {
    CRYPTO_TEST_IDLE = 0,
    CRYPTO_TEST_CIPHER_PARAMS = 1,
    CRYPTO_TEST_RNG_PARAMS = 2,
    CRYPTO_TEST_HASH_PARAMS = 3,
    CRYPTO_TEST_DATA = 4,
    CRYPTO_TEST_RNG_VALUES = 5,
    CRYPTO_TEST_FETCHING = 6,
};

void crypto_test_start_cipher(const CryptoTestJob *job);  // test kind 0 cipher, 1 random number
void crypto_test_start_hash(const CryptoTestJob *job);
void crypto_test_cause_fail(const CryptoTestJob *job);    // refused with 3 while busy
void crypto_test_fail(CryptoTestDone callback, u16 status);

// The DSP's answers (opcodes 37 to 42), with the record and its size.
void crypto_test_on_key_loaded(const u8 *record, u32 size);
void crypto_test_on_cipher_done(const u8 *record, u32 size);
void crypto_test_on_rng_done(const u8 *record, u32 size);
void crypto_test_on_cause_fail_done(const u8 *record, u32 size);
void crypto_test_on_hash_ready(const u8 *record, u32 size);
void crypto_test_on_hash_step(const u8 *record, u32 size);

u32 crypto_test_state(void);
void crypto_test_reset_for_tests(void);

enum : s32 {
    CRYPTO_TEST_EVLOG_MISSING = 8320,  // a missing job, callback or buffer (which, state)
    CRYPTO_TEST_EVLOG_ALLOC = 8321,    // a result buffer not allocated (length, 0)
};
