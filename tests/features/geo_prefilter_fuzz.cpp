// tests/features/geo_prefilter_fuzz.cpp: the geofence's UI-message pre-filter on any PERS
// message in every state of its request handshake, in the PERS task. The input's first byte
// picks the handshake state, the second whether the channel runs network mode one, the next two
// the message id (host order), the rest is the body from byte 8 (at most 200 bytes). While a
// request is answered (state 2) every call event (0x1C0F) and every 0x1C1D must be consumed;
// in the other states a 0x1C1D never is.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "features/feat_geo.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/services/pers_sinks.h"

namespace {

constexpr size_t BODY_MAX = 200;
u8 g_mode_one = 0;

struct Input {
    u32 state;
    u8 consumed;
    alignas(8) u8 message[8 + BODY_MAX];
};

void run_filter(void *payload) {
    auto *in = static_cast<Input *>(payload);
    geo_reset_for_tests();
    const FeatGeoOps ops{[] { return g_mode_one; }};
    feat_geo_set_ops(&ops);
    geo_req_set_state(in->state);
    in->consumed = geo_ui_prefilter(reinterpret_cast<TaskMessage *>(in->message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) {
        return 0;
    }
    pers_sinks::up_once();
    static Input in;
    std::memset(&in, 0, sizeof in);
    in.state = data[0] % 4;
    g_mode_one = data[1] & 1;
    u16 id = 0;
    std::memcpy(&id, data + 2, sizeof id);
    const size_t body = size - 4 < BODY_MAX ? size - 4 : BODY_MAX;
    TaskMessage *head = reinterpret_cast<TaskMessage *>(in.message);
    head->length = static_cast<u16>(8 + body);
    head->id = id;
    head->kind = MSG_KIND_INLINE;
    std::memcpy(in.message + 8, data + 4, body);
    Input *slot = &in;
    auto *p = static_cast<Input **>(msg_alloc_call(TASK_PERS, [](void *payload) {
        Input *target;
        std::memcpy(&target, payload, sizeof target);
        run_filter(target);
    }, sizeof slot));
    std::memcpy(p, &slot, sizeof slot);
    msg_post(TASK_PERS);
    kernel_run_until_blocked();
    const bool call_event = id == 0x1C0F || id == 0x1C1D;
    if (in.state == GEO_REQ_ANSWERED && call_event && in.consumed == 0) {
        std::abort();
    }
    if (in.state != GEO_REQ_ANSWERED && id == 0x1C1D && in.consumed != 0) {
        std::abort();
    }
    return 0;
}
