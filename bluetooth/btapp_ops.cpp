// bluetooth/btapp_ops.cpp
#include "bluetooth/btapp_ops.h"

// MINIMAL BODY until the operation machine is built: every operation is refused, so the user
// interface answers "not possible now".
u32 btapp_request(u32 operation, u64 address) {
    (void)operation;
    (void)address;
    return 0;
}

// MINIMAL BODY until the operation machine is built: refused.
u32 btapp_request_plain(u32 operation) { return btapp_request(operation, 0); }

// MINIMAL BODY until the operation machine is built: no operation waits for a result.
void btapp_result(u32 result, u64 address) {
    (void)result;
    (void)address;
}

// MINIMAL BODY until the operation machine is built: no operation waits for a result.
void btapp_result_plain(u32 result) { btapp_result(result, 0); }

// MINIMAL BODY until the operation machine is built: the manager's own reports go out
// (bluetooth/btapp_mgr.cpp); an operation's report has nothing to say.
void btapp_report(u32, u32, u32, const BtDevice *) {}

// MINIMAL BODY until the operation machine is built: always idle (state 8).
u32 btapp_state(void) { return 8; }

// MINIMAL BODY until the operation machine is built: no recent devices.
u32 btapp_recent_any(void) { return 0; }

// MINIMAL BODY until the operation machine is built: there are no lists to rebuild.
void btapp_lists_rebuild(void) {}

// MINIMAL BODY until the operation machine is built: there is no timer to prepare.
void btapp_ops_init(void) {}
