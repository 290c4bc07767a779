// services/tmsg.cpp
#include "services/tmsg.h"

// MINIMAL BODY until the text and status message service is built: there are no settings.
void tmsg_load_settings(void) {}

// MINIMAL BODY until the message service's framed data path is built: nothing is posted.
void tmsg_post_vdata_enable(u8) {}

// MINIMAL BODY until the message service's framed data path is built: nothing is posted.
void tmsg_post_vdata_switch(u8) {}

// MINIMAL BODY until the message service's framed data path is built: nothing is posted.
void tmsg_post_transparent(u8) {}

// MINIMAL BODY until the message service's framed data path is built: nothing is posted.
void tmsg_post_vdata_target(u32) {}

// MINIMAL BODY until the message service's replies are built: no reply is pending.
void tmsg_clear_pending(void) {}
