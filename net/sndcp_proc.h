// net/sndcp_proc.h: the SNDCP context procedures: activation and deactivation of contexts with
// the network, one at a time, under a guard timer; requests that arrive meanwhile wait in a
// queue that the one scheduler shares with the user-data path.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

struct SndcpPendingRequest;

// How an activation ends: (pending, failed, reason, address, MTU).
using SndcpEstCompletion = void (*)(SndcpPendingRequest *pending, u32 failed, u32 reason,
                                    u32 ip_addr, u16 mtu);

struct SndcpActivationBody {
    u32 notify;  // passed to the context store; 0 in every request the system makes
    u8 cl_id;
    SndcpPendingRequest *pending;  // kept until the completion
    u32 addr_type;
    u32 ip_addr;
    u32 interface_type;
    u32 version_selector;  // 0 version 1, 1 version 2
    u16 guard_s;
    SndcpEstCompletion completion;
};

// The network's removal of a context, completed with its argument.
struct SndcpDeactivationBody {
    u32 notify;  // passed to the context store
    u32 argument;
    u32 nsapi;
    void (*completion)(u32 argument);
};

struct SndcpAcceptedParams;

// 0 and nothing queued while the mobility state is CLOSED; else queues the activation and 1.
u32 sndcp_queue_activation(const SndcpActivationBody *body);
void sndcp_queue_deactivation(const SndcpDeactivationBody *body);
// Posts the scheduler when no procedure and no user-data send is under way.
void sndcp_sched_kick(void);
// Posts the scheduler when a request or a datagram is waiting.
void sndcp_sched_kick_queued(void);
void sndcp_sched_reset(void);
// True while a procedure record exists in a state other than 0.
bool sndcp_proc_busy(void);
// True, with the version, while an activation for this NSAPI waits for the LLC or the network.
bool sndcp_proc_awaited_version(u32 nsapi, u32 *version);
// The network accepted the awaited activation (the APN and PCO blocks pass to the procedure).
void sndcp_proc_accepted(SndcpAcceptedParams *params);
void sndcp_proc_rejected(u32 reason);
// Frees (or forgets) the procedure and every queued request; the next NSAPI is 0 again.
void sndcp_req_free_all(void);
void sndcp_req_reset(void);
// True while the activation guard timer runs.
bool sndcp_guard_running(void);
// Deletes the guard timer when it exists.
void sndcp_guard_delete(void);
// True while a procedure is busy or a request is queued.
bool sndcp_proc_or_data_busy(void);

// The two hold flags of the scheduler: 0 the data hold (no user-data send starts), 1 the general
// hold (nothing starts).
constexpr u32 SNDCP_HOLD_DATA = 0;
constexpr u32 SNDCP_HOLD_GENERAL = 1;
void sndcp_hold(u32 which);
void sndcp_release_hold(u32 which);
bool sndcp_held(u32 which);

enum : s32 {
    SNDCP_PROC_EVLOG_UNEXPECTED = 12220,  // an event the procedure's state does not expect (what, state)
    SNDCP_PROC_EVLOG_HOLD = 12221,        // a hold flag without meaning (value, 0)
    SNDCP_PROC_EVLOG_TAG = 12222,         // a channel answer with another tag (tag, 0)
    SNDCP_PROC_EVLOG_SEND_ERROR = 12223,  // the LLC send reported an error (error, failed)
    SNDCP_PROC_EVLOG_VERSION = 12224,     // a version selector without a version (selector, 0)
};
