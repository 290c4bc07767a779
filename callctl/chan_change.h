// callctl/chan_change.h: the channel-change procedure: before the radio leaves its channel the
// services that use it finish, the trunked site is given up or suspended, and afterwards the
// requester's completion runs. Change types: 0 ordinary, 1 power-down, 2 service change.
//
// Calls: PERS task only. The completion runs in the PERS task (at once when no change is
// needed).
#pragma once
#include "platform/types.h"

enum : u32 {
    CHAN_CHANGE_ORDINARY = 0,
    CHAN_CHANGE_POWER_DOWN = 1,
    CHAN_CHANGE_SERVICE = 2,
};

using ChanChangeDoneFn = void (*)(void);

// Starts a change of type to channel (flag: the requester insists on the change); done runs
// once it is complete.
void chan_change_request(u32 type, ChanChangeDoneFn done, u32 flag, u16 channel);
// 1 when a change of type to channel is needed, else 0.
int chan_change_needed(u32 type, u16 channel, u32 flag);
