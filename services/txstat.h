// services/txstat.h: the transmit status the PERS task keeps from the CP task's notifications
// 0x0C00 to 0x0C07: whether a transmission is in progress, what the user interface is told
// (message 0x1C72), the alerts of the transmit timers, the steps that wait for the end of a
// transmission, and the debounced on/off condition of 0x0C04/0x0C05, which is logged in the
// DIAGNOSTICS system-management log once it has held for 50 ms.
//
// Calls: the PERS task only; the debounce timer's callback only posts a call to it.
// Failures: a penalty notification other than 0 or 1 is our own session timers' fault (fatal).
#pragma once
#include "platform/types.h"

struct TaskMessage;

constexpr u16 TXSTAT_MSG_UI = 0x1C72;
constexpr u32 TXSTAT_UI_BYTES = 24;
constexpr u16 TXSTAT_UI_WORD = 0x0402;
enum : u32 {
    TXSTAT_EVENT_ENDED = 0,
    TXSTAT_EVENT_STARTED = 1,
    TXSTAT_EVENT_PREALERT = 3,
    TXSTAT_EVENT_PERIODIC = 4,
};
constexpr u32 TXSTAT_CONDITION_SETTLE_MS = 50;
constexpr u32 TXSTAT_ALERT_TIMEOUT = 1u << 16;
constexpr u32 TXSTAT_ALERT_PENALTY = 1u << 8;
constexpr u16 TXSTAT_MSG_PERIODIC_TO_CP = 0x1803;
constexpr u8 TXSTAT_LOG_ON = 7;
constexpr u8 TXSTAT_LOG_OFF = 6;

int txstat_is_transmitting(void);
void txstat_reset(void);

void txstat_on_prealert(void);                          // 0x0C00
void txstat_on_periodic_timer(void);                    // 0x0C01
void txstat_on_timeout(void);                           // 0x0C02
void txstat_on_penalty(const TaskMessage *message);     // 0x0C03
void txstat_on_condition(u8 on);                        // 0x0C04 (0), 0x0C05 (1)
void txstat_on_tx_end(void);                            // 0x0C06
void txstat_on_tx_start(const TaskMessage *message);    // 0x0C07

// For tests: the condition last reported and whether its settle timer runs.
u8 txstat_condition(void);
bool txstat_condition_pending(void);
