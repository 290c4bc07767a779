// callctl/chan_act.h: channel activity detection, the receive monitor audio, transmit admission
// and talkaround of the loaded channel.
//
// Activity detection answers the scan engine and the vote scan (0x1013 activity, 0x1014 no
// activity) and one registered listener whether there is wanted traffic on the tuned channel; a
// check runs from chan_act_start to chan_act_stop or the next chan_set_scan_state. The monitor
// opens the channel mode's receive audio while a detector reports signal and closes it 40 ms
// after the last indication went. Admission is the admission and cancel callback every channel
// request carries: 0 admitted, 1 to 4 refused, 6 pending (the answer follows through
// rfctl_post_admission_answer).
//
// Calls: the CP task. The RF detector and threshold observers, chan_act_listener_set/_remove,
// chan_act_post_start, chan_post_talkaround and chan_set_scan_state from another task post
// deferred calls to the CP task.
// Failures: a second, different listener; a time limit above 174 ms, five running time limits or
// a high-resolution call that cannot be armed (only the vote sampler sets a time limit, from its
// own constants); a time-limit message with a slot above 4; a channel mode outside 0 to 5 and 7
// when the monitor opens or closes; a sub-mode outside 0 to 2 of network type 6: all fatal.
// Network types 4, 5 and above 6 leave an admission pending with event 157; a pending query
// replaced by a new one leaves event 196.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct SessAdmissionQuery;  // callctl/sess.h
struct ScanTuneBlock;       // callctl/chan_seq.h

constexpr MessageId CHAN_MSG_HOLD_EXPIRED = 0x1015;  // 8 bytes: the monitor's hold is over
constexpr MessageId CHAN_MSG_ADM_TIMEOUT = 0x1016;   // byte 0: the admission timer expired
constexpr MessageId CHAN_MSG_TIME_LIMIT = 0x105A;    // 12 bytes: slot index at 8
constexpr u32 CHAN_ACT_SLOTS = 5;
constexpr u32 CHAN_ACT_TIME_LIMIT_MAX_MS = 174;
constexpr u32 CHAN_MONITOR_HOLD_MS = 40;
constexpr u32 CHAN_ADM_TIMEOUT_MS = 2000;

enum : u32 {
    CHAN_VERDICT_NONE = 0,
    CHAN_VERDICT_ACTIVITY = 1,
    CHAN_VERDICT_NO_ACTIVITY = 2,
};

enum : u32 {
    CHAN_ADM_EVLOG_NET_TYPE = 157,  // an admission on network type 4, 5 or above 6 (type, 0)
    CHAN_ADM_EVLOG_REPLACED = 196,  // a pending query replaced (old type, new type)
    CHAN_ACT_FATAL_LISTENER = 5294,    // a second, different activity listener
    CHAN_ACT_FATAL_TIME_LIMIT = 5295,  // a time limit above 174 ms (limit)
    CHAN_ACT_FATAL_NO_SLOT = 5296,     // all five time-limit slots run
    CHAN_ACT_FATAL_HR_ARM = 5297,      // the high-resolution call could not be armed (slot)
    CHAN_ACT_FATAL_SLOT = 5298,        // a time-limit message with a slot above 4 (slot)
    CHAN_ACT_FATAL_MODE = 5299,        // channel mode (mode) or type-6 sub-mode (0x100 | mode)
};

// ---- activity detection ------------------------------------------------------------------------
void chan_act_init(void);
// The check's block; running, reported and the verdict go back to 0. From another task (the P25
// application services in PERS) the block is posted to the CP task, ahead of their posted start.
void chan_set_scan_state(const ScanTuneBlock &block);
void chan_act_start(void);
void chan_act_post_start(void);
void chan_act_stop(void);
u32 chan_act_is_running(void);
void chan_act_evaluate(void);
void chan_act_reevaluate(void);
// CP message 0x1019 (the scan engine's settle time is over): the verdict is reported again,
// 0x1013 activity or 0x1014 no activity (20-byte heap messages, kind 126: the squelch state, the
// subaudible match state and the DSP activity at 8, 12 and 16). Without a running check, or a
// check that decided nothing: no activity.
void chan_act_on_rereport(void);
void chan_act_on_time_limit(const TaskMessage *message);  // 0x105A
// The one activity listener gets a byte: 1 activity, 0 no activity.
using ChanActListenerFn = void (*)(const u8 *activity);
void chan_act_listener_set(ChanActListenerFn fn, u32 mode);
void chan_act_listener_remove(ChanActListenerFn fn);
// The messages above, 0x1015 and 0x1016: nonzero when taken.
u32 chan_act_handle_message(TaskMessage *message);

// ---- monitor audio -----------------------------------------------------------------------------
void chan_monitor_reset(void);
void chan_monitor_update(void);
void chan_monitor_close(void);
void chan_monitor_on_hold_expired(void);

// ---- transmit admission ------------------------------------------------------------------------
u32 chan_adm_check(const SessAdmissionQuery *query);
// The analogue check (busy lockout by carrier and subaudible signal); the trunking layer's
// conventional check runs it on analogue audio.
u32 chan_adm_check_analogue(const SessAdmissionQuery *query);
void chan_adm_cancel(void);
// Checks the pending query again. Off a trunked network a query that waits again keeps the
// CHAN_ADM_TIMEOUT_MS time-out of its first wait; on a trunked network the time-out starts anew.
void chan_adm_retry(void);
void chan_adm_on_timeout(void);
// 2 admitted, 1 refused, 0 undecided, for a request of type 17 asked now.
u32 chan_adm_query_now(void);
// From any task (the PTT feature asks before it requests a transmission): the busy lockout's
// refusal code (1 to 4) on an analogue channel while it refuses a transmission now, else 0. It
// reads without side effects; the P25 checks answer when the request reaches the CP task.
u32 chan_tx_refusal_code(void);

// ---- talkaround --------------------------------------------------------------------------------
struct ChanTalkaroundRequest {
    u32 mode;                        // 0: transmit on the receive frequency
    void (*callback)(const u32 *status);  // 1 refused (the protocol mode is busy), 0 done
};
void chan_post_talkaround(const ChanTalkaroundRequest &request);
void chan_talkaround_apply(const ChanTalkaroundRequest &request);

// ---- for tests ---------------------------------------------------------------------------------
struct ChanActView {
    u32 verdict;
    u8 running;
    u8 reported;
    u8 monitor_open;
    u8 monitor_level;
    u8 monitor_squelch;
    u8 monitor_hold;
    u8 adm_pending;
    u8 slot_running[CHAN_ACT_SLOTS];
    u8 slot_armed[CHAN_ACT_SLOTS];
};
ChanActView chan_act_view(void);
void chan_scan_block_for_tests(ScanTuneBlock *out);
// The RF detector (kind 0, 1, 2) and threshold reports as the CP task receives them.
void chan_act_detector_report(u32 kind, u32 bit);
