// callctl/cp_regroup.h: the regroup request flag of call control: set while the radio's group
// voice request is the one of an announced regroup (MFID 0x90 request for the regroup's key).
//
// Calls: cp_post_regroup_flag from any task (a deferred call to the CP task); the getter in the
// CP task.
#pragma once
#include "platform/types.h"

void cp_post_regroup_flag(u8 flag);
u8 cp_regroup_flag(void);
