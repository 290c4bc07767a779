// net/dsvc_access.cpp
#include "net/dsvc_access.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
void run_granted(void *payload) {
    DsvcClient *client;
    std::memcpy(&client, payload, sizeof client);
    client->slot = 0;
    if (client->granted != nullptr) {
        client->granted();
    }
}
}  // namespace

// MINIMAL BODY until the data services' arbiter is built: every request is granted at once (in
// the PERS task, as the arbiter answers), nothing is ever taken away.
void dsvc_post_client_request(DsvcClient *client, u32) {
    void *p = msg_alloc_call(TASK_PERS, run_granted, sizeof client);
    std::memcpy(p, &client, sizeof client);
    msg_post(TASK_PERS);
}

// MINIMAL BODY until the data services' arbiter is built: the release is taken at once.
void dsvc_post_client_release(DsvcClient *client) { client->slot = 0xFF; }
