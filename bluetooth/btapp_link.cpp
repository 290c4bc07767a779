// bluetooth/btapp_link.cpp
#include "bluetooth/btapp_link.h"

#include "bluetooth/btapp_ops.h"
#include "bluetooth/btlist.h"
#include "runtime/message.h"
#include "runtime/task.h"

// MINIMAL BODY until the profile connections are built: no profile is usable, so the
// connection fails (result 8, posted to the PERS task) and the operation goes on with its next
// candidate.
u32 btapp_connect_device(u64 address) {
    auto *p = static_cast<u64 *>(msg_alloc_call(
        TASK_PERS, [](void *payload) { btapp_result(8, *static_cast<u64 *>(payload)); },
        sizeof address));
    *p = address;
    msg_post(TASK_PERS);
    return 0;
}

// MINIMAL BODY until the profile connections are built: the device is only marked not
// connected.
void btapp_disconnect_device(u64 address) {
    if (btlist_exists()) {
        (void)btlist_set_state_by_address(address, 0);
    }
}

// MINIMAL BODY until the profile connections are built: nothing was connected.
void btapp_on_disconnected(u64 address) { (void)address; }
