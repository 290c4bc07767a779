// services/sreq_steps.cpp
#include "services/sreq_steps.h"

// MINIMAL BODY until the service side's data channels are built: none is free.
u8 sreq_data_channel_free(u32) { return 0; }
// MINIMAL BODY until the service side's data messages are built: refused.
u32 sreq_send_data_message(u32, u32, u8 *) { return 0; }
// MINIMAL BODY until the service side's status messages are built: refused.
u32 sreq_send_status_message(u32, u8 *) { return 0; }
// MINIMAL BODY until the service side's text messages are built: refused.
u32 sreq_send_text_message(u32, u32, u8 *, u16) { return 0; }
// MINIMAL BODY until the service side's supplementary status is built: refused.
u32 sreq_send_supp_status(u8 *, u16) { return 0; }
// MINIMAL BODY until the service side's call-side messages are built: refused.
u32 sreq_send_call_message(u32, u8 *) { return 0; }
