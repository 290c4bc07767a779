// radio_hw/dsp_link.cpp
#include "radio_hw/dsp_link.h"

#include "runtime/message.h"
#include "runtime/task.h"

namespace {
bool g_running;  // dsp_mark_running .. dsp_mark_stopped
}  // namespace

// MINIMAL BODY until radio_hw/ is built: there is no DSP program to download; it always succeeds.
u32 dsp_load_image(void) { return 1; }

// MINIMAL BODY until radio_hw/ is built: only the running flag is kept.
void dsp_mark_running(void) { g_running = true; }

// MINIMAL BODY until radio_hw/ is built: the DSP program counts as running.
u16 dsp_get_status(void) { return 1; }

// MINIMAL BODY until radio_hw/ is built: the command is accepted and has no effect.
void dsp_command_36(u32 argument) { (void)argument; }

// MINIMAL BODY until radio_hw/ is built: every request is done at once while the DSP runs; out
// arguments and the result are left as they are.
int dsp_call(u32 command, u32 result_len, void *result, u32 argc, const DspArg *args) {
    (void)command;
    (void)result_len;
    (void)result;
    (void)argc;
    (void)args;
    return g_running ? 0 : -1;
}

void dsp_post_periodic_a(void) { msg_post_call(TASK_CP, dsp_periodic_job_a); }

void dsp_post_periodic_b(void) { msg_post_call(TASK_CP, dsp_periodic_job_b); }

// MINIMAL BODY until radio_hw/ is built: the DSP's periodic job A has nothing to do yet.
void dsp_periodic_job_a(void *unused) { (void)unused; }

// MINIMAL BODY until radio_hw/ is built: the DSP's periodic job B has nothing to do yet.
void dsp_periodic_job_b(void *unused) { (void)unused; }

void dsp_mark_stopped(void) { g_running = false; }
