// callctl/rfctl.cpp
#include "callctl/rfctl.h"

#include "callctl/cp_task.h"
#include "runtime/message.h"
#include "runtime/task.h"

// MINIMAL BODY until radio channel control is built: the RF layer is taken as started, so the
// machine reaches Receiver off at once and sends 0x105C to the CP task.
void rfctl_init(void) {
    alignas(8) u8 m[8] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = CP_MSG_RF_START_SELECT;
    head->kind = MSG_KIND_INLINE;
    msg_send_copy(TASK_CP, head);
}
