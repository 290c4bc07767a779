// radio_hw/dsp_diag.h: the DSP's diagnostics: the peak and free-resource monitors polled once a
// second by the IO_LO_HP poll (each poll runs in the CP task).
//
// Calls: the posts from any task; the polls and enables in the CP task.
#pragma once

// Each posts one deferred call of its poll to the CP task (6). The IO_LO_HP poll calls them once
// a second, 500 ms apart.
void dsp_post_peakmon_poll(void);
void dsp_post_resmon_poll(void);
void dsp_peakmon_poll(void *unused);
void dsp_resmon_poll(void *unused);
// Called by the CP task's late initialisation.
void dsp_peakmon_enable(void);
void dsp_resmon_enable(void);
