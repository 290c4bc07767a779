// otap/install/otap_sched.h: the scheduler that turns a received manifest into flash work.
//
// Calls: the FS_CLIENT task (task 3).
#pragma once
#include "platform/types.h"

void otap_sched_start(void (*notify)(void));
void otap_sched_stop(void);
void otap_sched_file_received(u8 is_manifest, u32 sufi);
u8 otap_sched_in_manifest(u32 sufi);  // 1: started and the SUFI is one of its tasks
