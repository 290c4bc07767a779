// keys/kmm_hello.cpp
#include "keys/kmm_hello.h"

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/keystore.h"
#include "keys/kmm_session.h"
#include "keys/kmm_tables.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
u8 g_outcome = 0xFF;
bool g_pending;

struct RekeyResultMessage {
    TaskMessage head;
    u8 bytes[KMM_UI_REKEY_RESULT_BYTES - sizeof(TaskMessage)];
};
static_assert(sizeof(RekeyResultMessage) == KMM_UI_REKEY_RESULT_BYTES);

void refused(void) {
    if (!g_pending) {
        kmm_notify_rekey_request(KMM_REKEY_NOT_QUEUED);
    }
}
}  // namespace

void kmm_request_rekey(void) {
    if (kmm_session_is_busy()) {
        refused();
        return;
    }
    const KmmTxRequest r{KMM_ID_HELLO, 0, 0, 0};
    if (kmm_queue_job(kmm_session_unsolicited_job, &r, sizeof r) == 0) {
        refused();
        return;
    }
    g_pending = true;
}

void kmm_rekey_request_result(u8 answered) {
    g_outcome = answered;
    kmm_notify_rekey_request(answered == 1 ? KMM_REKEY_ANSWERED : KMM_REKEY_NO_ANSWER);
}

void kmm_notify_rekey_request(u32 result) {
    g_pending = false;
    RekeyResultMessage m{};
    m.head.length = KMM_UI_REKEY_RESULT_BYTES;
    m.head.id = KMM_UI_REKEY_RESULT;
    m.head.kind = 0;
    m.bytes[0] = 0x04;  // byte 8
    m.bytes[1] = 0x02;
    m.bytes[2] = board_local_platform();
    m.bytes[3] = board_local_sub_id();
    be32_put(&m.bytes[4], result);  // byte 12
    msg_send_copy(TASK_PERS, &m.head);
}

void kmm_build_hello(void) {
    const KeyRecord *kek = nullptr;
    const u8 body = keystore_find_key(&kek, KEYSTORE_SLN_ANY, 0, KEY_KIND_KEK, KEYSET_STATE_ANY) ? 1 : 2;
    ByteBuffer *out = kmm_session_tx_body();
    if (out == nullptr || bbuf_write(out, &body, 1) != 1) {
        evlog_record(KMM_HELLO_EVLOG_WRITE, SYS_HERE(), 1, 0);
    }
    kmm_session_unsolicited_built();
}

u8 kmm_rekey_request_outcome(void) { return g_outcome; }
void kmm_rekey_request_reset(void) {
    g_outcome = 0xFF;
    g_pending = false;
}
