// p25sig/trunking/follow.h: the traffic-channel follow: on a manufacturer link-control word the
// radio leaves its control channel for a target pair of frequencies (the selected talkgroup's
// configured pair, else the last site used, else the starting channel), verifies it by tuning it,
// holds the link state On Traffic Channel while the expected traffic is heard and brings the
// radio back.
//
// Calls: the CP task; the radio services answer through posted calls.
#pragma once
#include "platform/types.h"

struct SignallingMessage;  // p25sig/rx/sig_msg.h

enum FollowState : u32 {
    FOLLOW_IDLE = 0,
    FOLLOW_ACCESS = 1,
    FOLLOW_CHECKING = 2,
    FOLLOW_TUNING = 3,
    FOLLOW_WAITING = 4,
    FOLLOW_ENDED = 5,
    FOLLOW_FOLLOWING = 6,
};
constexpr u32 FOLLOW_HOLDOFF_MS = 10000;
constexpr u32 FOLLOW_ATTEMPT_MS = 9000;
constexpr u32 FOLLOW_CONFIRM_MS = 1500;
constexpr u32 FOLLOW_PRIORITY_START = 28;
constexpr u32 FOLLOW_PRIORITY_WAIT = 6;

// The radio services' side (PERS task), wired at start: asked for the selected talkgroup's
// configured pair (they answer with follow_set_target or follow_decline, posted), told the
// status byte and told when the follow resets. Unwired, the follow takes no configured pair.
struct FollowServicesOps {
    void (*request_target)(void);
    void (*status)(u8 value);
    void (*reset)(void);
};
void follow_set_services(const FollowServicesOps &ops);

void follow_init(void);
u32 trunk_change_in_progress(void);  // 1 while busy (states 1-4 and 6)
u32 follow_starting(void);           // 1 in states 1-4
u32 follow_get_state(void);

void follow_on_message(const SignallingMessage *message);
void follow_set_target(u32 rx_hz, u32 tx_hz);
void follow_decline(void);
void follow_abandon(void);
void follow_abandon_and_restart(void);
void follow_reset(u32 full);
void follow_hold_off(u32 start);
void follow_forget(void);
void follow_resume(u32 flag);
void follow_start(void);
void follow_wait_target(void);
void follow_check(void);
void follow_end(void);

// The receiver-access callbacks.
void follow_access_granted(void);
void follow_access_preempted(void);

// For tests.
struct FollowView {
    u32 state;
    u32 target_rx;
    u32 target_tx;
    u32 start_rx;
    u32 start_tx;
    u8 access_granted;
    u8 first_attempt;
    u8 retune_pending;
};
FollowView follow_view_for_tests(void);
void follow_reset_for_tests(void);
