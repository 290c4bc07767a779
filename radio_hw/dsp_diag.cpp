// radio_hw/dsp_diag.cpp
#include "radio_hw/dsp_diag.h"

#include "runtime/message.h"
#include "runtime/task.h"

void dsp_post_peakmon_poll(void) { msg_post_call(TASK_CP, dsp_peakmon_poll); }

void dsp_post_resmon_poll(void) { msg_post_call(TASK_CP, dsp_resmon_poll); }

// MINIMAL BODY until the DSP diagnostics are built: the peak monitor has nothing to do yet.
void dsp_peakmon_poll(void *unused) { (void)unused; }

// MINIMAL BODY until the DSP diagnostics are built: the resource monitor has nothing to do yet.
void dsp_resmon_poll(void *unused) { (void)unused; }

// MINIMAL BODY until the DSP diagnostics are built: the monitors start disabled.
void dsp_peakmon_enable(void) {}

// MINIMAL BODY until the DSP diagnostics are built.
void dsp_resmon_enable(void) {}
