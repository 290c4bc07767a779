// otap/install/otap_sched.cpp
#include "otap/install/otap_sched.h"

// MINIMAL BODY until the scheduler is built: there is no task list to run.
void otap_sched_start(void (*notify)(void)) { (void)notify; }

// MINIMAL BODY until the scheduler is built: nothing runs.
void otap_sched_stop(void) {}

// MINIMAL BODY until the scheduler is built: a received file stays where it is.
void otap_sched_file_received(u8 is_manifest, u32 sufi) {
    (void)is_manifest;
    (void)sufi;
}

// MINIMAL BODY until the scheduler is built: no manifest lists any file.
u8 otap_sched_in_manifest(u32 sufi) {
    (void)sufi;
    return 0;
}
