// services/dreq_machine.cpp
#include "services/dreq_machine.h"

// MINIMAL BODY until the data request machine is built: every operation does nothing and answers 0.
int dreq_submit(DataRequest *, u32 *) { return 0; }
void dreq_start(u32) {}
void dreq_start_head(void) {}
void dreq_try_start_head(void) {}
void dreq_on_channel_loaded(u32) {}
void dreq_on_start_confirmed(u32) {}
void dreq_run_starting(void) {}
void dreq_on_start_rejected(u32) {}
void dreq_on_start_failed(u32) {}
void dreq_activate(u32) {}
void dreq_preempt(u32) {}
void dreq_suspend(u32) {}
void dreq_on_left(u32) {}
void dreq_on_head_left(void) {}
void dreq_on_suspended(u32) {}
void dreq_release(u32) {}
void dreq_leave(u32) {}
void dreq_after_return(void) {}
void dreq_on_returned(u32) {}
void dreq_finish(u32) {}
void dreq_fail(u32, u32) {}
bool dreq_first_activation_done(void) { return false; }
u8 dreq_list_wait(void) { return 0; }
void dreq_machine_reset(void) {}
