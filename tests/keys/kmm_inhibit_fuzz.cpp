// tests/keys/kmm_inhibit_fuzz.cpp: the body of message 160 as its responder reads it, in the PERS
// task, with both functions allowed (first input byte: bit 0 inhibit, bit 1 uninhibit); then the
// exchange's end hands the kept block over. The answer stays within its cursor; a hand-over
// carries 24-bit values only.
#include <cstdint>
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "keys/kfd_link.h"
#include "keys/kmm_inhibit.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/services/pers_sinks.h"

namespace {

struct Input {
    u8 allowed;
    const u8 *body;
    u16 length;
};
Input g_in;

u32 own_unit(void) { return 0x123456; }
u16 network(void) { return 0; }
void hand_over(u32 target, u8, u32 argument) {
    if (target > 0xFFFFFF || argument > 0xFFFFFF) {
        __builtin_trap();
    }
}
bool refuses(u32 target, u8 operand, u32 argument) {
    hand_over(target, operand, argument);
    return (g_in.allowed & 4) != 0;
}
constexpr KmmInhibitOps kOps = {own_unit, network, hand_over, refuses};

void start(void *) {
    kmm_transport_close();
    kfd_link_reset_for_tests();  // the link opens once per start
    kmm_open_kfd_link();
    kmm_inhibit_set_ops(&kOps);
    kmm_inhibit_set_allowed_for_tests((g_in.allowed & 1) != 0, (g_in.allowed & 2) != 0);
    KmmSession *s = kmm_session();
    s->rx = bbuf_create_full(g_in.body, g_in.length, BBUF_READ_ONLY);
    s->tx = bbuf_alloc(KMM_TX_CAPACITY);
    kmm_respond_inhibit();
}

void finish(void *) {
    KmmSession *s = kmm_session();
    if (s->tx == nullptr || s->tx->write_pos > KMM_TX_CAPACITY) {
        __builtin_trap();
    }
    kmm_inhibit_handover();
    kmm_inhibit_repeat_handover();
    bbuf_free(s->rx);
    s->rx = nullptr;
    kmm_session_free_tx();
    kmm_inhibit_reset_for_tests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        pers_sinks::up_once();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 1 + 64) {
        return 0;
    }
    g_in = {data[0], data + 1, static_cast<u16>(size - 1)};
    msg_post_call(TASK_PERS, start);
    kernel_run_until_blocked();
    msg_post_call(TASK_PERS, finish);
    kernel_run_until_blocked();
    return 0;
}
