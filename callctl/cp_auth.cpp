// callctl/cp_auth.cpp
#include "callctl/cp_auth.h"

#include <atomic>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"  // SYS_HERE
#include "keys/crypto_job.h"
#include "keys/keystore.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"

namespace {

constexpr u32 F_CHANNEL_NETWORK = 0x10518;
constexpr u32 F_UNIT_ID = 0x1C801;
constexpr u32 F_SYSTEM_ID = 0x1E600;
constexpr u32 F_WACN = 0x1E601;

constexpr u32 kBlock = 16;  // one cipher block: the jobs' inputs and the session key
constexpr u32 kResponseBytes = 4;

struct Identity {
    u32 wacn;
    u16 system_id;
    u32 unit_id;
    u32 state;
};
Identity g;

struct Responder {
    u32 state;  // CP_AUTH_ST_*
    CpAuthDone callback;
    u8 context;
    u32 sequence;  // the response's request (0: none pending)
    u8 seed[10];
    u8 challenge[5];
    u8 block[kBlock];  // the running job's input and output
    ByteBuffer *buffer;
    Timer *timer;
};
Responder r;
std::atomic<u32> g_timer_gen{0};
CpAuthOps g_ops;

void wipe(void *data, u32 n) {
    volatile u8 *p = static_cast<volatile u8 *>(data);
    for (u32 i = 0; i < n; ++i) {
        p[i] = 0;
    }
}

// The exchange's secrets go as soon as they are no longer needed.
void wipe_secrets(void) {
    wipe(r.seed, sizeof r.seed);
    wipe(r.challenge, sizeof r.challenge);
    wipe(r.block, sizeof r.block);
    keystore_clear_auth_job_keys();
}

void free_buffer(void) {
    if (r.buffer != nullptr) {
        bbuf_free(r.buffer);
        r.buffer = nullptr;
    }
}

void stop_timer(void) {
    ++g_timer_gen;
    if (r.timer != nullptr) {
        tmr_delete(&r.timer);
    }
}

u32 g_last_result = CP_AUTH_NONE_YET;

void finish(u32 code) {
    if (r.sequence != 0) {
        if (g_ops.request_done != nullptr) {
            g_ops.request_done(r.sequence);
        }
        r.sequence = 0;
    }
    stop_timer();
    free_buffer();
    wipe_secrets();
    r.state = CP_AUTH_ST_IDLE;
    g_last_result = code;
    const CpAuthDone done = r.callback;
    r.callback = nullptr;
    if (done != nullptr) {
        done(code);
    }
}

void timer_alarm(void) {
    const u32 gen = g_timer_gen.load();
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u32 q = 0;
            std::memcpy(&q, payload, sizeof q);
            if (q == g_timer_gen.load() && r.state != CP_AUTH_ST_IDLE) {
                finish(CP_AUTH_NO_VERDICT);
            }
        },
        sizeof gen);
    std::memcpy(p, &gen, sizeof gen);
    msg_post(TASK_CP);
}

void start_timer(void) {
    ++g_timer_gen;
    if (r.timer == nullptr) {
        r.timer = tmr_create_callback(timer_alarm);
    }
    tmr_start(r.timer, CP_AUTH_VERDICT_MS);
}

void second_done(const CryptoJobResult *result);

// One AES block under key: the input (zero-padded to 16 bytes) in r.block, replaced by the output.
bool post_job(const KeyRecord *key, const u8 *input, u32 length, CryptoJobDone done) {
    if (key == nullptr) {
        return false;
    }
    wipe(r.block, sizeof r.block);
    std::memcpy(r.block, input, length);
    free_buffer();
    r.buffer = bbuf_create_full(r.block, kBlock, BBUF_BORROWED);
    if (r.buffer == nullptr) {
        return false;
    }
    CryptoEncryptJob job{};
    job.key = key;
    job.buffer = r.buffer;
    job.start = 0;
    job.length = kBlock;
    job.done = done;
    crypto_submit_encrypt(&job);
    return true;
}

