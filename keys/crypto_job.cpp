// keys/crypto_job.cpp
#include "keys/crypto_job.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_crypto.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/dsp_req.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

enum : u32 { ST_FINISHING = 0, ST_READY = 1, ST_LOADING = 2, ST_FIRST = 3, ST_NEXT = 4, ST_RESULT = 5 };
enum : u32 { RESULT_RAN = 0, RESULT_REJECTED = 1, RESULT_IGNORED = 2 };

// The job as the machine keeps it: the fields every kind has, and the kind's own.
struct JobCopy {
    const KeyRecord *key;
    ByteBuffer *buffer;
    u16 start;
    u16 length;
    u16 direction;
    u8 iv[CRYPTO_IV_BYTES];
    CryptoMacDone mac_done;
    CryptoJobDone job_done;
    CryptoKeystreamDone keystream_done;
};

struct Machine {
    u16 kind;
    u32 state;
    JobCopy job{};
    u16 read_pos = 0;
    u16 write_pos = 0;
    u16 remaining = 0;              // keystream
    u8 result[CRYPTO_MAC_MAX] = {};  // MAC
    Timer *timer = nullptr;
    bool key_load_waiting = false;  // in line for the shared key-load slot
};

constexpr u32 MACHINES = 4;
Machine g_machines[MACHINES] = {
    {.kind = DSP_CRYPTO_KIND_KEYSTREAM, .state = ST_READY},
    {.kind = DSP_CRYPTO_KIND_ENCRYPT, .state = ST_READY},
    {.kind = DSP_CRYPTO_KIND_KEY_CIPHER, .state = ST_READY},
    {.kind = DSP_CRYPTO_KIND_MAC, .state = ST_READY},
};

// The shared key-load slot: the kind whose key load is outstanding (0: none) and the line of
// machines waiting for it, first come first served.
struct KeyLoadLine {
    u16 owner;
    u16 waiting[MACHINES];
    u32 count;
} g_line;

Machine *machine_of(u32 kind) {
    return kind >= 2 && kind <= 5 ? &g_machines[kind - 2] : nullptr;
}

