// features/feat_alarm.cpp
#include "features/feat_alarm.h"

// MINIMAL BODY until the alarm cycle and the acknowledged alarm are built: both stay idle.
void feat_alarm_reset(void) {}
void feat_alarm_start(void) {}
bool feat_alarm_stop(void) { return true; }
bool feat_alarm_idle(void) { return true; }
void feat_alarm_continue(void) {}
void feat_alarm_suspend(u32) {}
u32 feat_alarm_open_query(void) { return 6; }
void feat_ackalarm_reset(void) {}
void feat_ackalarm_start(void) {}
bool feat_ackalarm_stop(void) { return true; }
u32 feat_ackalarm_state_query(void) { return 0; }