void first_done(const CryptoJobResult *result) {
    if (r.state != CP_AUTH_ST_FIRST_JOB || result->buffer != r.buffer) {
        return;  // a completion of an exchange that ended meanwhile
    }
    if (result->status != CRYPTO_ST_OK) {
        finish(CP_AUTH_JOB_FAILED);
        return;
    }
    if (result->length < kBlock) {
        finish(CP_AUTH_JOB_SHORT);
        return;
    }
    // The session key keys the second job; its copy in r.block goes with the next input.
    const KeyRecord *session = keystore_set_auth_job_key(1, r.block);
    r.state = CP_AUTH_ST_SECOND_JOB;
    if (!post_job(session, r.challenge, sizeof r.challenge, second_done)) {
        finish(CP_AUTH_JOB_SHORT);
    }
}

void on_response_result(u32 sequence, u32 result) {
    if (r.state != CP_AUTH_ST_SENT || sequence != r.sequence) {
        return;
    }
    if (result == 0) {
        return;
    }
    r.sequence = 0;  // the queue let it go
    if (result == CP_AUTH_QUEUE_GAVE_UP) {
        // The queue stopped repeating the response (its repeats take a few seconds), but the
        // site may still give its verdict: the exchange waits for it, and the verdict's own
        // timer ends it as not answered (10).
        return;
    }
    finish(CP_AUTH_NOT_DELIVERED);
}

void second_done(const CryptoJobResult *result) {
    if (r.state != CP_AUTH_ST_SECOND_JOB || result->buffer != r.buffer) {
        return;
    }
    if (result->status != CRYPTO_ST_OK) {
        finish(CP_AUTH_JOB_FAILED);
        return;
    }
    if (result->length < kResponseBytes) {
        finish(CP_AUTH_JOB_SHORT);
        return;
    }
    u8 response[kResponseBytes];
    std::memcpy(response, r.block, sizeof response);
    free_buffer();
    wipe_secrets();  // the session key is no longer needed
    r.state = CP_AUTH_ST_SENT;
    r.sequence =
        g_ops.send_response != nullptr ? g_ops.send_response(g.unit_id, r.context, response) : 0;
    wipe(response, sizeof response);
    if (r.sequence == 0) {
        finish(CP_AUTH_NOT_DELIVERED);
    }
}

}  // namespace

u32 cp_auth_respond(const CpAuthDemand &demand, u8 context, CpAuthDone callback) {
    if (r.state == CP_AUTH_ST_SENT) {
        // A new demand replaces the one whose verdict is still out.
        if (r.sequence != 0 && g_ops.request_done != nullptr) {
            g_ops.request_done(r.sequence);
        }
        r.sequence = 0;
        stop_timer();
        r.state = CP_AUTH_ST_IDLE;
    } else if (r.state != CP_AUTH_ST_IDLE) {
        return CP_AUTH_STARTED;
    }
    r.callback = callback;
    r.context = context;
    r.sequence = 0;
    std::memcpy(r.seed, demand.seed, sizeof r.seed);
    std::memcpy(r.challenge, demand.challenge, sizeof r.challenge);
    const u8 *key = nullptr;
    u16 length = 0;
    if (!authkey_get(g.unit_id, g.wacn, g.system_id, &key, &length) || key == nullptr ||
        length != AUTHKEY_KEY_BYTES) {
        wipe_secrets();
        r.callback = nullptr;
        return CP_AUTH_NO_KEY;
    }
    const KeyRecord *record = keystore_set_auth_job_key(0, key);
    if (!post_job(record, r.seed, sizeof r.seed, first_done)) {
        free_buffer();
        wipe_secrets();
        r.callback = nullptr;
        return CP_AUTH_JOB_SHORT;
    }
    r.state = CP_AUTH_ST_FIRST_JOB;
    start_timer();
    return CP_AUTH_STARTED;
}

