// keys/kmm_api.cpp
#include "keys/kmm_api.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "keys/kmm_hello.h"
#include "keys/kmm_session.h"
#include "keys/kmm_transport.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/ip_hooks.h"

namespace {
KmmLocalLoadOps g_ops;

void local_keyload_call(void *payload) { kmm_enter_local_keyload(static_cast<const u8 *>(payload)); }
}  // namespace

void kmm_api_set_local_load_ops(const KmmLocalLoadOps *ops) {
    g_ops = ops != nullptr ? *ops : KmmLocalLoadOps{};
}

void kmm_api_enter_kfd_mode(void) {
    kmm_open_kfd_link();
    kmm_session_open();
}

bool kmm_api_session_open(void) { return kmm_session_is_open(); }

void kmm_api_request_rekey(void) { kmm_request_rekey(); }

void kmm_api_enter_local_keyload(u8 flag) {
    void *p = msg_alloc_call(TASK_PERS, local_keyload_call, sizeof flag);
    *static_cast<u8 *>(p) = flag;
    msg_post(TASK_PERS);
}

// The port requests run later in the port manager's task, in the order posted.
void kmm_enter_local_keyload(const u8 *flag) {
    if (g_ops.init_data_clients == nullptr || g_ops.port_ops == nullptr) {
        evlog_record(KMM_API_EVLOG_NO_OPS, SYS_HERE(), 0, 0);
        return;
    }
    g_ops.init_data_clients();
    net_set_ping_reply(1);
    for (u32 port = 0; port < 16; ++port) {
        if (portmgr_port_service(port) == KMM_DATA_PORT_SERVICE) {
            portmgr_post_release(port);
            break;
        }
    }
    portmgr_post_release(KMM_LOCAL_PORT);
    portmgr_post_assign(KMM_LOCAL_PORT, KMM_DATA_PORT_SERVICE, g_ops.port_ops);
    portmgr_post_set_baud(KMM_LOCAL_PORT, KMM_DATA_PORT_SERVICE,
                          *flag != 0 ? KMM_RATE_FAST : KMM_RATE_SLOW, g_ops.rate_done);
    if (kmm_open_local_transport() == 0) {
        evlog_record(KMM_API_EVLOG_LOCAL_OPEN, SYS_HERE(), 0, 0);
    }
    kmm_session_open();
}
