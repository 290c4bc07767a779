// callctl/cp_auth.cpp
#include "callctl/cp_auth.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct Identity {
    u32 wacn;
    u16 system_id;
    u32 unit_id;
    u32 state;
};
Identity g;

}  // namespace

// MINIMAL BODY until the responder's cipher exchange is built: a demand is answered "not
// supported" (nothing is sent, the callback is never called).
u32 cp_auth_respond(const CpAuthDemand &, u8, CpAuthDone) { return CP_AUTH_NOT_SUPPORTED; }

// MINIMAL BODY until the responder is built: the identity is the loaded channel's own address
// on a trunked network (the channel argument is not looked up).
void cp_auth_set_identity(u16) {
    Identity id{};
    if (chan_get_network_type() == 3) {
        id.wacn = chan_get_wacn();
        id.system_id = static_cast<u16>(chan_get_system_id());
        id.unit_id = chan_get_unit_id();
    }
    if (id.wacn != g.wacn || id.system_id != g.system_id || id.unit_id != g.unit_id ||
        chan_get_network_type() != 3) {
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

void cp_auth_reset_for_tests(void) { g = Identity{}; }