void cp_auth_on_answer(u8 opcode, u8 service_type, u8 reason, u8 response) {
    if (r.state != CP_AUTH_ST_SENT) {
        return;
    }
    switch (opcode) {
    case 0x20:
        if (service_type == 0x38) {
            finish(CP_AUTH_ACCEPTED);
        }
        return;
    case 0x27:
        if (service_type == 0x38) {
            finish(reason == 0x22 ? CP_AUTH_DENIED : CP_AUTH_DENIED_OTHER);
        }
        return;
    case 0x2C:
        finish(response == 0   ? CP_AUTH_ACCEPTED
               : response == 3 ? CP_AUTH_REG_REFUSED
                               : CP_AUTH_REG_OTHER);
        return;
    default:
        return;
    }
}

void cp_auth_post_request_done(u32 sequence, u32 result) {
    const u32 q[2] = {sequence, result};
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u32 v[2];
            std::memcpy(v, payload, sizeof v);
            on_response_result(v[0], v[1]);
        },
        sizeof q);
    std::memcpy(p, q, sizeof q);
    msg_post(TASK_CP);
}

u32 cp_auth_responder_state(void) { return r.state; }

void cp_auth_report(void) {
    CpAuthReportMsg m{};
    m.head.length = sizeof m;
    m.head.id = PERS_MSG_AUTH_REPORT;
    m.head.kind = MSG_KIND_INLINE;
    m.node[0] = board_local_platform();
    m.node[1] = board_local_sub_id();
    m.node[2] = m.node[0];
    m.node[3] = m.node[1];
    m.kind = 28;
    m.unit_id = g.unit_id;
    m.network = (g.wacn << 12) + (g.system_id & 0xFFFu);
    m.state = g.state;
    msg_send_copy(TASK_PERS, &m.head);
}

void cp_auth_set_ops(const CpAuthOps &ops) { g_ops = ops; }

void cp_auth_set_identity(u16 channel) {
    auto field = [](u32 id, u16 instance, u8 width) -> u32 {
        if (!db_has_instance(nullptr, id, instance)) {
            return 0;
        }
        return db_read_field(nullptr, id, instance, 0, width, false, false);
    };
    const u16 net = static_cast<u16>(field(F_CHANNEL_NETWORK, channel, 16));
    const bool trunked = cfg_network_type(net) == P25_NET_TRUNKED;
    Identity id{};
    if (trunked) {
        id.wacn = field(F_WACN, net, 32);
        id.system_id = static_cast<u16>(field(F_SYSTEM_ID, net, 16));
        id.unit_id = field(F_UNIT_ID, net, 32);
    }
    if (id.wacn != g.wacn || id.system_id != g.system_id || id.unit_id != g.unit_id || !trunked) {
        g.state = 0;
    }
    g.wacn = id.wacn;
    g.system_id = id.system_id;
    g.unit_id = id.unit_id;
}

void cp_auth_post_identity(u16 channel) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u16 c = 0;
            std::memcpy(&c, payload, sizeof c);
            cp_auth_set_identity(c);
        },
        sizeof channel);
    std::memcpy(p, &channel, sizeof channel);
    msg_post(TASK_CP);
}

bool cp_auth_identity_matches(u32 wacn, u16 system_id, u32 unit_id) {
    return wacn == g.wacn && system_id == g.system_id && unit_id == g.unit_id;
}

void cp_auth_set_state(u32 value) { g.state = value; }
u32 cp_auth_get_state(void) { return g.state; }

void cp_auth_reset_for_tests(void) {
    stop_timer();
    free_buffer();
    wipe_secrets();
    r = Responder{};
    g = Identity{};
}

void cp_auth_set_identity_for_tests(u32 wacn, u16 system_id, u32 unit_id) {
    g.wacn = wacn;
    g.system_id = system_id;
    g.unit_id = unit_id;
}

u32 cp_auth_last_result(void) { return g_last_result; }
