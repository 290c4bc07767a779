// services/svcg.h: the talkaround service of the service glue: the current channel transmits on
// its receive frequency while the service is on. A user function starts or stops it for a
// channel; the data request machine re-applies it when a request becomes active; the transmit
// status retries a change that call control refused during a transmission. Every outcome reaches
// the user as a UI event of kind 2 (value 0 on, 1 off, 6 refused, 7 busy).
//
// Calls: the PERS task. Call control answers a change in the CP task; the answer is posted back
// to the PERS task as a deferred call of svcg_on_cp_result.
#pragma once
#include "platform/types.h"

enum : s32 {
    SVCG_EVLOG_CHANGE_RUNNING = 7360,  // a change asked while one runs (CP state, operation)
    SVCG_EVLOG_STRAY_RESULT = 7361,    // a call-control answer with no change running (state, result)
    SVCG_EVLOG_NO_CHANNEL = 7362,      // a stop for channel 0xFFFF (requested channel, mode)
    SVCG_EVLOG_ENTRY_FIELD = 7363,     // the entry's talkaround field unreadable (target, db open)
};

// The UI event of the service and its values.
constexpr u32 SVCG_UI_EVENT = 2;
enum : u32 { SVCG_EV_ON = 0, SVCG_EV_OFF = 1, SVCG_EV_REFUSED = 6, SVCG_EV_BUSY = 7 };
// Call control's state of the change: off, switching on, on, switching off.
enum : u32 { SVCG_CP_OFF = 0, SVCG_CP_TURNING_ON = 1, SVCG_CP_ON = 2, SVCG_CP_TURNING_OFF = 3 };
// Record 5 field 39: the entry allows talkaround.
constexpr u32 SVCG_ENTRY_FIELD = 0x10527;

// 1 when talkaround is on for channel: it is not 0xFFFF, is the requested channel and the
// service's call-control state is 2 (on).
u8 svcg_active_on_channel(u16 channel);
// Back to nothing requested, blocked or on (at start).
void svcg_reset(void);
// A data request became active: talkaround is re-applied as requested (or left off).
void svcg_on_activation(void);
// A base request became active: 2 for a list, 1 for a simplex conventional channel, else 0.
void svcg_on_activity(u32 code);
// The user asks for talkaround on channel: mode 1 keeps it across activations, 0 is one-shot.
void svcg_start_on_channel(u32 mode, u16 channel);
void svcg_stop_on_channel(u16 channel);
// A talkaround change that call control refused during a transmission is asked again.
void svcg_retry_pending(void);
// Call control's answer: 0 done, anything else refused (the channel is busy).
void svcg_on_cp_result(u32 result);
// 0 while blocked, scanning, on a ready trunked link or on an entry that forbids it; else whether
// the head request is active on a target.
u8 svcg_allowed(void);
u8 svcg_entry_allows(void);

// For tests: the service's state.
struct SvcgView {
    u8 requested;
    u8 blocked;
    u16 channel;
    u32 mode;
    u32 cp_state;
};
SvcgView svcg_view(void);

