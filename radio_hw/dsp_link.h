// radio_hw/dsp_link.h: the link to the DSP: requests, replies and its running state.
//
// Calls: dsp_mark_stopped from the shutdown path (any task, interrupts masked).
#pragma once
#include "platform/types.h"

// Clears the DSP's running flag: every later DSP request returns -1.
void dsp_mark_stopped(void);
