// callctl/cp_job.h: the CP job queue: measurement jobs on another channel, one at a time, in the
// CP task. For each job: optionally ask the DSP to prepare (command 84; opcode 57 ready, 58
// declined), tune the receiver to the job's channel through the RF section, optionally run a
// threshold measurement, release the RF section, tell the DSP to finish (command 85), and hand
// the result to the job's callback (context, threshold value, result byte, level).
//
// States: 0 idle, 1 start, 2 tune, 3 measure, 4 release, 5 finish, 6 complete. Events: 0 proceed,
// 1 job available, 2 DSP ready, 3 DSP declined or nothing to measure, 4 RF request done,
// 5 measurement done. Unexpected events are recorded (line 256) and change nothing.
//
// Levels: while tuned, the job is the RF status observer of its frequency (kind 2): the level
// detector's report there, posted to the CP task, gives its level. With the threshold flag the
// job's threshold request {frequency, channel type, threshold kind, threshold value} replaces the
// squelch's own while it measures; the squelch's request is put back at the finish (none when the
// squelch had none).
//
// Guard: a job that has not completed CP_JOB_GUARD_MS after it started (a DSP or RF answer lost)
// completes with no result (level -2000): the RF section is released, the DSP told to finish,
// and the queue goes on. Answers that come for a job already completed are dropped.
//
// Calls: the CP task only (the RF and DSP answers arrive as deferred calls and opcode receivers).
#pragma once
#include "platform/types.h"

using CpJobCallback = void (*)(u32 context, u32 threshold_value, u8 result, s16 level);

struct CpJobDescriptor {
    u32 frequency;        // 0: nothing to measure, the job completes at once
    u32 channel_type;
    u32 threshold_value;
    CpJobCallback callback;
    u8 threshold_flag;
    u8 dsp_flag;
    u32 threshold_kind;
    u32 context;
};

constexpr s16 CP_JOB_NO_LEVEL = -2000;
constexpr u32 CP_JOB_GUARD_MS = 2000;

void cp_job_submit(const CpJobDescriptor *d);
u32 cp_job_is_active(void);
u32 cp_job_status_word(void);
void cp_job_fsm_event(u32 event);
u32 cp_job_state(void);  // 0 to 6; 0xFF before the first submission
// RF status report {level, frequency, kind, value} and threshold result (one byte).
void cp_job_on_rf_status(s16 level, u32 frequency, u32 kind, u32 value);
void cp_job_on_threshold(u8 result);

enum : s32 {
    CP_JOB_EVLOG_EVENT = 256,      // an unexpected event (state, event)
    CP_JOB_EVLOG_LEFTOVER = 262,   // idle with a job still queued
    CP_JOB_EVLOG_LATE_STATUS = 616, // an RF status report outside states 2 and 3 (state, frequency)
    CP_JOB_EVLOG_GUARD = 3440,     // a job ended by its guard time (state, frequency)
    CP_JOB_EVLOG_NO_CHANNEL = 3441, // no receive channel object was free for the jobs
};

// For tests, with a fresh heap: back to before the first submission.
void cp_job_reset(void);
