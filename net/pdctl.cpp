// net/pdctl.cpp
#include "net/pdctl.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
void call_done(void *payload) {
    PdctlDoneFn done;
    std::memcpy(&done, payload, sizeof done);
    if (done != nullptr) {
        done();
    }
}
}  // namespace

// MINIMAL BODY until the packet-data channel access is built: no end request is sent; done is
// called at once, as a deferred call of the PERS task.
void pdctl_emerg_end_request(u8, u8, PdctlDoneFn done) {
    auto *p = static_cast<PdctlDoneFn *>(msg_alloc_call(TASK_PERS, call_done, sizeof done));
    std::memcpy(p, &done, sizeof done);
    msg_post(TASK_PERS);
}
