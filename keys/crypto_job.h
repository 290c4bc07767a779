// keys/crypto_job.h: the cipher job service. The DSP holds the algorithms, the host the keys and
// the data: a job names a key record, a byte buffer and where in it the data lies; the service
// loads the key into the DSP, streams the data through it in pieces of one DSP message and calls
// the job's completion with the outcome. Four kinds, one machine each, so one job of each kind
// may run at the same time (DSP commands and answers: platform/regs/dsp_crypto.h):
//
//   kind  job         piece  whole job      completion
//   2     keystream   40     any length     CryptoKeystreamResult (data XORed in place)
//   3     encrypt     40     at most 40     CryptoJobResult (data replaced in place)
//   4     key cipher  40     at most 40     CryptoJobResult (direction 0 encrypt, 1 decrypt)
//   5     MAC         32     any length     CryptoMacResult (the buffer is not changed)
//
// Every step runs in the CP task: crypto_submit_* copy the job into a deferred call to it, and
// call control hands the DSP's answers (opcodes 33 to 36) to crypto_*_on_dsp_answer there. The
// completion runs in the CP task once per submission, its record valid only during the call.
//
// Statuses: 0 done; 18 the machine was busy with another job (the running job goes on); 20 the
// buffer held fewer bytes than the job asked for, an encrypt or key cipher job above 40 bytes,
// an answer count above the piece, or a key record without key bytes (erased since the job was
// made: nothing goes to the DSP); CRYPTO_ST_TIMEOUT no answer of the DSP within
// CRYPTO_ANSWER_TIMEOUT_MS (the machine is ready again at once); any other value is the DSP's
// status word from its answer.
//
// Key loads: the DSP's request service has one completion slot for kinds 2 to 5. A machine
// whose start finds another kind's key load outstanding waits in line (first come, first
// served) and sends its key load when the one before it completes or times out.
//
// The buffer is only referenced: its owner keeps it alive and untouched from the submission
// until the completion. Key bytes are never recorded in the event log.
//
// Calls: crypto_submit_* from any task; the rest in the CP task.
#pragma once
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"
#include "runtime/message.h"

struct KeyRecord;

constexpr u16 CRYPTO_ST_OK = 0;
constexpr u16 CRYPTO_ST_BUSY = 18;
constexpr u16 CRYPTO_ST_DATA = 20;
constexpr u16 CRYPTO_ST_TIMEOUT = 0xFF;
constexpr u32 CRYPTO_ANSWER_TIMEOUT_MS = 1'000;  // per DSP exchange (key load or piece)
constexpr u32 CRYPTO_MAC_MAX = 32;
constexpr u32 CRYPTO_IV_BYTES = 8;

struct CryptoMacResult {
    ByteBuffer *buffer;
    u16 status;
    u16 length;  // as the DSP reports it, at most 32; 0 on failure
    u8 result[CRYPTO_MAC_MAX];  // all zero on failure
};

struct CryptoJobResult {
    ByteBuffer *buffer;
    u16 status;
    u16 length;  // the job's length on success, 0 on failure
};

struct CryptoKeystreamResult {
    ByteBuffer *buffer;
    u16 status;
};

using CryptoMacDone = void (*)(const CryptoMacResult *result);
using CryptoJobDone = void (*)(const CryptoJobResult *result);
using CryptoKeystreamDone = void (*)(const CryptoKeystreamResult *result);

struct CryptoMacJob {
    const KeyRecord *key;
    ByteBuffer *buffer;
    u16 start;
    u16 length;
    CryptoMacDone done;
};

struct CryptoEncryptJob {
    const KeyRecord *key;
    ByteBuffer *buffer;
    u16 start;
    u16 length;
    u16 reserved;  // 0; not read
    CryptoJobDone done;
};

struct CryptoKeyCipherJob {
    const KeyRecord *key;
    ByteBuffer *buffer;
    u16 start;
    u16 length;
    u16 direction;  // 0 encrypt, 1 decrypt; passed to the DSP unchanged
    CryptoJobDone done;
};

struct CryptoKeystreamJob {
    const KeyRecord *key;
    ByteBuffer *buffer;
    u16 start;
    u16 length;
    u8 iv[CRYPTO_IV_BYTES];  // the message indicator, octets 1 to 8
    CryptoKeystreamDone done;
};

// A completion that hands the job's outcome to the task that owns the job: the result record is
// copied into a deferred call of that task, where `Finish` runs with the copy. For a job's
// `done`: job.done = crypto_done_in_task<TASK_PERS, CryptoJobResult, my_finish>.
template <u32 Task, typename Result, void (*Finish)(const Result *result)>
void crypto_done_in_task(const Result *result) {
    void *p = msg_alloc_call(
        Task,
        [](void *payload) {
            Result copy;
            std::memcpy(&copy, payload, sizeof copy);
            Finish(&copy);
        },
        sizeof *result);
    std::memcpy(p, result, sizeof *result);
    msg_post(Task);
}

void crypto_submit_mac(const CryptoMacJob *job);
void crypto_submit_encrypt(const CryptoEncryptJob *job);
void crypto_submit_key_cipher(const CryptoKeyCipherJob *job);
void crypto_submit_keystream(const CryptoKeystreamJob *job);

// The DSP's answers (opcodes 36, 33, 34, 35), in the CP task.
void crypto_mac_on_dsp_answer(const u8 *payload);
void crypto_encrypt_on_dsp_answer(const u8 *payload);
void crypto_key_cipher_on_dsp_answer(const u8 *payload);
void crypto_keystream_on_dsp_answer(const u8 *payload);

// One step of a machine. Events: 0 submit (arg: the job copy), 1 key loaded, 2 final answer,
// 3 more, 4 finish (arg: CryptoFinish), 5 re-arm. Result 0 an action ran, 1 a submission was
// rejected, 2 the event was ignored.
enum : u32 {
    CRYPTO_EV_SUBMIT = 0,
    CRYPTO_EV_KEY_LOADED = 1,
    CRYPTO_EV_FINAL = 2,
    CRYPTO_EV_MORE = 3,
    CRYPTO_EV_FINISH = 4,
    CRYPTO_EV_REARM = 5,
};
struct CryptoFinish {
    u16 status;
    u16 length;
};
u32 crypto_mac_event(u32 event, const void *arg);
u32 crypto_encrypt_event(u32 event, const void *arg);
u32 crypto_key_cipher_event(u32 event, const void *arg);
u32 crypto_keystream_event(u32 event, const void *arg);

// The machine's state (0 finishing, 1 ready, 2 loading key, 3 first piece sent, 4 next piece
// sent, 5 result) by DSP job kind 2 to 5; for tests and the console.
u32 crypto_machine_state(u32 kind);
// Back to start: every machine ready, no key load waiting, timers stopped (start-up and tests).
void crypto_reset(void);

// Event lines (aux words as given).
enum : s32 {
    CRYPTO_EVLOG_NO_KEY = 8215,         // a job without key record (kind, 0) or key bytes (kind, 1)
    CRYPTO_EVLOG_TIMEOUT = 8216,        // no DSP answer in time (kind, machine state)
    CRYPTO_EVLOG_ERROR_IGNORED = 8217,  // a key cipher error answer not taken (status, state)
    CRYPTO_EVLOG_MAC_LENGTH = 8218,     // a MAC answer announcing more than 32 bytes (length, 0)
};