void wipe(void *p, u32 n) {
    volatile u8 *v = static_cast<volatile u8 *>(p);
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

u32 step(Machine &m, u32 event, const void *arg);

void feed_finish(Machine &m, u16 status, u16 length) {
    const CryptoFinish f{status, length};
    step(m, CRYPTO_EV_FINISH, &f);
}

// ---------------------------------------------------------------------------------------------
// Time-out: every DSP exchange of a machine (its key load, each piece) must be answered within
// CRYPTO_ANSWER_TIMEOUT_MS; otherwise the job completes with CRYPTO_ST_TIMEOUT.

void timeout_call(void *payload) {
    u32 kind;
    std::memcpy(&kind, payload, sizeof kind);
    Machine *m = machine_of(kind);
    if (m == nullptr || m->state < ST_LOADING || m->state > ST_NEXT) {
        return;  // the answer came meanwhile
    }
    evlog_record(CRYPTO_EVLOG_TIMEOUT, SYS_HERE(), kind, m->state);
    feed_finish(*m, CRYPTO_ST_TIMEOUT, 0);
}

void timer_expired(uintptr_t *arg) {
    const u32 kind = static_cast<u32>(*arg);
    void *p = msg_alloc_call(TASK_CP, timeout_call, sizeof kind);
    std::memcpy(p, &kind, sizeof kind);
    msg_post(TASK_CP);
}

void arm(Machine &m) {
    if (m.timer == nullptr) {
        m.timer = tmr_create_callback_arg(timer_expired, m.kind);
    }
    tmr_start(m.timer, CRYPTO_ANSWER_TIMEOUT_MS);
}

void disarm(Machine &m) {
    if (m.timer != nullptr) {
        tmr_stop(m.timer);
    }
}

// ---------------------------------------------------------------------------------------------
// Key loads.

void key_loaded(u32 kind, u32);

void send_key_load(Machine &m) {
    u8 block[DSP_CRYPTO_KEY_LOAD_BYTES] = {};
    u8 keyset = 0;
    u8 algid = 0x80;
    u16 sln = 0;
    u16 key_id = 0;
    keystore_get_key_ids(m.job.key, &keyset, &algid, &sln, &key_id);
    // The key bytes are copied under the key store's lock: its owner may change the record.
    u8 key[DSP_CRYPTO_KEY_MAX] = {};
    u16 key_len = keystore_read_key_material(m.job.key, key);
    if (key_len > DSP_CRYPTO_KEY_MAX) {
        key_len = DSP_CRYPTO_KEY_MAX;
    }
    be16_put(block + DSP_CRYPTO_KL_KIND, m.kind);
    be16_put(block + DSP_CRYPTO_KL_ALGID, algid);
    be16_put(block + DSP_CRYPTO_KL_DIRECTION,
             m.kind == DSP_CRYPTO_KIND_KEY_CIPHER ? m.job.direction : u16{0});
    be16_put(block + DSP_CRYPTO_KL_KEY_ID, key_id);
    if (m.kind == DSP_CRYPTO_KIND_KEYSTREAM) {
        std::memcpy(block + DSP_CRYPTO_KL_IV, m.job.iv, CRYPTO_IV_BYTES);
    }
    for (u32 i = 0; i < key_len; ++i) {
        be16_put(block + DSP_CRYPTO_KL_KEY_WORDS + 2 * i, key[i]);
    }
    be16_put(block + DSP_CRYPTO_KL_KEY_LENGTH, key_len);
    g_line.owner = m.kind;
    arm(m);
    feat_dsp_send_block(block, key_loaded);
    wipe(block, sizeof block);
    wipe(key, sizeof key);
}

// The next machine in line sends its key load once the slot is free.
void line_next(void) {
    while (g_line.owner == 0 && g_line.count > 0) {
        Machine *m = machine_of(g_line.waiting[0]);
        std::memmove(g_line.waiting, g_line.waiting + 1, (MACHINES - 1) * sizeof g_line.waiting[0]);
        --g_line.count;
        if (m != nullptr && m->key_load_waiting) {
            m->key_load_waiting = false;
            send_key_load(*m);
        }
    }
}

void request_key_load(Machine &m) {
    if (g_line.owner == 0 && g_line.count == 0) {
        send_key_load(m);
        return;
    }
    m.key_load_waiting = true;
    g_line.waiting[g_line.count++] = m.kind;
    arm(m);  // waiting counts against the time-out too
}

// The machine gives up its place: in line, or as the owner of an unanswered key load.
void leave_line(Machine &m) {
    if (m.key_load_waiting) {
        m.key_load_waiting = false;
        u32 out = 0;
        for (u32 i = 0; i < g_line.count; ++i) {
            if (g_line.waiting[i] != m.kind) {
                g_line.waiting[out++] = g_line.waiting[i];
            }
        }
        g_line.count = out;
    }
    if (g_line.owner == m.kind) {
        feat_dsp_cancel_block(m.kind);
        g_line.owner = 0;
        line_next();
    }
}

void key_loaded(u32 kind, u32) {
    Machine *m = machine_of(kind);
    if (m == nullptr) {
        fatal(kind, 0, SYS_HERE());
    }
    if (g_line.owner == kind) {
        g_line.owner = 0;
    }
    step(*m, CRYPTO_EV_KEY_LOADED, nullptr);
    line_next();
}

// ---------------------------------------------------------------------------------------------
// Pieces.

void send_data(u16 command, u16 count, const u8 *data, u32 piece) {
    u8 rec[2 + DSP_CRYPTO_PIECE] = {};
    be16_put(rec, count);
    std::memcpy(rec + 2, data, count);
    (void)piece;
    if (command == DSP_CRYPTO_CMD_ENCRYPT) {
        dsp_send_cmd107(rec);
    } else if (command == DSP_CRYPTO_CMD_KEY_CIPHER) {
        dsp_send_cmd108(rec);
    } else {
        dsp_send_cmd110(rec);
    }
    wipe(rec, sizeof rec);
}

void mac_piece(Machine &m) {
    const u32 unsent = static_cast<u32>(m.job.length) - static_cast<u16>(m.read_pos - m.job.start);
    const u16 n = static_cast<u16>(unsent < DSP_CRYPTO_MAC_PIECE ? unsent : DSP_CRYPTO_MAC_PIECE);
    u8 data[DSP_CRYPTO_MAC_PIECE] = {};
    const u16 got = n == 0 ? 0 : bbuf_peek(m.job.buffer, m.read_pos, data, n);
    // The first piece may be empty (a job of 0 bytes); a later one never is.
    if (got < n || (m.state == ST_NEXT && n == 0)) {
        wipe(m.result, sizeof m.result);
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    m.read_pos = static_cast<u16>(m.read_pos + n);
    arm(m);
    send_data(DSP_CRYPTO_CMD_MAC, n, data, DSP_CRYPTO_MAC_PIECE);
    wipe(data, sizeof data);
}

void cipher_piece(Machine &m) {
    if (m.job.length > DSP_CRYPTO_PIECE) {
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    u8 data[DSP_CRYPTO_PIECE] = {};
    const u16 got = m.job.length == 0 ? 0 : bbuf_peek(m.job.buffer, m.job.start, data, m.job.length);
    if (got < m.job.length) {
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    arm(m);
    send_data(m.kind == DSP_CRYPTO_KIND_ENCRYPT ? DSP_CRYPTO_CMD_ENCRYPT : DSP_CRYPTO_CMD_KEY_CIPHER,
              m.job.length, data, DSP_CRYPTO_PIECE);
    wipe(data, sizeof data);
}

void keystream_piece(Machine &m) {
    u8 rec[DSP_CRYPTO_KEYSTREAM_CMD_BYTES];
    be16_put(rec, DSP_CRYPTO_KEYSTREAM_SELECT);
    be16_put(rec + 2, m.remaining < DSP_CRYPTO_PIECE ? m.remaining : u16{DSP_CRYPTO_PIECE});
    arm(m);
    dsp_send_cmd109(rec);
}

void piece(Machine &m) {
    switch (m.kind) {
    case DSP_CRYPTO_KIND_MAC: mac_piece(m); break;
    case DSP_CRYPTO_KIND_KEYSTREAM: keystream_piece(m); break;
    default: cipher_piece(m); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Actions.

void start(Machine &m, const JobCopy *job) {
    if (job == nullptr) {
        fatal(m.kind, 0, SYS_HERE());
    }
    m.state = ST_LOADING;
    m.job = *job;
    m.read_pos = job->start;
    m.write_pos = job->start;
    m.remaining = job->length;
    wipe(m.result, sizeof m.result);
    if (job->key == nullptr) {
        if (m.kind == DSP_CRYPTO_KIND_KEYSTREAM) {
            fatal(m.kind, 0, SYS_HERE());
        }
        // A caller error: recorded, and the job ends with a data error rather than loading no key.
        evlog_record(CRYPTO_EVLOG_NO_KEY, SYS_HERE(), m.kind, 0);
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    // A record whose key was erased meanwhile (a zeroize, a deleted key): no empty key goes to
    // the DSP; the job ends as a data error.
    u8 probe[KEYSTORE_KEY_BYTES];
    const u16 key_length = keystore_read_key_material(job->key, probe);
    wipe(probe, sizeof probe);
    if (key_length == 0) {
        evlog_record(CRYPTO_EVLOG_NO_KEY, SYS_HERE(), m.kind, 1);
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    request_key_load(m);
}

void complete(Machine &m, const CryptoFinish &f) {
    const JobCopy job = m.job;
    switch (m.kind) {
    case DSP_CRYPTO_KIND_MAC: {
        CryptoMacResult r{};
        r.buffer = job.buffer;
        r.status = f.status;
        r.length = f.status == 0 ? f.length : u16{0};
        if (f.status == 0) {
            std::memcpy(r.result, m.result, sizeof r.result);
        }
        wipe(m.result, sizeof m.result);
        if (job.mac_done != nullptr) {
            job.mac_done(&r);
        }
        break;
    }
    case DSP_CRYPTO_KIND_KEYSTREAM: {
        const CryptoKeystreamResult r{job.buffer, f.status};
        if (job.keystream_done != nullptr) {
            job.keystream_done(&r);
        }
        break;
    }
    default: {
        const CryptoJobResult r{job.buffer, f.status, f.status == 0 ? f.length : u16{0}};
        if (job.job_done != nullptr) {
            job.job_done(&r);
        }
        break;
    }
    }
}

void finish(Machine &m, const CryptoFinish *f) {
    const CryptoFinish outcome = f != nullptr ? *f : CryptoFinish{0, 0};
    disarm(m);
    leave_line(m);
    m.state = ST_FINISHING;
    Machine copy = m;  // the completion sees the job that finished, even if it submits again
    step(m, CRYPTO_EV_REARM, nullptr);
    complete(copy, outcome);
    wipe(&copy, sizeof copy);
    dsp_send_cmd106(m.kind);
}

// The submitted job is refused at once: busy.
void reject(Machine &m, const JobCopy *job) {
    if (job == nullptr) {
        return;
    }
    Machine other = m;
    other.job = *job;
    const CryptoFinish busy{CRYPTO_ST_BUSY, 0};
    complete(other, busy);
}

u32 step(Machine &m, u32 event, const void *arg) {
    const u32 s = m.state;
    switch (event) {
    case CRYPTO_EV_SUBMIT:
        if (s == ST_READY) {
            start(m, static_cast<const JobCopy *>(arg));
            return RESULT_RAN;
        }
        reject(m, static_cast<const JobCopy *>(arg));
        return RESULT_REJECTED;
    case CRYPTO_EV_KEY_LOADED:
        if (s != ST_LOADING) {
            return RESULT_IGNORED;
        }
        m.state = ST_FIRST;
        piece(m);
        return RESULT_RAN;
    case CRYPTO_EV_FINAL:
        if (s != ST_FIRST && s != ST_NEXT) {
            return RESULT_IGNORED;
        }
        m.state = ST_RESULT;
        feed_finish(m, static_cast<const CryptoFinish *>(arg)->status,
                    static_cast<const CryptoFinish *>(arg)->length);
        return RESULT_RAN;
    case CRYPTO_EV_MORE:
        if ((s != ST_FIRST && s != ST_NEXT) || m.kind == DSP_CRYPTO_KIND_KEY_CIPHER) {
            return RESULT_IGNORED;
        }
        m.state = ST_NEXT;
        piece(m);
        return RESULT_RAN;
    case CRYPTO_EV_FINISH:
        // A finish while ready has no job: a stray answer, ignored.
        if (s == ST_READY) {
            return RESULT_IGNORED;
        }
        finish(m, static_cast<const CryptoFinish *>(arg));
        return RESULT_RAN;
    case CRYPTO_EV_REARM:
        if (s == ST_FINISHING ||
            (s == ST_RESULT && (m.kind == DSP_CRYPTO_KIND_MAC || m.kind == DSP_CRYPTO_KIND_KEYSTREAM))) {
            m.state = ST_READY;
            return RESULT_RAN;
        }
        return RESULT_IGNORED;
    default:
        return RESULT_IGNORED;
    }
}

bool awaiting_answer(const Machine &m) { return m.state == ST_FIRST || m.state == ST_NEXT; }

// ---------------------------------------------------------------------------------------------
// Submissions: a copy of the job in a deferred call to the CP task.

struct Submission {
    u32 kind;
    JobCopy job;
};

void submit_call(void *payload) {
    Submission s;
    std::memcpy(&s, payload, sizeof s);
    Machine *m = machine_of(s.kind);
    if (m != nullptr) {
        step(*m, CRYPTO_EV_SUBMIT, &s.job);
    }
}

void submit(u32 kind, const JobCopy &job) {
    Submission s{kind, job};
    void *p = msg_alloc_call(TASK_CP, submit_call, sizeof s);
    std::memcpy(p, &s, sizeof s);
    msg_post(TASK_CP);
}

}  // namespace

void crypto_submit_mac(const CryptoMacJob *job) {
    if (job == nullptr) {
        fatal(DSP_CRYPTO_KIND_MAC, 0, SYS_HERE());
    }
    JobCopy c{};
    c.key = job->key;
    c.buffer = job->buffer;
    c.start = job->start;
    c.length = job->length;
    c.mac_done = job->done;
    submit(DSP_CRYPTO_KIND_MAC, c);
}

void crypto_submit_encrypt(const CryptoEncryptJob *job) {
    if (job == nullptr) {
        fatal(DSP_CRYPTO_KIND_ENCRYPT, 0, SYS_HERE());
    }
    JobCopy c{};
    c.key = job->key;
    c.buffer = job->buffer;
    c.start = job->start;
    c.length = job->length;
    c.job_done = job->done;
    submit(DSP_CRYPTO_KIND_ENCRYPT, c);
}

void crypto_submit_key_cipher(const CryptoKeyCipherJob *job) {
    if (job == nullptr) {
        fatal(DSP_CRYPTO_KIND_KEY_CIPHER, 0, SYS_HERE());
    }
    JobCopy c{};
    c.key = job->key;
    c.buffer = job->buffer;
    c.start = job->start;
    c.length = job->length;
    c.direction = job->direction;
    c.job_done = job->done;
    submit(DSP_CRYPTO_KIND_KEY_CIPHER, c);
}

void crypto_submit_keystream(const CryptoKeystreamJob *job) {
    if (job == nullptr) {
        fatal(DSP_CRYPTO_KIND_KEYSTREAM, 0, SYS_HERE());
    }
    JobCopy c{};
    c.key = job->key;
    c.buffer = job->buffer;
    c.start = job->start;
    c.length = job->length;
    std::memcpy(c.iv, job->iv, CRYPTO_IV_BYTES);
    c.keystream_done = job->done;
    submit(DSP_CRYPTO_KIND_KEYSTREAM, c);
}

void crypto_mac_on_dsp_answer(const u8 *payload) {
    Machine &m = *machine_of(DSP_CRYPTO_KIND_MAC);
    if (payload == nullptr || !awaiting_answer(m)) {
        return;  // a stray answer: no job waits for it
    }
    const u16 status = be16_get(payload);
    u16 length = be16_get(payload + 2);
    if (status != 0) {
        wipe(m.result, sizeof m.result);
        feed_finish(m, status, 0);
        return;
    }
    if (m.read_pos != static_cast<u16>(m.job.start + m.job.length)) {
        step(m, CRYPTO_EV_MORE, nullptr);  // the result of a piece before the last is not used
        return;
    }
    if (length > CRYPTO_MAC_MAX) {
        // The DSP never sends more than 32 bytes: a longer one completes as a data error.
        evlog_record(CRYPTO_EVLOG_MAC_LENGTH, SYS_HERE(), length, 0);
        wipe(m.result, sizeof m.result);
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    std::memcpy(m.result, payload + 4, length);
    const CryptoFinish f{status, length};
    step(m, CRYPTO_EV_FINAL, &f);
}

namespace {

void cipher_answer(Machine &m, const u8 *payload) {
    const u16 status = be16_get(payload);
    const u16 count = be16_get(payload + 2);
    u32 r = RESULT_RAN;
    if (status != 0) {
        const CryptoFinish f{status, 0};
        r = step(m, CRYPTO_EV_FINISH, &f);
    } else if (count > DSP_CRYPTO_PIECE) {
        const CryptoFinish f{CRYPTO_ST_DATA, 0};
        r = step(m, CRYPTO_EV_FINISH, &f);
    } else {
        if (count != 0) {
            bbuf_write_at(m.job.buffer, m.job.start, payload + 4, count);
        }
        const CryptoFinish f{status, m.job.length};
        step(m, CRYPTO_EV_FINAL, &f);
    }
    if (r != RESULT_RAN && m.kind == DSP_CRYPTO_KIND_KEY_CIPHER) {
        evlog_record(CRYPTO_EVLOG_ERROR_IGNORED, SYS_HERE(), status, m.state);
    }
}

}  // namespace

void crypto_encrypt_on_dsp_answer(const u8 *payload) {
    Machine &m = *machine_of(DSP_CRYPTO_KIND_ENCRYPT);
    if (payload != nullptr && awaiting_answer(m)) {
        cipher_answer(m, payload);
    }
}

void crypto_key_cipher_on_dsp_answer(const u8 *payload) {
    Machine &m = *machine_of(DSP_CRYPTO_KIND_KEY_CIPHER);
    if (payload != nullptr && awaiting_answer(m)) {
        cipher_answer(m, payload);
    }
}

void crypto_keystream_on_dsp_answer(const u8 *payload) {
    Machine &m = *machine_of(DSP_CRYPTO_KIND_KEYSTREAM);
    if (payload == nullptr || !awaiting_answer(m)) {
        return;
    }
    const u16 status = be16_get(payload + 2);
    if (status != 0) {
        feed_finish(m, status, 0);
        return;
    }
    const u8 *stream = payload + DSP_CRYPTO_KEYSTREAM_ANSWER_DATA;
    const u16 n = m.remaining < DSP_CRYPTO_PIECE ? m.remaining : u16{DSP_CRYPTO_PIECE};
    u8 data[DSP_CRYPTO_PIECE] = {};
    const u16 got = n == 0 ? 0 : bbuf_peek(m.job.buffer, m.read_pos, data, n);
    if (got < n) {
        wipe(data, sizeof data);
        feed_finish(m, CRYPTO_ST_DATA, 0);
        return;
    }
    for (u16 i = 0; i < n; ++i) {
        data[i] ^= stream[i];
    }
    if (n != 0) {
        bbuf_write_at(m.job.buffer, m.write_pos, data, n);
    }
    wipe(data, sizeof data);
    m.read_pos = static_cast<u16>(m.read_pos + n);
    m.write_pos = static_cast<u16>(m.write_pos + n);
    if (m.remaining < DSP_CRYPTO_PIECE) {
        m.remaining = 0;
        const CryptoFinish f{status, 0};
        step(m, CRYPTO_EV_FINAL, &f);
        return;
    }
    // A length that is a multiple of 40 ends with one more request, of 0 bytes.
    m.remaining = static_cast<u16>(m.remaining - DSP_CRYPTO_PIECE);
    step(m, CRYPTO_EV_MORE, nullptr);
}

u32 crypto_mac_event(u32 event, const void *arg) { return step(*machine_of(DSP_CRYPTO_KIND_MAC), event, arg); }
u32 crypto_encrypt_event(u32 event, const void *arg) {
    return step(*machine_of(DSP_CRYPTO_KIND_ENCRYPT), event, arg);
}
u32 crypto_key_cipher_event(u32 event, const void *arg) {
    return step(*machine_of(DSP_CRYPTO_KIND_KEY_CIPHER), event, arg);
}
u32 crypto_keystream_event(u32 event, const void *arg) {
    return step(*machine_of(DSP_CRYPTO_KIND_KEYSTREAM), event, arg);
}

u32 crypto_machine_state(u32 kind) {
    const Machine *m = machine_of(kind);
    return m != nullptr ? m->state : 0;
}

void crypto_reset(void) {
    for (Machine &m : g_machines) {
        if (m.timer != nullptr) {
            tmr_delete(&m.timer);
        }
        const u16 kind = m.kind;
        m = Machine{.kind = kind, .state = ST_READY};
    }
    g_line = {};
}
