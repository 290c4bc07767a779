// services/sreq_emerg.h: the service side's group request of the emergency's start (service kind
// 46) and the selected value's companion.
//
// Calls: PERS task.
#pragma once
#include "platform/types.h"

// Submits service kind 46 for the requester; its answer calls feat_emerg_proc_group_done.
void sreq_emerg_group_request(u32 node, u32 sub);
// The companion u16 of the selected value (sreq_get_selected_value): the selected entry's
// network, 0xFFFF when nothing is selected or the configuration is closed.
u16 sreq_get_selected_extra(void);
