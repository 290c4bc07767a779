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
// The result of an operation step, reported (event = result) and then applied; btapp_result is
// btapp_on_result(result, 0, 1, address).
void btapp_on_result(u32 result, u32 failure, u32 flag, u64 address);

// The status report's codes from the application's state (a table of its own, for tests).
struct BtReportIn {
    u32 state;        // application state 0..20
    u32 op;           // current operation
    u32 pin_status;
    u8 cancel_seen;
    u8 multi;         // multi-device
    u32 event;        // 0..19
    u32 failure;
};
struct BtReportCodes {
    u32 status;
    u32 event_code;
    bool forced;
};
// False for a pair of state and operation, or an event, the report has no code for (recorded).
bool btapp_report_codes(const BtReportIn &in, BtReportCodes *out);
// The status code of the application state alone (step 1; manager reports use it for 11).
u32 btapp_status_code(void);
u32 btapp_state(void);
// 1 when the recent-device list holds an entry.
u32 btapp_recent_any(void);
// Rebuilds the reconnection lists from the device list (the application's start).
void btapp_lists_rebuild(void);
// Prepares the 45 s operation timer (the application's start).
void btapp_ops_init(void);
void btapp_set_state(u32 state, u64 address);
u32 btapp_operation(void);
// The address of the device the current operation concerns.
u64 btapp_current_address(void);
// A lost device joins list L and the reconnection runs at once (with auto-reconnect).
void btapp_lost_add(u64 address);
void btapp_reconnect_tick(void);
// The 1 s tick of list L and the 45 s operation timer's expiry (PERS task).
void btapp_op_timer_expired(void);
// A peer asks for a PIN during a pairing (the interface's PIN watcher).
void btapp_pin_requested(u64 address, const char *name);
// The user's PIN entry (request 18) and its end without a PIN (request 17).
void btapp_pin_entered(const char *pin, u32 length);

constexpr u32 BTAPP_OP_TIMER_MS = 45000;
constexpr u32 BTAPP_LOST_TICK_MS = 1000;
constexpr u64 BTAPP_LOST_SPACING_MS = 5000;
constexpr u64 BTAPP_LOST_CUTOFF_MS = 100000;
constexpr u32 BTAPP_LIST_MAX = 20;

// A reconnection list (L lost, P previous, R recent).
struct BtReconnectEntry {
    u64 address;
    u64 first_ms;
    u64 last_ms;
    u8 attempts;
};
struct BtReconnectList {
    u8 count;
    BtReconnectEntry entries[BTAPP_LIST_MAX];
    u8 total_attempts;
    u8 passes;
};
const BtReconnectList *btapp_lost_list(void);

enum : s32 {
    BTOPS_EVLOG_LIST_FULL = 159,      // a reconnection list is full (address low word, 0)
    BTOPS_EVLOG_FOLLOW_UP = 1276,     // a follow-up operation was refused (operation, 0)
    BTOPS_EVLOG_TIMER = 1706,         // the operation timer ran out in another state (state, 0)
    BTOPS_EVLOG_STALE = 5437,         // a stored device the stack does not know was dropped
    BTOPS_EVLOG_REPORT = 5438,        // a report without a code for its state (state, op << 8 |
                                      // event); reported with the nearest code
};
