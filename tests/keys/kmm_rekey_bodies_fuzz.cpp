// tests/keys/kmm_rekey_bodies_fuzz.cpp: the bodies of the inventory (13), the configuration load
// (253) and the SUID key load and delete (40, 42) as their responders read them, in the PERS
// task, behind a clear header over the key-fill link. The first input byte picks the id; the rest
// is the body. The answer stays within its cursor and no SUID key slot holds a key the body did
// not give.
#include <cstdint>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "keys/keystore.h"
#include "keys/kfd_link.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_rsi.h"
#include "keys/kmm_session.h"
#include "keys/kmm_suid.h"
#include "keys/kmm_tables.h"
#include "keys/kmm_transport.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "tests/services/pers_sinks.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

constexpr u8 kIds[] = {KMM_ID_INVENTORY, KMM_ID_CONFIG_LOAD, KMM_ID_SUID_KEY_LOAD,
                       KMM_ID_SUID_KEY_DELETE};
u8 g_frame[10 + 600];
u16 g_length;
ByteBuffer *g_rx;

void start(void *) {
    kmm_transport_close();
    kfd_link_reset_for_tests();  // the link opens once per start
    kmm_open_kfd_link();
    kmm_suid_reset_for_tests(1);
    kmm_suid_select(0x12345, 0x678, 0x100);
    KmmSession *s = kmm_session();
    g_rx = bbuf_create_full(g_frame, g_length, BBUF_READ_ONLY);
    s->rx = g_rx;
    s->tx = bbuf_alloc(KMM_TX_CAPACITY);
    if (kmm_parse_header(s->rx) == 0) {
        return;
    }
    s->state = KMM_SESSION_IN_PROCEDURE;
    const KmmResponder responder = kmm_responder(g_frame[0]);
    if (responder != nullptr) {
        responder();
    }
}

void finish(void *) {
    KmmSession *s = kmm_session();
    if (s->tx != nullptr && s->tx->write_pos > KMM_TX_CAPACITY) {
        __builtin_trap();
    }
    // The body the start made is this target's own: the link's release frees only the bodies the
    // link handed out, and the reset below only forgets it.
    if (s->rx == g_rx) {
        s->rx = nullptr;
    }
    bbuf_free(g_rx);
    g_rx = nullptr;
    kmm_session_reset();
    keystore_reset_for_tests();
    keystore_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        pers_sinks::up_once();
        nv_test_load_from(false, erased_image, nullptr);
        nv_begin();  // an outer session: writes stay in RAM
        keystore_init();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 1 + 600) {
        return 0;
    }
    // id, length, format 0x80 (an immediate answer, no number, no MAC), the radio's unit RSI as
    // destination, the KMF as source, then the body.
    const u16 body = static_cast<u16>(size - 1);
    const u8 id = kIds[data[0] % sizeof kIds];
    const u32 dst = RSI_UNIT_DEFAULT;
    const u32 src = RSI_KMF;
    const u16 length = static_cast<u16>(7 + body);
    const u8 head[10] = {id, static_cast<u8>(length >> 8), static_cast<u8>(length), 0x80,
                         static_cast<u8>(dst >> 16), static_cast<u8>(dst >> 8), static_cast<u8>(dst),
                         static_cast<u8>(src >> 16), static_cast<u8>(src >> 8), static_cast<u8>(src)};
    std::memcpy(g_frame, head, sizeof head);
    std::memcpy(g_frame + sizeof head, data + 1, body);
    g_length = static_cast<u16>(sizeof head + body);
    msg_post_call(TASK_PERS, start);
    kernel_run_until_blocked();
    msg_post_call(TASK_PERS, finish);
    kernel_run_until_blocked();
    return 0;
}
