// features/feat_alarm.cpp
#include "features/feat_alarm.h"

#include "features/feat_emerg.h"

namespace {
bool g_cycle_running = false;
u32 g_suspended = 0;
bool g_ack_running = false;
}  // namespace

// MINIMAL BODY until the alarm cycle's transmissions are built: the cycle runs, sending nothing,
// until it is stopped; stopping leaves it idle at once.
void feat_alarm_reset(void) {
    g_cycle_running = false;
    g_suspended = 0;
}
void feat_alarm_start(void) { g_cycle_running = true; }
bool feat_alarm_stop(void) {
    g_cycle_running = false;
    return true;
}
bool feat_alarm_idle(void) { return !g_cycle_running; }
void feat_alarm_continue(void) {}
void feat_alarm_suspend(u32) { g_suspended = 1; }
void feat_alarm_resume(void) { g_suspended = 0; }
u32 feat_alarm_open_query(u32 *waiting) {
    *waiting = 0;
    return 6;
}

// MINIMAL BODY until the acknowledged alarm is built: it has nothing to ask the network and is
// idle at once, so the emergency goes on to its alarm cycle.
void feat_ackalarm_reset(void) { g_ack_running = false; }
void feat_ackalarm_start(void) {
    g_ack_running = false;
    feat_emerg_feed(8);
}
bool feat_ackalarm_stop(void) {
    g_ack_running = false;
    return true;
}
u32 feat_ackalarm_state_query(void) { return g_ack_running ? 1 : 0; }
