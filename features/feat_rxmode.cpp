// features/feat_rxmode.cpp
#include "features/feat_rxmode.h"

#include <atomic>
#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {

std::atomic<u32> g_rxmode{0};
std::atomic<u8> g_trunked_state{0};

}  // namespace

// MINIMAL BODY until the receive modes and the SIBT decoder are built: the receive mode is the
// last one posted (0 at start), no SIBT decoder. Posting stores the mode in the CP task; the
// receive-audio gate and the channel manager are not asked to look again yet.
u32 feat_get_rxmode(void) { return g_rxmode.load(); }
u32 feat_sibt_decoder_enabled(void) { return 0; }
u32 feat_sibt_decoder_detected(void) { return 0; }

void feat_post_rxmode(u32 mode) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u32 v = 0;
            std::memcpy(&v, payload, sizeof v);
            g_rxmode.store(v);
        },
        sizeof mode);
    std::memcpy(p, &mode, sizeof mode);
    msg_post(TASK_CP);
}

// MINIMAL BODY until the radio features' trunked-state hook is built: the byte is kept in the CP
// task and read by nobody.
void feat_trunked_state_hook(u8 flag) {
    void *p = msg_alloc_call(
        TASK_CP,
        [](void *payload) {
            u8 v = 0;
            std::memcpy(&v, payload, sizeof v);
            g_trunked_state.store(v);
        },
        sizeof flag);
    std::memcpy(p, &flag, sizeof flag);
    msg_post(TASK_CP);
}
u8 feat_trunked_state(void) { return g_trunked_state.load(); }
