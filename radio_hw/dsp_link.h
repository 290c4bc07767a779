// radio_hw/dsp_link.h: the link to the DSP: the download of its program, requests, replies and
// its running state, and the DSP's periodic jobs that run in the CP task.
//
// Start-up order (the IO_HI start hook): dsp_load_image, a 21 ms pause, dsp_mark_running,
// dsp_get_status (1 once the DSP program runs), dsp_command_36 (0).
//
// Calls: the start-up calls from the IO_HI start hook only; dsp_call from tasks once the DSP
// runs; dsp_post_periodic_a and _b from the IO_LO_HP poll; dsp_mark_stopped from the shutdown
// path (any task, interrupts masked).
#pragma once
#include "platform/types.h"

// Downloads the DSP program (flash partition 8) into the DSP's host-port FIFO, driving the DSP's
// reset through board control bit 9 (cleared, then set). Non-zero on success, 0 on failure.
u32 dsp_load_image(void);
// Initialises the DSP lock and reply condition, resets the reply state and marks the DSP
// running, so that dsp_call may be used.
void dsp_mark_running(void);
// DSP command 0 (2-byte result): the DSP's status word, 1 while its program runs. A failed call
// is fatal.
u16 dsp_get_status(void);
// DSP command 36 with one argument. A failed call is fatal.
void dsp_command_36(u32 argument);

// One argument of dsp_call: size bytes at data, sent to the DSP (in) or filled by it (out).
enum : u32 { DSP_ARG_IN = 0, DSP_ARG_OUT = 1 };
struct DspArg {
    u32 size;
    void *data;
    u32 direction;
};
// The synchronous DSP request: command, the result (result_len bytes at result, may be 0 and
// null) and argc arguments. 0 when done, non-zero on failure; -1 once the DSP is stopped.
int dsp_call(u32 command, u32 result_len, void *result, u32 argc, const DspArg *args);
constexpr u32 DSP_CMD_STATUS = 0;
constexpr u32 DSP_CMD_36 = 36;      // the command dsp_command_36 sends (0 at start-up)
constexpr u32 DSP_CMD_NO_GPS = 89;  // the GPS receiver is absent

// Each posts one deferred call of the DSP's periodic job (dsp_periodic_job_a, _b) to the CP task
// (6). The IO_LO_HP poll calls them once a second, 500 ms apart.
void dsp_post_periodic_a(void);
void dsp_post_periodic_b(void);
void dsp_periodic_job_a(void *unused);
void dsp_periodic_job_b(void *unused);

// Clears the DSP's running flag: every later DSP request returns -1.
void dsp_mark_stopped(void);
