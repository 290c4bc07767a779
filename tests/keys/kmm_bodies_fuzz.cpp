// tests/keys/kmm_bodies_fuzz.cpp: the bodies of the key-delivering and small key-management
// messages as their responders read them, in the PERS task. The first input byte picks the
// responder (modify key, rekey, the single key 32, session control, a received NAK), the second
// the transport (bit 0: the key-fill link, else the air); the rest
// is the body. No key-encryption key is stored, so every key item ends without a cipher job:
// after the PERS task has run dry no item may still be running, and the answer stays within its
// cursor.
#include <cstdint>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "keys/keystore.h"
#include "keys/kfd_link.h"
#include "keys/kmm_frame.h"
#include "keys/kmm_key_item.h"
#include "keys/kmm_modify_key.h"
#include "keys/kmm_responders.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "tests/services/pers_sinks.h"
#include "tests/keys/kmm_sap_stub.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

struct Input {
    u8 which;
    u8 transport;
    const u8 *body;
    u16 length;
};
Input g_in;

void start(void *) {
    kmm_transport_close();
    if ((g_in.transport & 1) != 0) {
        kfd_link_reset_for_tests();  // the link opens once per start
        kmm_open_kfd_link();
    } else {
        kmm_test_open_sap();
    }
    KmmSession *s = kmm_session();
    s->rx = bbuf_create_full(g_in.body, g_in.length, BBUF_READ_ONLY);
    s->tx = bbuf_alloc(KMM_TX_CAPACITY);
    switch (g_in.which % 5) {
    case 0: kmm_handle_modify_key(); break;
    case 1: kmm_handle_rekey(); break;
    case 2: kmm_screen_message_32(); break;
    case 3: kmm_handle_session_control(); break;
    default: kmm_handle_nak(); break;
    }
}

void answer_32(void *) { kmm_handle_message_32(); }

void finish(void *) {
    KmmSession *s = kmm_session();
    if (kmm_key_item_running() || s->tx->write_pos > KMM_TX_CAPACITY) {
        __builtin_trap();
    }
    bbuf_free(s->rx);
    s->rx = nullptr;
    kmm_session_free_tx();
    kmm_key_item_reset_for_tests();
    kmm_modify_key_reset_for_tests();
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
    if (size < 2 || size > 2 + 600) {
        return 0;
    }
    g_in = {data[0], data[1], data + 2, static_cast<u16>(size - 2)};
    msg_post_call(TASK_PERS, start);
    kernel_run_until_blocked();
    if (g_in.which % 5 == 2) {
        msg_post_call(TASK_PERS, answer_32);
        kernel_run_until_blocked();
    }
    msg_post_call(TASK_PERS, finish);
    kernel_run_until_blocked();
    return 0;
}
