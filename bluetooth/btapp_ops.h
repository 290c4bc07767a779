// bluetooth/btapp_ops.h: the Bluetooth application's operation machine: the user's and the
// system's operations run one at a time, with the application state, pairing with PIN handling,
// forgetting, service discovery, reconnection and the status reports.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

struct BtDevice;

enum : u32 {
    BTOP_NONE = 0, BTOP_RERUN = 1, BTOP_SELECT = 2, BTOP_FORGET = 3, BTOP_WALK = 4,
    BTOP_CONNECT = 5, BTOP_RECENT = 6, BTOP_PREVIOUS = 7, BTOP_DISCONNECT_ALL = 8,
    BTOP_DISCONNECT = 9, BTOP_LOST = 10, BTOP_FORGET_ALL = 11,
};

// 1 when taken, 0 when refused.
u32 btapp_request(u32 operation, u64 address);
u32 btapp_request_plain(u32 operation);
void btapp_result(u32 result, u64 address);
void btapp_result_plain(u32 result);
// Posts the status report 0x1D22 when something changed.
void btapp_report(u32 event, u32 failure, u32 flag, const BtDevice *device);
u32 btapp_state(void);
// 1 when the recent-device list holds an entry.
u32 btapp_recent_any(void);
// Rebuilds the reconnection lists from the device list (the application's start).
void btapp_lists_rebuild(void);
// Prepares the 45 s operation timer (the application's start).
void btapp_ops_init(void);
