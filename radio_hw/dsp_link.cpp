// radio_hw/dsp_link.cpp
#include "radio_hw/dsp_link.h"

// MINIMAL BODY until radio_hw/ is built: the DSP link never runs, so there is nothing to stop.
void dsp_mark_stopped(void) {}
