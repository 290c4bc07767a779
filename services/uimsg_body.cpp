// services/uimsg_body.cpp
#include "services/uimsg_body.h"

// MINIMAL BODY until the request adapters and UI notices are built: the notice is not sent.
void uimsg_send_1cae(u32, u16, u32, u32) {}
