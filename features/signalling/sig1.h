// features/signalling/sig1.h: class-1 signalling (sequential-tone selective calling): the
// configuration the channel mode applies and the receive service it starts and stops.
#pragma once

#include "platform/types.h"

struct SystabClassRecord;

using Sig1LatchFn = u32 (*)(void);
using Sig1ScanHoldFn = void (*)(u32 flag);
using Sig1SquelchFn = u32 (*)(void);

// Configuration and identity lists.
void sig1_apply_class_data(const SystabClassRecord *record);
void sig1_load_tx_template(u16 network);
void sig1_load_channel(u16 channel);
void sig1_release_lists(void);

// Receive service: started on entry into channel mode 1, stopped on leaving it.
void sig1_service_start(Sig1LatchFn latch, Sig1ScanHoldFn scan_hold, Sig1SquelchFn squelch);
void sig1_service_stop(void);
void sig1_load_rx_template(u16 network);

// What the class-1 side holds now.
struct Sig1State {
    bool service_running;
    bool lists_loaded;
    u32 applied;     // class-data applies since start
    u16 rx_network;  // network of the last receive template (0xFFFF none)
    u16 tx_network;  // network of the last transmit template (0xFFFF none)
    u16 channel;     // channel of the last class-1 settings (0xFFFF none)
    Sig1ScanHoldFn scan_hold;
};
const Sig1State &sig1_state(void);
