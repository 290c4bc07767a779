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

// 0 and nothing queued while the mobility state is CLOSED; else queues the activation and 1.
u32 sndcp_queue_activation(const SndcpActivationBody *body);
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
