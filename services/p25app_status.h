// services/p25app_status.h: the P25 status hold of the PERS task. When the P25 application sees a
// change of network or status, part of the status display is held back for the channel's status
// hold time and then refreshed: the trunking layer's status-hold byte is cleared, the status UI
// event (26) is posted with 1, and the receive mode is posted to call control again.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

constexpr u32 P25APP_UI_EVENT_STATUS_HOLD = 26;

// On a valid network of system kind 3, asks call control to refresh its state; then, with a
// hold time, (re)starts the hold timer, whose expiry refreshes unless suppressed.
void p25app_status_hold(void);
// Ends the hold (the timer stopped); with flag set the trunking layer's status-hold byte becomes 1
// and, when the channel state's status flag is set, UI event 26 is posted with 0.
void p25app_status_hold_end(u8 flag);
void p25app_status_refresh(void);
// A call ended: without a running hold and with a hold time, refresh now; the suppressed flag
// is cleared; the trunked-state hook is told 0 while the assigned identity is in use.
void p25app_status_settle(void);
void p25app_status_cancel(void);
// While set, an expiry does not refresh (a call runs).
void p25app_status_suppress(u8 on);
bool p25app_status_hold_running(void);

// For tests: the timer deleted, nothing suppressed.
void p25app_status_reset_for_tests(void);
