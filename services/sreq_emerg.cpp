// services/sreq_emerg.cpp
#include "services/sreq_emerg.h"

#include "features/feat_emerg_proc.h"
#include "runtime/message.h"
#include "runtime/task.h"

// MINIMAL BODY until the service side's emergency group request (kind 46) is built: nothing is
// submitted; the answer follows at once as a deferred call of the PERS task.
void sreq_emerg_group_request(u32, u32) {
    msg_post_call(TASK_PERS, [](void *) { feat_emerg_proc_group_done(); });
}

// MINIMAL BODY until the selected value's companion is kept: 0.
u16 sreq_get_selected_extra(void) { return 0; }
