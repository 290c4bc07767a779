// callctl/chan_act.h: channel activity detection and transmit admission, as the channel manager
// drives them: the receive monitor (reset, close), the activity check (start, stop, init) and
// the admission callbacks a channel request carries.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

struct SessAdmissionQuery;  // callctl/sess.h
struct ScanTuneBlock;       // callctl/chan_seq.h

void chan_monitor_reset(void);
void chan_monitor_close(void);
void chan_act_init(void);
void chan_act_start(void);
void chan_act_stop(void);
u32 chan_act_is_running(void);
// CP message 0x1019 (the scan engine's settle time is over): the verdict is reported again,
// 0x1013 activity or 0x1014 no activity (20-byte heap messages to the CP task: the squelch state,
// the subaudible match state and the DSP activity at 8, 12 and 16). Without a running check:
// no activity.
void chan_act_on_rereport(void);

// Transmit admission. The analogue check of a channel (the busy lockout by carrier and
// subaudible signal): 0 admitted, 1 to 4 refused, 6 pending. retry: when a query is pending, it is
// asked again and an answer other than 6 goes to radio channel control.
u32 chan_adm_check_analogue(const SessAdmissionQuery *query);
void chan_adm_retry(void);

// The scan state block of the loaded channel (the P25 application services suspend the scan
// with it while they hold a data-mode channel, from the PERS task), the scan callback they register (a
// byte posted to them: 0 the scan resumes, else a channel was taken) and the scan state.
void chan_set_scan_state(const ScanTuneBlock &block);
using ChanScanCallback = void (*)(u8 value);
void chan_scan_register(ChanScanCallback callback, u8 flag);
u32 chan_scan_state(void);
// The block last set, for tests.
void chan_scan_block_for_tests(ScanTuneBlock *out);
