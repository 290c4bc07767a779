// p25sig/pdata/pdctl.cpp
#include "p25sig/pdata/pdctl.h"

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

// The emergency's end request has no air form of its own in the access pipeline (its client slots
// belong to the packet-data clients, which end their own accesses), so nothing is sent: the end
// is done at once and the caller hears it as a deferred call of the PERS task, never inside
// this call.
void pdctl_emerg_end_request(u8, u8, PdctlDoneFn done) {
    auto *p = static_cast<PdctlDoneFn *>(msg_alloc_call(TASK_PERS, call_done, sizeof done));
    std::memcpy(p, &done, sizeof done);
    msg_post(TASK_PERS);
}
