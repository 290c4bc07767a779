// ui/engine/uisvc_vann.cpp
#include "ui/engine/uisvc_vann.h"

// MINIMAL BODY until the voice-announcement settings are built: nothing happens.
void uimsg_vann_battery(const TaskMessage *) {}
void uisvc_vann_load_settings(void) {}
// MINIMAL BODY until the voice-announcement playback is built: nothing plays, nothing to cancel.
void uisvc_vann_cancel_all(void) {}
