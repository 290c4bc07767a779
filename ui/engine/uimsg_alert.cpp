// ui/engine/uimsg_alert.cpp
#include "ui/engine/uimsg_alert.h"

// MINIMAL BODY until the alert messages are built: nothing happens.
void uimsg_on_alert_hold_a(const TaskMessage *) {}
void uimsg_on_alert_hold_b(const TaskMessage *) {}
void uimsg_on_alert_hold_c(const TaskMessage *) {}
void uimsg_on_alert_hold_d(const TaskMessage *) {}
void uimsg_on_alert_command(const TaskMessage *) {}
// MINIMAL BODY until the alert messages are built: nothing waits for the play.
void uimsg_alert_play_done(u16) {}
