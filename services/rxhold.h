// services/rxhold.h: the receive hold and the sixteen-row store of the PERS task.
//
// The receive hold is a flag the service clients raise while a service holds the radio in the
// features' receive mode, and drop when it is over. Dropping a raised hold ends the active
// service request with event 17 and, as a rule, reports the end to the own node as a call event.
//
// The sixteen-row store keeps sixteen rows {u16 value, u8 flag} in NV item 73 (64 bytes: 16 slots
// of {value u16 big-endian, flag u8, one unused byte}); row r lives in slot kNvRowsMap[r] (rows 0
// to 5 in slots 0 to 5, row 6 in slot 15, rows 7 to 15 in slots 6 to 14). An item never written
// reads as every slot {0xFFFF, 0}. Writes keep to the flash-wear rule: only on a change, at most
// once a minute, and what waits is written at power-down through the deferred writers' flush.
//
// Calls: the PERS task (the flush also from the task that runs the power-down flush).
#pragma once
#include "platform/types.h"

constexpr u32 NVROWS_ITEM = 73;
constexpr u32 NVROWS_BYTES = 64;
constexpr u32 NVROWS_ROWS = 16;

enum : s32 {
    RXHOLD_EVLOG_STATE = 2450,  // (hold state, 0): the hold state is out of range
};

void svc_rxhold_enter(u32 start, u32 x, u32 y, u32 a, u32 b, u32 c);
void svc_rxhold_leave(u32 user, u32 value, u32 report);
void svc_rxhold_leave_flag(u32 report);
void svc_rxhold_leave_user(void);
void svc_rxhold_leave_checked(u32 value);
void svc_rxhold_clear(void);
u32 svc_rxhold_is_on(void);

void nvrows_get(u32 row, u16 *value, u8 *flag);
void nvrows_set(u32 row, u16 value, u8 flag);

// For tests: the hold state (any value), and the store back to not loaded.
void svc_rxhold_set_state_for_tests(u32 state);
void nvrows_reset_for_tests(void);
