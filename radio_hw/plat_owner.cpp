// radio_hw/plat_owner.cpp: the accessory ownership adapter.
#include "radio_hw/plat_owner.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
u8 g_owner = 0;
PlatOwnerCallback g_callback = nullptr;

struct Call {
    u8 node;
    PlatOwnerCallback callback;
    u32 status;
};

void post(const Call &c) {
    void *payload = msg_alloc_call(TASK_CP, [](void *p) {
        Call call;
        std::memcpy(&call, p, sizeof call);
        if (call.status != 0) {
            g_owner = call.node;
            g_callback = call.callback;
        } else if (g_callback == call.callback) {
            g_callback = nullptr;
        }
        if (call.callback != nullptr) {
            call.callback(call.status);
        }
    }, sizeof c);
    std::memcpy(payload, &c, sizeof c);
    msg_post(TASK_CP);
}
}  // namespace

u8 plat_owner_node(void) { return g_owner; }

u8 plat_owner_registered(PlatOwnerCallback callback) {
    return callback != nullptr && g_callback == callback ? 1 : 0;
}

// A request is granted (status 1) in the CP task: the requesting node becomes the owner and its
// callback the registered one.
void plat_owner_request_post(u8 node, PlatOwnerCallback callback) { post({node, callback, 1}); }

// A withdrawal releases (status 0) in the CP task; the registered callback is forgotten when it is
// the one withdrawn.
void plat_owner_withdraw_post(PlatOwnerCallback callback) { post({0, callback, 0}); }

void plat_owner_reset_for_tests(void) {
    g_owner = 0;
    g_callback = nullptr;
}
