// p25sig/services/svc_extfn.cpp
#include "p25sig/services/svc_extfn.h"

namespace {
void unavailable(ServiceCallback callback) {
    if (callback != nullptr) {
        callback(SVC_RESULT_UNAVAILABLE);
    }
}
}  // namespace

// MINIMAL BODY until the inhibit and radio check services are built: not available (2).
void svc_send_inhibit(u32, ServiceCallback callback) { unavailable(callback); }
// MINIMAL BODY until the inhibit and radio check services are built: not available (2).
void svc_send_uninhibit(u32, ServiceCallback callback) { unavailable(callback); }
// MINIMAL BODY until the inhibit and radio check services are built: not available (2).
void svc_send_radio_check(u32, ServiceCallback callback) { unavailable(callback); }
// MINIMAL BODY until the inhibit and radio check services are built: nothing to stop.
void svc_extfn_done(void) {}
// MINIMAL BODY until the inhibit and radio check services are built: nothing to stop.
void svc_check_done(void) {}
