// features/signalling/sig_ops.h: what the signalling classes (MDC-1200 bursts, tone-sequence
// signalling) use of call control, through a table that the system's wiring fills (call control
// lies beside the features and reaches them itself, so the classes never include it).
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

using SigCompletion = void (*)(u32 result);  // 0: not carried out

struct SigCallOps {
    // A radio-control client of the kind with the default transmit-request table: its slot.
    u32 (*register_client)(u32 client_kind);
    // A transmission request {value, slot, requester kind, class, duration (pre-delay), hold
    // (post-delay), flags A, B, C} with its completion (null: none).
    void (*submit_request)(u32 value, u8 slot, u32 kind, u32 mode_class, u16 duration_ms,
                           u16 hold_ms, u8 flag_a, u8 flag_b, u8 flag_c, SigCompletion completion);
    // The plain channel request of a class that adds nothing (answered with the reason word).
    void (*refuse_request)(u32 slot, u32 value, u32 kind, u32 mode_class, u8 flag_a, u8 flag_c,
                           u32 reason);
    // Ends the requester of the class: at once (now) or after its hold.
    void (*end_request)(u32 mode_class, u32 now);
    u16 (*current_channel)(void);
};
void sig_set_call_ops(const SigCallOps *ops);
const SigCallOps &sig_call_ops(void);  // an empty table until wired
